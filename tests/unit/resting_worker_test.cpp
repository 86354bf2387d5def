// The worker's rests on virtual time: outside the hours to earn (ended, across midnight, over summer
// time's start, over a jump of the wall clock that skips a window), and with nothing to earn (the page
// ended until a campaigns list finds something, or a live idle channel watched for its points).
#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/rfc3339_time.h"
#include "tests/support/zone_for_test.h"
#include "tests/unit/worker_world.h"

namespace lumbrake::testing {
namespace {

const std::string BLANK_IN_NEW_PROCESS = "load_url_in_new_process(about:blank)";
const std::string SITE = "http://127.0.0.1:9";
const std::string EMPTY_INVENTORY = R"({"data": {"currentUser": {"inventory": {"dropCampaignsInProgress": []}}}})";
const std::string IDLE_CHANNEL_TEXT = "💤 目前沒有可賺的掉寶，休息中";

// A call on the worker window and the wall-clock time it was made.
struct Call {
    std::string text;
    double at;
};

// Records the worker window's calls with their wall-clock times.
std::shared_ptr<std::vector<Call>> record_calls(World& w) {
    auto calls = std::make_shared<std::vector<Call>>();
    w.rig.window->set_call_hook([&w, calls](const std::string& call) { calls->push_back({call, w.rig.clock->now()}); });
    return calls;
}

std::optional<double> first_call(const std::vector<Call>& calls, const std::string& text, double from) {
    for (const Call& call : calls) {
        if (call.at >= from && call.text == text) return call.at;
    }
    return std::nullopt;
}

// The wall-clock times of the GraphQL requests sent.
std::vector<double> sent_at(const World& w) {
    std::vector<double> times;
    for (const auto& sent : w.http->sent()) times.push_back(sent.at);
    return times;
}

// Whether the panel's channel box was given `text` (as the channel or its game).
bool panel_shows(const World& w, const std::string& text) {
    const std::string call = "updateChannel(";
    for (const auto& script : w.panel->scripts()) {
        if (script.rfind(call, 0) != 0) continue;
        const json args = json::parse("[" + script.substr(call.size(), script.size() - call.size() - 2) + "]");
        for (const auto& arg : args) {
            if (arg.get<std::string>() == text) return true;
        }
    }
    return false;
}

struct HoursRow {
    const char* name;
    const char* zone;
    std::optional<double> start;  // the wall clock at the start (none: the rig's)
    const char* hours;
    double rest_from;             // when the worker leaves its channel and ends its page
    double resume_at;             // when it starts again
    const char* rest_text;        // what the channel box says meanwhile
    std::optional<double> jump_at = std::nullopt;  // the wall clock is set on at this time...
    double jump_by = 0;                             // ...by this many seconds (as after a suspend)
};

TEST(RestingWorker, OutsideTheHoursTheWorkerEndsItsPageAsksNothingAndStartsAfreshAtTheNextStart) {
    // The rig's clock starts at 2023-11-14 22:13:20 UTC.
    const HoursRow rows[] = {
        {"hours that end, across midnight", "UTC", std::nullopt, "22:00-22:30", utc(2023, 11, 14, 22, 30),
         utc(2023, 11, 15, 22, 0), "⏸️ 休息中，22:00 繼續"},
        // Berlin: 2026-03-29 02:00 CET becomes 03:00 CEST (01:00 UTC); the window starts in the hour skipped.
        {"a start in the hour summer time skips", "Europe/Berlin", utc(2026, 3, 28, 23, 0), "02:30-04:00",
         utc(2026, 3, 28, 23, 0), utc(2026, 3, 29, 1, 0), "⏸️ 休息中，03:00 繼續"},
        {"a clock set on past a whole window", "UTC", std::nullopt, "23:00-23:30, 06:00-07:00",
         utc(2023, 11, 14, 22, 13), utc(2023, 11, 15, 6, 0), "⏸️ 休息中，06:00 繼續", utc(2023, 11, 14, 22, 30),
         2 * 3600},
    };
    for (const HoursRow& row : rows) {
        SCOPED_TRACE(row.name);
        const ZoneForTest zone(row.zone);
        World w;
        if (row.start) w.rig.clock->step_wall_clock(*row.start - w.rig.clock->now());
        w.rig.api->set_earn_hours(row.hours);
        const auto calls = record_calls(w);
        bool jumped = false;
        w.after_sleep = [&](double) {
            if (row.jump_at && !jumped && w.rig.clock->now() >= *row.jump_at) {
                jumped = true;
                w.rig.clock->step_wall_clock(row.jump_by);
            }
        };
        w.run([&] { return w.rig.clock->now() >= row.resume_at + 600; }, 20000);

        const auto blank = first_call(*calls, BLANK_IN_NEW_PROCESS, row.rest_from);
        ASSERT_TRUE(blank) << "the page's process is ended";
        EXPECT_LT(*blank, row.rest_from + 60);
        EXPECT_TRUE(panel_shows(w, row.rest_text));
        const auto times = sent_at(w);
        EXPECT_EQ(std::count_if(times.begin(), times.end(),
                                [&](double at) { return at >= *blank && at < row.resume_at; }),
                  0)
            << "no GraphQL request while resting";
        EXPECT_TRUE(std::any_of(times.begin(), times.end(),
                                [&](double at) { return at >= row.resume_at && at < row.resume_at + 120; }))
            << "work resumes at the start";
        const auto site = first_call(*calls, "load_url(" + SITE + "/404)", row.resume_at);
        ASSERT_TRUE(site) << "a fresh page of the site";
        EXPECT_LT(*site, row.resume_at + 60);
        EXPECT_TRUE(first_call(*calls, "load_url_in_new_process(" + SITE + "/alpha)", *site)) << "and a channel again";
    }
}

// A campaign of `game` active for a day around `now`, with one drop of 60 minutes, counting on any channel.
json campaign(const std::string& id, const std::string& game, double now) {
    return {{"id", id},
            {"name", id},
            {"status", "ACTIVE"},
            {"startAt", rfc3339(now - 3600)},
            {"endAt", rfc3339(now + 86400)},
            {"accountLinkURL", ""},
            {"self", {{"isAccountConnected", true}}},
            {"game", {{"id", game + "-id"}, {"name", game}, {"displayName", game}}},
            {"allow", {{"isEnabled", false}, {"channels", json::array()}}},
            {"timeBasedDrops",
             json::array({{{"id", id + "-drop"},
                           {"name", "Drop"},
                           {"requiredMinutesWatched", 60},
                           {"benefitEdges",
                            json::array({{{"benefit", {{"id", id + "-b"}, {"name", id + " reward"}, {"imageAssetURL", ""}}}}})}}})}};
}

std::string list_answer(const json& campaigns) {
    return json{{"data", {{"currentUser", {{"id", "42"}, {"login", "viewer"}, {"dropCampaigns", campaigns}}}}}}.dump();
}

// The login a channel status query asks about.
std::string login_asked(const std::string& query) {
    const std::string head = "user(login: \"";
    const auto at = query.find(head);
    if (at == std::string::npos) return "";
    const auto from = at + head.size();
    return query.substr(from, query.find('"', from) - from);
}

TEST(RestingWorker, WithNothingToEarnItEndsThePageAndComesBackWhenTheListFindsADrop) {
    World w;
    const double start = w.rig.clock->now();
    constexpr double FOUND_AFTER = 40 * 60;  // the list holds a target's campaign from then on
    w.inventory = [](double) { return EMPTY_INVENTORY; };
    w.campaigns = [&](double elapsed) {
        json listed = json::array({campaign("rust-1", "Rust", start)});  // no target game's
        if (elapsed >= FOUND_AFTER) listed.push_back(campaign("hs-1", HEARTHSTONE, start));
        return list_answer(listed);
    };
    const auto calls = record_calls(w);
    std::optional<double> found_at;  // when a list first held the target's campaign
    w.http->set_handler([&](const std::string& query, std::size_t) {
        const std::string kind = ScriptedHttp::kind_of(query);
        if (!found_at && kind == "campaigns" && w.elapsed() >= FOUND_AFTER) found_at = w.rig.clock->now();
        calls->push_back({"request " + kind, w.rig.clock->now()});  // in order among the window's calls
        return w.answer(query);
    });
    w.run([&] { return found_at && w.rig.clock->now() > *found_at + 120; }, 20000);

    const auto blank = first_call(*calls, BLANK_IN_NEW_PROCESS, start);
    ASSERT_TRUE(blank) << "the page's process is ended";
    EXPECT_LT(*blank - start, 120);
    EXPECT_TRUE(panel_shows(w, IDLE_CHANNEL_TEXT));
    ASSERT_TRUE(found_at);
    const auto channel = first_call(*calls, "load_url_in_new_process(" + SITE + "/alpha)", start);
    ASSERT_TRUE(channel) << "back on a channel";
    EXPECT_GE(*channel, *found_at) << "no channel while nothing can be earned";
    EXPECT_LT(*channel - *found_at, 30) << "back within 30 s of the list that found the drop";
    // Resting, only the list is asked, at its rhythm, each time on a site page loaded for it and ended after.
    std::vector<double> lists;
    for (const auto& sent : w.http->sent()) {
        if (sent.at <= *blank || sent.at >= *found_at) continue;
        EXPECT_EQ(ScriptedHttp::kind_of(sent.query), "campaigns");
        lists.push_back(sent.at);
    }
    ASSERT_GE(lists.size(), 2u);
    for (std::size_t i = 1; i < lists.size(); ++i) EXPECT_NEAR(lists[i] - lists[i - 1], 15 * 60, 60);
    // Each list while resting is asked on a site page loaded for it, which is ended right after.
    std::vector<Call> steps;  // the loads and the requests, in order (scripts left out)
    std::copy_if(calls->begin(), calls->end(), std::back_inserter(steps),
                 [](const Call& c) { return c.text.rfind("load_url", 0) == 0 || c.text.rfind("request ", 0) == 0; });
    std::size_t lists_seen = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].text != "request campaigns" || steps[i].at <= *blank || steps[i].at >= *found_at) continue;
        ++lists_seen;
        ASSERT_GT(i, 0u);
        EXPECT_EQ(steps[i - 1].text, "load_url(" + SITE + "/404)");
        ASSERT_LT(i + 1, steps.size());
        EXPECT_EQ(steps[i + 1].text, BLANK_IN_NEW_PROCESS);
    }
    EXPECT_EQ(lists_seen, lists.size());
}

