// The campaigns list in the worker's loop on virtual time: when the list and the campaigns' details
// are asked, and how a campaign that has not begun, counting only on the channels it names, gets its
// game and channel chosen.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/rfc3339_time.h"
#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::ScriptedHttp;
using testing::WorkerRig;

using testing::rfc3339;

// A campaign of `game`, active for a day around `now`, with one drop of 60 minutes; `channels` are
// the logins it counts on (none: any channel).
json campaign(const std::string& id, const std::string& game, double now, const std::vector<std::string>& channels = {}) {
    json named = json::array();
    for (const auto& login : channels) named.push_back({{"id", login + "-id"}, {"name", login}, {"displayName", login}});
    return {{"id", id},
            {"name", id},
            {"status", "ACTIVE"},
            {"startAt", rfc3339(now - 3600)},
            {"endAt", rfc3339(now + 86400)},
            {"accountLinkURL", ""},
            {"self", {{"isAccountConnected", true}}},
            {"game", {{"id", game + "-id"}, {"name", game}, {"displayName", game}}},
            {"allow", {{"isEnabled", !channels.empty()}, {"channels", named}}},
            {"timeBasedDrops",
             json::array({{{"id", id + "-drop"},
                           {"name", "Drop"},
                           {"requiredMinutesWatched", 60},
                           {"benefitEdges", json::array({{{"benefit", {{"id", "b"}, {"name", id + " reward"}, {"imageAssetURL", ""}}}}})}}})}};
}

// The entry as the list gives it when it leaves out the channels and drops.
json without_details(json entry) {
    entry.erase("allow");
    entry.erase("timeBasedDrops");
    return entry;
}

std::string list_answer(const json& campaigns) {
    return json{{"data", {{"currentUser", {{"id", "42"}, {"login", "viewer"}, {"dropCampaigns", campaigns}}}}}}.dump();
}

const std::string EMPTY_INVENTORY =
    R"({"data": {"currentUser": {"inventory": {"dropCampaignsInProgress": []}}}})";

// The text between `head` and the next quotation mark in `query`.
std::string quoted_after(const std::string& query, const std::string& head) {
    const auto at = query.find(head);
    if (at == std::string::npos) return "";
    const auto start = at + head.size();
    return query.substr(start, query.find('"', start) - start);
}

std::string status_answer(bool live, const std::string& game) {
    if (!live) return R"({"data": {"user": {"id": "1", "stream": null}}})";
    return json{{"data", {{"user", {{"id", "1"}, {"stream", {{"id", "9"}, {"type", "live"}, {"game", {{"name", game}}}}}}}}}}
        .dump();
}

// The inventory's answer with `campaigns` in progress.
std::string inventory_answer(const json& campaigns) {
    return json{{"data", {{"currentUser", {{"inventory", {{"dropCampaignsInProgress", campaigns}}}}}}}}.dump();
}

struct CardsCase {
    const char* label;
    json listed;     // the campaigns list
    json begun;      // the inventory's campaigns in progress
    ordered_json expected;  // the cards the panel receives, keys in order
};

TEST(CampaignList, ThePanelsCardsAreExactlyWhatTheListAndTheInventorySay) {
    WorkerRig rig;
    auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
    const double start = rig.clock->now();
    rig.attach_window();
    rig.api->save_games("Rust");
    const std::string began = rfc3339(start - 3600), ends = rfc3339(start + 86400);

    json rust = campaign("rust-1", "Rust", start, {"alpha", "beta"});
    json rust_begun = rust;
    rust_begun["timeBasedDrops"][0]["self"] = {{"currentMinutesWatched", 30}, {"isClaimed", false}};
    json dst = campaign("dst-1", "Don't Starve Together", start);
    dst["self"] = {{"isAccountConnected", false}};
    dst["accountLinkURL"] = "https://example.test/link";
    dst["timeBasedDrops"][0]["self"] = {{"currentMinutesWatched", 60}, {"isClaimed", true}};
    const auto card = [&](const char* id, const char* game, bool target, bool connected, const char* link,
                          bool earnable, ordered_json channels, ordered_json drops) {
        return ordered_json{{"id", id},         {"name", id},       {"game", game},           {"target", target},
                    {"status", "ACTIVE"}, {"start", began},   {"end", ends},            {"upcoming", false},
                    {"connected", connected}, {"link", link}, {"can_finish", true},     {"earnable", earnable},
                    {"channels", std::move(channels)},        {"drops", std::move(drops)}};
    };
    const auto drop = [](const std::string& id, int cur, bool claimed) {
        return ordered_json{{"id", id + "-drop"}, {"name", id + " reward"}, {"image", ""}, {"cur", cur}, {"req", 60},
                    {"claimed", claimed}};
    };
    const CardsCase cases[] = {
        {"a target's campaign with its progress merged by drop id", json::array({rust}), json::array({rust_begun}),
         ordered_json::array({card("rust-1", "Rust", true, true, "", true, {"alpha", "beta"},
                                   ordered_json::array({drop("rust-1", 30, false)}))})},
        {"a list entry without details, and a campaign of the inventory that the list lacks",
         json::array({without_details(campaign("hs-1", "Hearthstone", start))}), json::array({dst}),
         ordered_json::array(
             {card("hs-1", "Hearthstone", false, true, "", false, ordered_json::array(), ordered_json::array()),
              card("dst-1", "Don't Starve Together", false, false, "https://example.test/link", false,
                   ordered_json::array(), ordered_json::array({drop("dst-1", 60, true)}))})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        http->set_handler([&](const std::string& query, std::size_t) -> std::string {
            const std::string kind = ScriptedHttp::kind_of(query);
            if (kind == "campaigns") return list_answer(c.listed);
            if (kind == "inventory") return inventory_answer(c.begun);
            ADD_FAILURE() << "unexpected query: " << query;
            return "{}";
        });
        rig.clock->advance(3600);  // the list is due again
        rig.worker().refresh_campaigns(rig.clock->monotonic());
        rig.worker().check_drops();
        EXPECT_EQ(rig.api->get_campaigns().dump(), c.expected.dump());
    }
}

TEST(CampaignList, AskedAtStartAndEveryFifteenMinutesWithTheDetailsOfTargetGamesOnlyOnceASecond) {
    WorkerRig rig;
    auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
    const double start = rig.clock->now();
    rig.attach_window();
    rig.api->save_games("Rust, Terraria");

    const json rust = campaign("rust-1", "Rust", start);
    const json rust_two = campaign("rust-2", "Rust", start);
    const json terraria = campaign("terraria-1", "Terraria", start);
    const json hearthstone = campaign("hs-1", "Hearthstone", start);
    json listed = json::array({without_details(rust), terraria, without_details(hearthstone), without_details(rust_two)});
    std::vector<std::string> details_asked;
    http->set_handler([&](const std::string& query, std::size_t) -> std::string {
        const std::string kind = ScriptedHttp::kind_of(query);
        if (kind == "campaigns") return list_answer(listed);
        if (kind == "details") {
            const std::string id = quoted_after(query, "dropCampaign(id: \"");
            details_asked.push_back(id);
            EXPECT_EQ(quoted_after(query, "user(login: \""), "viewer");
            const json whole = id == "rust-1" ? rust : id == "rust-2" ? rust_two : json(nullptr);
            return json{{"data", {{"user", {{"dropCampaign", whole}}}}}}.dump();
        }
        if (kind == "inventory") return EMPTY_INVENTORY;
        if (kind == "streams") {
            return R"({"data": {"game": {"streams": {"edges": [{"node": {"type": "live", "title": "drops", "broadcaster": {"login": "alpha"}}}]}}}})";
        }
        return status_answer(true, "Rust");
    });
    rig.clock->set_after_sleep([&](double) {
        const double elapsed = rig.clock->now() - start;
        // Twenty minutes in, the list changes the first campaign's entry.
        if (elapsed > 1200 && listed[0]["name"] == "rust-1") listed[0]["name"] = "rust-1 renamed";
        if (elapsed > 2000) rig.worker().stop();
    });
    rig.worker().start_worker_loop();
    rig.clock->set_after_sleep(nullptr);

    // At the start (before the first inventory), then every 15 minutes.
    const auto lists = http->times_of("campaigns");
    ASSERT_EQ(lists.size(), 3u);
    EXPECT_EQ(lists[0], start + 5);
    EXPECT_GE(lists[1] - lists[0], 900);
    EXPECT_LT(lists[1] - lists[0], 1000);
    EXPECT_EQ(http->kinds().at(0), "campaigns");
    EXPECT_EQ(http->kinds().at(3), "inventory");

    // The target games' campaigns that the list left out, at most one a second; again only for the
    // entry that changed.
    EXPECT_EQ(details_asked, (std::vector<std::string>{"rust-1", "rust-2", "rust-1"}));
    const auto details = http->times_of("details");
    ASSERT_EQ(details.size(), 3u);
    EXPECT_GE(details[1] - details[0], 1);
    EXPECT_GE(details[2], lists[2]);

    // The panel has every campaign of the list, with its channels and drops where known.
    const json shown = rig.api->get_campaigns();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0]["id"], "rust-1");
    EXPECT_EQ(shown[0]["target"], true);
    EXPECT_EQ(shown[0]["earnable"], true);
    EXPECT_EQ(shown[0]["drops"][0]["name"], "rust-1 reward");
    EXPECT_EQ(shown[0]["drops"][0]["cur"], 0);
    EXPECT_EQ(shown[2]["game"], "Hearthstone");
    EXPECT_EQ(shown[2]["target"], false);
    EXPECT_EQ(shown[2]["drops"], json::array());
}