struct PointsRow {
    const char* name;
    const char* idle_channels;
    std::vector<std::string> live;
    std::optional<std::string> watched;  // none: it rests
    const char* skip_channels = "";
};

TEST(RestingWorker, WithPointsChosenItWatchesTheFirstLiveIdleChannelOrRests) {
    const PointsRow rows[] = {
        {"the first live one", "sleepy_tv, points_tv, other_tv", {"points_tv", "other_tv"}, "points_tv"},
        {"the first when all are live", "points_tv,other_tv", {"points_tv", "other_tv"}, "points_tv"},
        {"none live", "sleepy_tv", {}, std::nullopt},
        {"no idle channel", "", {}, std::nullopt},
        {"not one never to be watched", "points_tv, other_tv", {"points_tv", "other_tv"}, "other_tv", "Points_TV"},
    };
    for (const PointsRow& row : rows) {
        SCOPED_TRACE(row.name);
        World w;
        const double start = w.rig.clock->now();
        w.rig.api->set_when_idle("points");
        w.rig.api->set_idle_channels(row.idle_channels);
        w.rig.api->set_skip_channels(row.skip_channels);
        w.inventory = [](double) { return EMPTY_INVENTORY; };
        w.campaigns = [&](double) { return list_answer(json::array({campaign("rust-1", "Rust", start)})); };
        w.http->set_handler([&](const std::string& query, std::size_t) -> std::string {
            if (ScriptedHttp::kind_of(query) == "status") {
                const std::string login = login_asked(query);
                const bool live = std::find(row.live.begin(), row.live.end(), login) != row.live.end();
                return live ? live_on("Just Chatting") : offline();
            }
            return w.answer(query);
        });
        const auto calls = record_calls(w);
        w.run([&] { return w.elapsed() > 600; }, 20000);

        if (row.watched) {
            EXPECT_TRUE(first_call(*calls, "load_url_in_new_process(" + SITE + "/" + *row.watched + ")", start));
            EXPECT_TRUE(panel_shows(w, "🪙 頻道點數"));
            EXPECT_FALSE(first_call(*calls, BLANK_IN_NEW_PROCESS, start)) << "no rest while it watches";
            const auto scripts = w.rig.window->scripts();
            EXPECT_TRUE(std::any_of(scripts.begin(), scripts.end(),
                                    [](const std::string& script) { return script == AUTO_CLAIM_SCRIPT; }))
                << "the in-page script claims the points";
        } else {
            EXPECT_TRUE(first_call(*calls, BLANK_IN_NEW_PROCESS, start));
            EXPECT_TRUE(panel_shows(w, IDLE_CHANNEL_TEXT));
        }
        for (const std::string other : {"sleepy_tv", "points_tv", "other_tv", "alpha"}) {
            if (row.watched == other) continue;
            EXPECT_FALSE(first_call(*calls, "load_url_in_new_process(" + SITE + "/" + other + ")", start)) << other;
        }
    }
}

}  // namespace
}  // namespace lumbrake::testing