TEST(CampaignList, ACampaignNotBegunGetsItsGameChosenAndTheNamedChannelThatIsLiveLoaded) {
    WorkerRig rig;
    auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
    const double start = rig.clock->now();
    rig.attach_window();
    // Without the list the rotation would take Hearthstone first (the second target).
    rig.api->save_games("Rust, Hearthstone");

    const json listed = json::array({campaign("rust-1", "Rust", start, {"alpha", "beta", "gamma"})});
    bool beta_live = true;
    std::vector<std::string> users_asked;
    http->set_handler([&](const std::string& query, std::size_t) -> std::string {
        const std::string kind = ScriptedHttp::kind_of(query);
        if (kind == "campaigns") return list_answer(listed);
        if (kind == "inventory") return EMPTY_INVENTORY;
        if (kind == "users") {
            users_asked.push_back(query.substr(query.find('['), query.find(']') - query.find('[') + 1));
            // alpha is offline; beta and gamma are live on Rust (Twitch may still say so of beta for
            // a moment after its stream ended).
            return R"({"data": {"users": [
                {"id": "1", "login": "alpha", "stream": null},
                {"id": "2", "login": "beta", "stream": {"id": "s", "type": "live", "game": {"id": "r", "name": "Rust"}}},
                {"id": "3", "login": "gamma", "stream": {"id": "s", "type": "live", "game": {"id": "r", "name": "Rust"}}}]}})";
        }
        if (kind == "status") return status_answer(quoted_after(query, "user(login: \"") != "beta" || beta_live, "Rust");
        ADD_FAILURE() << "unexpected query: " << query;
        return "{}";
    });
    rig.choice = 0;
    rig.clock->set_after_sleep([&](double) {
        const double elapsed = rig.clock->now() - start;
        if (elapsed > 100) beta_live = false;  // beta's stream ends
        if (elapsed > 200) rig.worker().stop();
    });
    rig.worker().start_worker_loop();
    rig.clock->set_after_sleep(nullptr);

    // Rust is searched for and no stream search is made: the named channels' status is asked in one
    // request, and the first live one of them is loaded.
    const auto texts = rig.log_texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "🔎 正在搜尋 [Rust] 的直播頻道..."), texts.end());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "🔎 正在搜尋 [Hearthstone] 的直播頻道..."), 0);
    EXPECT_TRUE(http->times_of("streams").empty());
    ASSERT_EQ(users_asked.size(), 2u);
    EXPECT_EQ(users_asked[0], R"(["alpha", "beta", "gamma"])");
    const auto loads = rig.window->loads();
    ASSERT_GE(loads.size(), 2u);
    EXPECT_EQ(loads[0], "http://127.0.0.1:9/beta");

    // When beta goes offline it is left for the next named channel of the same game: though Twitch
    // still says it is live, it is kept out while another is.
    EXPECT_EQ(users_asked[1], R"(["alpha", "beta", "gamma"])");
    EXPECT_EQ(loads[1], "http://127.0.0.1:9/gamma");
    EXPECT_EQ(rig.worker().current_channel(), "gamma");
}

// Twitch drops a campaign from the campaigns in progress once all its drops are claimed; the list
// still offers it. Its rewards in the inventory tell it finished: its game is left alone for one with
// something to earn, and the campaigns tab shows its drops claimed.
TEST(CampaignList, AFinishedCampaignIsLeftAloneForOneThatCanBeEarned) {
    WorkerRig rig;
    auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
    const double start = rig.clock->now();
    rig.attach_window();
    // The first rotation takes the second game: the one whose only drop was claimed last week.
    rig.api->save_games("Terraria, Rust");

    json rust = campaign("rust-1", "Rust", start);
    rust["startAt"] = rfc3339(start - 10 * 86400);
    rust["timeBasedDrops"][0]["benefitEdges"][0]["benefit"]["id"] = "rust-reward";
    json terraria = campaign("terraria-1", "Terraria", start);
    terraria["timeBasedDrops"][0]["benefitEdges"][0]["benefit"]["id"] = "terraria-reward";
    const json listed = json::array({rust, terraria});
    const std::string inventory =
        json{{"data",
              {{"currentUser",
                {{"inventory",
                  {{"dropCampaignsInProgress", json::array()},
                   {"gameEventDrops",
                    json::array({{{"id", "rust-reward"}, {"name", "rust-1 reward"}, {"lastAwardedAt", rfc3339(start - 7 * 86400)}}})}}}}}}}}
            .dump();
    std::vector<std::string> searched;
    http->set_handler([&](const std::string& query, std::size_t) -> std::string {
        const std::string kind = ScriptedHttp::kind_of(query);
        if (kind == "campaigns") return list_answer(listed);
        if (kind == "inventory") {
            EXPECT_NE(query.find("gameEventDrops"), std::string::npos);
            return inventory;
        }
        if (kind == "streams") {
            searched.push_back(quoted_after(query, "game(name: \""));
            const std::string login = searched.back() == "Rust" ? "rusty" : "terry";
            return json{{"data", {{"game", {{"streams", {{"edges", json::array({{{"node", {{"type", "live"}, {"title", "drops"}, {"broadcaster", {{"login", login}}}}}}})}}}}}}}}.dump();
        }
        return status_answer(true, searched.empty() ? "Terraria" : searched.back());
    });
    rig.clock->set_after_sleep([&](double) {
        if (rig.clock->now() - start > 2600) rig.worker().stop();
    });
    rig.worker().start_worker_loop();
    rig.clock->set_after_sleep(nullptr);

    ASSERT_FALSE(searched.empty());
    EXPECT_TRUE(std::all_of(searched.begin(), searched.end(), [](const std::string& g) { return g == "Terraria"; }));
    EXPECT_EQ(rig.worker().active_games(), std::vector<std::string>{"Terraria"});
    const json shown = rig.api->get_campaigns();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]["id"], "rust-1");
    EXPECT_EQ(shown[0]["earnable"], false);
    EXPECT_EQ(shown[0]["drops"][0]["claimed"], true);
    EXPECT_EQ(shown[1]["earnable"], true);
    EXPECT_EQ(shown[1]["drops"][0]["claimed"], false);
}

// A campaign that the list calls upcoming is earnable from its start on, not from the list's next turn.
TEST(CampaignList, ACampaignBecomesEarnableAtItsStart) {
    WorkerRig rig;
    auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
    const double start = rig.clock->now();
    rig.attach_window();
    rig.api->save_games("Rust");
    json rust = campaign("rust-1", "Rust", start);
    rust["status"] = "UPCOMING";
    rust["startAt"] = rfc3339(start + 600);
    const json listed = json::array({rust});
    http->set_handler([&](const std::string& query, std::size_t) -> std::string {
        const std::string kind = ScriptedHttp::kind_of(query);
        if (kind == "campaigns") return list_answer(listed);
        if (kind == "inventory") return EMPTY_INVENTORY;
        if (kind == "streams") {
            return R"({"data": {"game": {"streams": {"edges": [{"node": {"type": "live", "title": "drops", "broadcaster": {"login": "alpha"}}}]}}}})";
        }
        return status_answer(true, "Rust");
    });
    // When the pass that made it earnable began: seen after the sleep that followed it.
    std::optional<double> earnable_at;
    rig.clock->set_after_sleep([&](double slept) {
        if (!earnable_at && !rig.worker().active_games().empty()) earnable_at = rig.clock->now() - slept - start;
        if (rig.clock->now() - start > 800) rig.worker().stop();
    });
    rig.worker().start_worker_loop();
    rig.clock->set_after_sleep(nullptr);

    ASSERT_TRUE(earnable_at);
    EXPECT_GE(*earnable_at, 600);
    EXPECT_LE(*earnable_at, 601);
    EXPECT_EQ(rig.api->get_campaigns()[0]["earnable"], true);
    EXPECT_EQ(rig.api->get_campaigns()[0]["upcoming"], false);
    EXPECT_EQ(http->times_of("campaigns").size(), 1u) << "no list asked for it";
}

// The worker tells its host whether the cards hold a campaigns list that Twitch answered completely:
// the first run's baseline of campaigns known (announced_campaigns.json) waits for one. Before it,
// the inventory alone, a list with an unreadable entry, a refused list and a list with an error
// inside take nothing, and the good list that follows is the baseline even when its cards are the
// same as the partial list's.
TEST(CampaignList, OnlyAListAnsweredCompletelyIsHandedOverAsComplete) {
    WorkerRig rig;
    auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
    const double start = rig.clock->now();
    rig.attach_window();
    rig.api->save_games("Rust");
    const auto known_file = rig.temp / "data" / NewCampaigns::file_name;

    const json rust = campaign("rust-1", "Rust", start);
    const json dst = campaign("dst-1", "Don't Starve Together", start);
    const json both = json::array({rust, dst});
    json partial = json::parse(list_answer(both));
    partial["errors"] = json::array({{{"message", "service timeout"},
                                      {"path", json::array({"currentUser", "dropCampaigns", 1, "game", "boxArtURL"})}}});
    struct Step {
        const char* label;
        std::string list;  // the list's answer; empty: only a drop check, with `rust` begun
        bool complete;
    };
    const Step steps[] = {
        {"the inventory before any list", "", false},
        {"a list with an entry that cannot be read", list_answer(json::array({rust, 5})), false},
        {"a refused list", R"({"errors": [{"message": "service error"}], "data": null})", false},
        {"an empty list", list_answer(json::array()), false},
        {"a list with an error inside its data", partial.dump(), false},
        {"the same list answered completely", list_answer(both), true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        http->set_handler([&](const std::string& query, std::size_t) -> std::string {
            const std::string kind = ScriptedHttp::kind_of(query);
            if (kind == "campaigns") return step.list;
            if (kind == "inventory") return inventory_answer(json::array({rust}));
            ADD_FAILURE() << "unexpected query: " << query;
            return "{}";
        });
        rig.clock->advance(3600);  // the list is due again
        if (step.list.empty()) {
            rig.worker().check_drops();
        } else {
            rig.worker().refresh_campaigns(rig.clock->monotonic());
        }
        EXPECT_FALSE(rig.api->get_campaigns().empty());
        if (!step.complete) {
            EXPECT_FALSE(std::filesystem::exists(known_file));
        } else {
            ASSERT_TRUE(std::filesystem::exists(known_file));
            EXPECT_EQ(json::parse(testing::read_file(known_file)), json::array({"rust-1", "dst-1"}));
        }
    }
}

}  // namespace
}  // namespace lumbrake
