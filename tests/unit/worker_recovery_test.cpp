// The main loop on virtual time when the world goes wrong: a channel that goes offline or changes
// game, drop minutes that stop rising, searches that find nothing, and a sign-in that Twitch stops
// taking.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http_client.h"
#include "tests/unit/worker_rig.h"
#include "tests/unit/worker_world.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using testing::FakeWebWindow;
using testing::ScriptedHttp;
using testing::WorkerRig;
using namespace testing;  // the world the worker runs in, and its texts

// Signed in at once: the first pass (5 s after the start) checks the drops and switches to "alpha";
// the next drop checks come at 70, then every 75 s (145, 220, ...), each followed by the channel's
// status. A rotation every 20 minutes would switch again, so the rows end before 1205.

TEST(WorkerRecovery, AChannelOfflineOrOnAnotherGameIsLeftAtTheNextDropCheck) {
    struct Case {
        const char* label;
        std::function<std::string()> status;
        std::optional<std::string> line;
    };
    const Case cases[] = {
        {"offline", [] { return R"({"data": {"user": {"id": "1", "stream": null}}})"; }, not_live("alpha")},
        {"a rerun", [] { return R"({"data": {"user": {"stream": {"id": "9", "type": "rerun", "game": {"name": "Hearthstone"}}}}})"; },
         not_live("alpha")},
        {"no such user any more", [] { return R"({"data": {"user": null}})"; }, not_live("alpha")},
        {"another game", [] { return live_on("Rust"); }, changed_game("alpha", "Rust")},
        {"no game at all",
         [] { return R"({"data": {"user": {"stream": {"id": "9", "type": "live", "game": null}}}})"; },
         changed_game("alpha", "未分類")},
        {"the game in other letters", [] { return live_on("HEARTHSTONE"); }, std::nullopt},
        {"an answer without data", [] { return R"({"errors": [{"message": "service error"}]})"; }, std::nullopt},
        {"an answer of another shape", [] { return R"({"data": {"user": {"stream": {"id": "9"}}}})"; }, std::nullopt},
        {"a failed request",
         []() -> std::string { throw platform::HttpError("HTTP Error 503 from the test", 503); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World row;
        row.status = [&c](double at) { return at < 100 ? c.status() : live_on(HEARTHSTONE); };
        row.run([&row] { return row.elapsed() > 100; });

        EXPECT_EQ(row.sent("status"), std::vector<double>{70});
        if (c.line) {
            EXPECT_EQ(row.times_of_line(*c.line), std::vector<double>{70});
            EXPECT_EQ(row.sent("streams"), (std::vector<double>{5, 70}));  // left in the same pass
            EXPECT_EQ(row.rig.worker().current_channel(), "beta");
        } else {
            EXPECT_TRUE(row.texts_starting("⚠️ 頻道").empty());
            EXPECT_EQ(row.sent("streams"), std::vector<double>{5});
            EXPECT_EQ(row.rig.worker().current_channel(), "alpha");
        }
    }
}

TEST(WorkerRecovery, TheStatusQueryNamesTheWatchedLoginAsOneStringValue) {
    World w;
    w.streams = [](double) { return streams_of({"we\"ird\\login"}); };
    w.run([&w] { return w.elapsed() > 100; });
    std::vector<std::string> queries;
    for (const auto& s : w.http->sent())
        if (ScriptedHttp::kind_of(s.query) == "status") queries.push_back(s.query);
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_NE(queries[0].find(R"(user(login: "we\"ird\\login") {)"), std::string::npos) << queries[0];
    for (const std::string member : {"stream", "id", "type", "game", "name"})
        EXPECT_NE(queries[0].find(member), std::string::npos) << member;
}

TEST(WorkerRecovery, StalledMinutesReloadTheChannelOnceThenLeaveIt) {
    struct Case {
        const char* label;
        std::function<double(double)> minutes;  // the drop's minutes at a time
        std::vector<double> reloads;
        std::vector<double> leaves;
        double until;
    };
    const Case cases[] = {
        // Watched from the first check after the switch (70): no rise by 670, and none 5 minutes on.
        {"never rising", [](double) { return 30.0; }, {670}, {970}, 1000},
        {"a rise restarts the watch", [](double at) { return at < 295 ? 30.0 : 31.0; }, {895}, {1195}, 1196},
        {"a rise after the reload keeps the channel", [](double at) { return at < 745 ? 30.0 : 31.0; }, {670}, {},
         1190},
        {"a finished drop waits for its claim", [](double) { return 120.0; }, {}, {}, 1190},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World row;
        row.inventory = [&c](double at) { return inventory_with(c.minutes(at)); };
        row.run([&] { return row.elapsed() > c.until; });

        EXPECT_EQ(row.times_of_line(stalled("alpha")), c.reloads);
        EXPECT_EQ(row.times_of_line(STILL_STALLED), c.leaves);
        // One load per switch and per reload, each followed by the wake routine; a finished drop is
        // claimed on the drops inventory, and the channel is loaded again after each visit there.
        // "alpha" once left, the choice is "beta".
        const long visits = row.loads_of("/drops/inventory");
        EXPECT_EQ(visits, std::string(c.label) == "a finished drop waits for its claim" ? 2 : 0);
        EXPECT_EQ(row.loads_of("/alpha"), 1 + static_cast<long>(c.reloads.size()) + visits);
        EXPECT_EQ(row.loads_of("/beta"), static_cast<long>(c.leaves.size()));
        EXPECT_EQ(row.rig.timers().size(), static_cast<std::size_t>(row.loads_of("/alpha") + row.loads_of("/beta")));
        // Leaving searches again in the same pass.
        std::vector<double> searches{5};
        searches.insert(searches.end(), c.leaves.begin(), c.leaves.end());
        EXPECT_EQ(row.sent("streams"), searches);
    }
}


TEST(WorkerRecovery, AStoppedStreamIsAskedAboutOncePerPageLoadAndLeftWhenItNeverPlays) {
    constexpr double FOREVER = 1e9;
    const std::string reloaded = "⚠️ 頻道 alpha 的實況已停止播放，重新載入頁面...";
    const std::string never_plays = "⚠️ 頻道 alpha 的實況重新載入後仍無法播放，切換頻道...";
    struct Case {
        const char* label;
        std::function<double(int nth)> alpha_plays_for;  // seconds, per load of alpha's page
        bool alpha_live;
        bool network_fails;  // every request fails from 20 s on
        long status_requests;  // about alpha, in ten minutes
        long reloads;
        std::vector<std::string> lines;  // about alpha's page
    };
    // Without a stop, alpha's status is asked at each drop check: 70, 145, ... 595 (eight in all). A
    // page that never plays has stopped 21 s after its load, seen at the 3-s steps of the pause.
    const Case cases[] = {
        {"playing", [](int) { return FOREVER; }, true, false, 8, 0, {}},
        // Stopped at 28: asked, loaded again; stopped again at 49: asked, left for beta.
        {"live and stopped", [](int) { return 0.0; }, true, false, 2, 1, {reloaded, never_plays}},
        // Stopped at 28: asked, offline, left for beta.
        {"offline and stopped", [](int) { return 0.0; }, false, false, 1, 0, {not_live("alpha")}},
        // Stopped at 28: asked (failing); then only at the drop checks, which back off: 73, 148, 283, 538.
        {"stopped with the network failing", [](int) { return 0.0; }, true, true, 5, 0, {}},
        // A stream that played for five minutes and stalled is loaded again, and plays again.
        {"played, then stalled", [](int nth) { return nth == 1 ? 320.0 : FOREVER; }, true, false, 9, 1, {reloaded}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World row;
        play_pages(row, [&c](const std::string& channel, int nth) { return channel == "alpha" ? c.alpha_plays_for(nth) : FOREVER; });
        row.http->set_handler([&](const std::string& query, std::size_t) {
            if (c.network_fails && row.elapsed() >= 20) throw platform::HttpError("HTTP Error 503 from the test", 503);
            const std::string kind = ScriptedHttp::kind_of(query);
            if (kind == "streams") return streams_of({row.sent("streams").size() == 1 ? "alpha" : "beta"});
            if (kind == "status" && query.find("\"alpha\"") != std::string::npos && !c.alpha_live) return offline();
            return row.answer(query);
        });
        row.run([&row] { return row.elapsed() > 600; }, 100000);

        long asked = 0;
        for (const auto& sent : row.http->sent())
            if (ScriptedHttp::kind_of(sent.query) == "status" && sent.query.find("\"alpha\"") != std::string::npos) ++asked;
        EXPECT_EQ(asked, c.status_requests);
        EXPECT_EQ(row.loads_of("/alpha") - 1, c.reloads);
        EXPECT_EQ(row.texts_starting("⚠️ 頻道 alpha"), c.lines);
        const bool left = !c.lines.empty() && c.lines.back() != reloaded;
        EXPECT_EQ(row.rig.worker().current_channel(), left ? "beta" : "alpha");
        // A stop handled, the pause after the pass is slept in full: a pass every 15 s or so.
        const auto scripts = row.rig.window->scripts();
        EXPECT_LE(std::count(scripts.begin(), scripts.end(), AUTO_CLAIM_SCRIPT), 600 / 15 + 2);
        // Each failing request writes one line: no more of them than requests.
        const auto sent = row.http->sent();
        const auto failing = std::count_if(sent.begin(), sent.end(),
                                           [&row](const ScriptedHttp::Sent& s) { return s.at - row.start >= 20; });
        EXPECT_EQ(static_cast<long>(row.texts_starting("⚠️ fetch_gql").size()), c.network_fails ? failing : 0);
    }
}

TEST(WorkerRecovery, SearchesThatFindNothingBackOffUpToFiveMinutes) {
    World w;
    w.streams = [](double) { return streams_of({}); };
    w.run([&w] { return w.elapsed() > 1000; });

    // 5, 10, 20, 40, 80, 160, 300, 300 seconds after each search from the first (at 5); each step is
    // announced once.
    EXPECT_EQ(w.sent("streams"), (std::vector<double>{5, 10, 20, 40, 80, 160, 320, 620, 920}));
    EXPECT_EQ(w.texts_starting("💡 (系統) 暫時沒有可用的頻道"),
              (std::vector<std::string>{retry_after(5), retry_after(10), retry_after(20), retry_after(40),
                                        retry_after(80), retry_after(160), retry_after(300)}));
    EXPECT_EQ(w.times_of_line(retry_after(300)), std::vector<double>{320});
}

TEST(WorkerRecovery, AFoundChannelResetsTheBackOff) {
    World w;
    bool found = false;
    w.streams = [&found](double) { return streams_of(found ? std::vector<std::string>{"alpha"} : std::vector<std::string>{}); };
    w.status = [](double at) {
        return at < 300 ? live_on(HEARTHSTONE) : std::string(R"({"data": {"user": {"stream": null}}})");
    };
    w.after_sleep = [&](double) { found = w.elapsed() >= 30 && w.elapsed() < 300; };
    w.run([&w] { return w.elapsed() > 330; });

    // Searches at 5, 10 and 20 find nothing; the one at 40 finds "alpha", which is seen offline at the
    // check at 300 and left in that pass: the search there finds nothing, and the delay is 5 s again.
    const std::vector<double> searches = w.sent("streams");
    ASSERT_GE(searches.size(), 6u);
    EXPECT_EQ(std::vector<double>(searches.begin(), searches.begin() + 6), (std::vector<double>{5, 10, 20, 40, 300, 305}));
    EXPECT_EQ(w.times_of_line(not_live("alpha")), std::vector<double>{300});
    const auto announced = w.texts_starting("💡 (系統) 暫時沒有可用的頻道");
    ASSERT_GE(announced.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(announced.begin(), announced.begin() + 4),
              (std::vector<std::string>{retry_after(5), retry_after(10), retry_after(20), retry_after(5)}));
    EXPECT_EQ(w.times_of_line(retry_after(5)), (std::vector<double>{5, 300}));
}

TEST(WorkerRecovery, ChangingTheTargetGamesEndsAWait) {
    World w;
    w.streams = [](double) { return streams_of({}); };
    w.after_sleep = [&](double) {
        if (w.elapsed() >= 400 && w.elapsed() < 405) w.rig.api->save_games("Hearthstone, Rust");
    };
    w.run([&w] { return w.elapsed() > 420; });
    // The wait after the search at 320 would last until 620; the change just before the pass at 400
    // ends it, and the delays start again from 5 s.
    const std::vector<double> searches = w.sent("streams");
    ASSERT_GE(searches.size(), 8u);
    EXPECT_EQ(std::vector<double>(searches.begin(), searches.begin() + 8),
              (std::vector<double>{5, 10, 20, 40, 80, 160, 320, 400}));
    EXPECT_EQ(w.times_of_line(retry_after(5)), (std::vector<double>{5, 400}));
}

TEST(WorkerRecoveryNoTargets, WithoutTargetGamesNoPageIsLoadedUntilOneIsSet) {
    WorkerRig rig;
    auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
    rig.attach_window();
    rig.api->save_games(" , ");
    const double start = rig.clock->now();
    bool set = false;
    rig.clock->set_after_sleep([&](double) {
        const double elapsed = rig.clock->now() - start;
        if (elapsed > 700 && !set) {
            set = true;
            rig.api->save_games("Hearthstone");
        }
        if (elapsed > 760) rig.worker().stop();
    });
    rig.worker().start_worker_loop();
    rig.clock->set_after_sleep(nullptr);

    // Nothing to watch: the window stays on the page it was made with, and the worker waits for a
    // target game without retrying or saying so again and again; then searches at once.
    const auto texts = rig.log_texts();
    const auto set_at = std::find(texts.begin(), texts.end(), "已更新設定目標遊戲: Hearthstone");
    ASSERT_NE(set_at, texts.end());
    EXPECT_EQ(std::count_if(texts.begin(), set_at,
                            [](const std::string& t) { return t.rfind("💡 (系統) 暫時沒有可用的頻道", 0) == 0; }),
              0);
    std::vector<double> searches;
    for (const auto& sent : http->sent()) {
        const std::string kind = ScriptedHttp::kind_of(sent.query);
        EXPECT_TRUE(kind == "inventory" || kind == "campaigns" || kind == "streams") << kind;
        if (kind == "streams") searches.push_back(sent.at - start);
    }
    ASSERT_FALSE(searches.empty());
    EXPECT_GT(searches.front(), 700);
    EXPECT_LT(searches.front(), 716);
    const auto loads = rig.window->loads();
    EXPECT_EQ(std::count(loads.begin(), loads.end(), "http://127.0.0.1:9/404"), 0);
}

TEST(WorkerRecovery, ALostSignInGoesBackToTheSignInUntilANewTokenComes) {
    struct Case {
        const char* label;
        std::function<std::string(const std::string& kind, double at)> answer;  // no value: the usual
        std::vector<std::string> lines_before_sign_in;
    };
    const auto unauthorized = []() -> std::string {
        throw platform::HttpError("HTTP Error 401 from the test", 401);
    };
    const Case cases[] = {
        {"401 on the drop check",
         [&](const std::string& kind, double at) { return kind == "inventory" && at > 50 ? unauthorized() : ""; },
         {"⚠️ fetch_gql 請求錯誤: HTTP Error 401 from the test", SIGN_IN_LOST, NOT_SIGNED_IN}},
        {"no user on the drop check",
         [](const std::string& kind, double at) {
             return kind == "inventory" && at > 50 ? std::string(R"({"data": {"currentUser": null}})") : "";
         },
         {SIGN_IN_LOST, NOT_SIGNED_IN}},
        {"401 on the status of the channel",
         [&](const std::string& kind, double) { return kind == "status" ? unauthorized() : ""; },
         {"⚠️ fetch_gql 請求錯誤: HTTP Error 401 from the test", SIGN_IN_LOST, NOT_SIGNED_IN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World row;
        bool signed_in_again = false;
        row.http->set_handler([&](const std::string& query, std::size_t) {
            const std::string kind = ScriptedHttp::kind_of(query);
            if (!signed_in_again) {
                const std::string special = c.answer(kind, row.elapsed());
                if (!special.empty()) return special;
            }
            return row.answer(query);
        });
        std::optional<double> lost_at;
        row.after_sleep = [&](double) {
            if (!lost_at && row.rig.worker().is_visible()) lost_at = row.elapsed();
            // The same token stays for a minute (it does not count), then the user signs in anew.
            if (lost_at && !signed_in_again && row.elapsed() > *lost_at + 60) {
                signed_in_again = true;
                row.rig.set_cookies(json("theme=dark; auth-token=fresh-token"));
            }
        };
        row.run([&] { return signed_in_again && row.sent("streams").size() >= 2; });

        ASSERT_TRUE(lost_at);
        const auto texts = row.log_texts();
        const auto lost = std::find(texts.begin(), texts.end(), SIGN_IN_LOST);
        ASSERT_NE(lost, texts.end());
        // The lines from the failing request on, up to the first sign-in prompt.
        auto first = std::find(texts.begin(), texts.end(), c.lines_before_sign_in.front());
        ASSERT_NE(first, texts.end());
        EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(c.lines_before_sign_in.size())),
                  c.lines_before_sign_in);
        // While the rejected token stays, the worker waits for the user: one prompt, polls every 3 s.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), NOT_SIGNED_IN), 1);
        const auto signed_in = std::find(lost, texts.end(), SIGNED_IN_NOW);
        ASSERT_NE(signed_in, texts.end());
        ASSERT_NE(signed_in + 1, texts.end());
        EXPECT_EQ(*(signed_in + 1), CONFIRMED);
        EXPECT_FALSE(row.rig.worker().is_visible());
        // The desktop is told once that a new sign-in is needed.
        EXPECT_EQ(row.rig.notifier->shown(), (std::vector<testing::FakeNotifier::Shown>{
                                                 {"⚠️ Twitch 登入已失效", "請在已開啟的背景瀏覽器中重新登入 Twitch。"}}));
        std::vector<std::string> switches;
        for (const auto& script : row.panel->scripts())
            if (script.find("browser_switch") != std::string::npos) switches.push_back(script);
        ASSERT_EQ(switches.size(), 2u);
        EXPECT_EQ(switches[0], SWITCH_ON);
        // Then the main loop starts afresh: a drop check and a search right away.
        const auto searches = row.sent("streams");
        EXPECT_GT(searches.back(), *lost_at + 60);
    }
}


const std::string REFUSED_FOR_INTEGRITY =
    R"({"errors":[{"message":"failed integrity check","path":["currentUser"]}],"data":{"currentUser":null}})";
const std::string REFUSAL_LINE = "⚠️ Twitch 拒絕了請求：failed integrity check";

// Gives the world's page a watch: a new load (and a fresh token) with each page loaded, and the page's
// own requests answered as the world answers the program's.
void watch_the_page(World& w) {
    w.rig.other_scripts = [&w](const std::string& script) -> std::optional<json> {
        const std::size_t loads = w.rig.window ? w.rig.window->loads().size() : 0;
        if (script.find("lumbrake.pageWatch") != std::string::npos) {
            return json{{"load", "load-" + std::to_string(loads)},
                        {"identity", {{"client-integrity", "token-" + std::to_string(loads)}}},
                        {"requests", 1},
                        {"userAgent", "PageBrowser/1.0"},
                        {"stoppedSeconds", 0},
                        {"path", "/alpha"}}
                .dump();
        }
        if (script.find("await fetch(") == std::string::npos) return std::nullopt;
        const std::string kind = script.find("dropCampaignsInProgress") != std::string::npos ? "inventory"
                                 : script.find("streams") != std::string::npos           ? "streams"
                                                                                          : "status";
        const auto& reply = kind == "inventory" ? w.inventory : kind == "streams" ? w.streams : w.status;
        return json{{"status", 200}, {"body", reply(w.elapsed())}};
    };
    w.rig.attach_window();
}

TEST(WorkerRefusals, ARefusedDropCheckIsNoSignOutKeepsTheCardsAndBacksOff) {
    World w;
    watch_the_page(w);
    w.inventory = [](double at) { return at < 50 ? inventory_with(30) : REFUSED_FOR_INTEGRITY; };
    bool ever_shown = false;
    w.after_sleep = [&](double) { ever_shown = ever_shown || w.rig.worker().is_visible(); };
    w.run([&w] { return w.elapsed() > 3500; }, 100000);

    EXPECT_FALSE(ever_shown) << "a refusal is no sign-out: the sign-in window stays closed";
    EXPECT_TRUE(w.times_of_line(SIGN_IN_LOST).empty());
    EXPECT_TRUE(w.times_of_line(NOT_SIGNED_IN).empty());
    EXPECT_EQ(w.times_of_line(REFUSAL_LINE).size(), 1u) << "each kind of refusal at most once an hour";
    EXPECT_EQ(w.rig.api->get_initial_state()["drops"].size(), 1u) << "the last cards stay";
    // Each refused check loads the channel again (a fresh token) and asks once more; the checks back
    // off from a minute to ten.
    EXPECT_EQ(w.times_of_line("已更新掉寶進度！"), std::vector<double>{5}) << "only the first check was answered";
    const long reloads = w.loads_of("/alpha");
    EXPECT_GE(reloads, 6);   // the switch and five or more renewals
    EXPECT_LE(reloads, 12);  // not one a minute for an hour
}

TEST(WorkerRefusals, ANullUserIsASignOutOnlyWhenSeenTwiceThirtySecondsApart) {
    struct Case {
        const char* label;
        std::function<std::string(double)> inventory;
        std::vector<double> lost_at;
    };
    const std::string null_user = R"({"data": {"currentUser": null}})";
    const Case cases[] = {
        {"once, a passing fault", [&](double at) { return at > 50 && at < 100 ? null_user : inventory_with(30); }, {}},
        {"at two checks in a row", [&](double at) { return at > 50 ? null_user : inventory_with(30); }, {145}},
        {"with an error besides: a refusal, not a sign-out",
         [](double at) { return at > 50 ? std::string(R"({"errors":[{"message":"service timeout"}],"data":{"currentUser":null}})")
                                        : inventory_with(30); },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World row;
        row.inventory = c.inventory;
        row.run([&row] { return row.elapsed() > 300 || row.rig.worker().is_visible(); });
        EXPECT_EQ(row.times_of_line(SIGN_IN_LOST), c.lost_at);
    }
}

TEST(WorkerRefusals, ATokenTurnedDownIsTriedAgainInTheBackgroundWhileTheWindowStaysShown) {
    struct Case {
        const char* label;
        std::function<bool(double at)> refused;  // whether Twitch turns the first token down at a time
        std::optional<double> new_sign_in;  // when the user signs in anew, after the sign-in was lost
        std::vector<double> tries;          // when the first token is tried again, from the loss
        bool taken;                         // whether a token is taken in the end
        // When a try gets no answer (a server error), from the loss; the rest of the time it is answered.
        std::function<bool(double since_loss)> unanswered = [](double) { return false; };
    };
    const Case cases[] = {
        // Tried again 5, 10, 20, 40 and 60 minutes after each refusal, each within a poll's 3 s.
        {"refused for good", [](double at) { return at > 50; }, std::nullopt, {300, 900, 2100, 4500, 8100}, false},
        {"taken back after a retry", [](double at) { return at > 50 && at < 1000; }, std::nullopt, {300, 900, 2100},
         true},
        // A new token is a new sign-in: taken at once, without a try while the window is shown.
        {"a new sign-in mid-wait", [](double at) { return at > 50; }, 100.0, {}, true},
        // Only Twitch's word that the token is bad adds to the wait: a try without an answer is made
        // again a minute later, and the waits go on from the refusal after it.
        {"a try without an answer changes nothing", [](double at) { return at > 50; }, std::nullopt,
         {300, 360, 960, 2160, 4560, 8160}, false, [](double since) { return since > 250 && since < 350; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World row;
        std::optional<double> lost_at;
        bool signed_in_anew = false;
        double signed_in_anew_at = 0;
        std::vector<double> tries;  // when the drop check's question was asked while the sign-in was lost
        row.http->set_handler([&](const std::string& query, std::size_t) {
            if (ScriptedHttp::kind_of(query) == "inventory") {
                if (row.rig.worker().is_visible()) tries.push_back(row.elapsed());
                if (lost_at && row.rig.worker().is_visible() && c.unanswered(row.elapsed() - *lost_at)) {
                    throw platform::HttpError("HTTP Error 503 from the test", 503);
                }
                if (!signed_in_anew && c.refused(row.elapsed())) throw platform::HttpError("HTTP Error 401 from the test", 401);
            }
            return row.answer(query);
        });
        std::vector<bool> shown;  // the window's state after each sleep, each change noted
        row.after_sleep = [&](double) {
            const bool visible = row.rig.worker().is_visible();
            if (shown.empty() || shown.back() != visible) shown.push_back(visible);
            if (!lost_at && visible) lost_at = row.elapsed();
            if (lost_at && c.new_sign_in && !signed_in_anew && row.elapsed() >= *lost_at + *c.new_sign_in) {
                signed_in_anew = true;
                signed_in_anew_at = row.elapsed();
                row.rig.set_cookies(json("theme=dark; auth-token=fresh-token"));
            }
        };
        row.run([&row] { return row.elapsed() > 9000; }, 1000000);

        const std::vector<double> lost = row.times_of_line(SIGN_IN_LOST);
        ASSERT_EQ(lost.size(), 1u);
        for (double& tried : tries) tried -= lost[0];
        // Shown once when the sign-in was lost; hidden only once a token was taken.
        EXPECT_EQ(shown, c.taken ? (std::vector<bool>{false, true, false}) : (std::vector<bool>{false, true}));
        EXPECT_EQ(row.texts_starting(NOT_SIGNED_IN).size(), 1u);
        EXPECT_EQ(row.texts_starting(SIGNED_IN_NOW).size(), c.taken ? 1u : 0u);
        // The desktop is told once.
        EXPECT_EQ(row.rig.notifier->shown(), (std::vector<testing::FakeNotifier::Shown>{
                                                 {"⚠️ Twitch 登入已失效", "請在已開啟的背景瀏覽器中重新登入 Twitch。"}}));
        // The first token's tries; a new one is taken at once, at the next poll at the latest.
        if (c.new_sign_in) {
            EXPECT_TRUE(tries.empty());
            const auto back = row.times_of_line(SIGNED_IN_NOW);
            ASSERT_EQ(back.size(), 1u);
            EXPECT_GE(back[0], signed_in_anew_at - 3);
            EXPECT_LE(back[0], signed_in_anew_at + 3);
        } else {
            ASSERT_EQ(tries.size(), c.tries.size());
            for (std::size_t i = 0; i < tries.size(); ++i) {
                EXPECT_GE(tries[i], c.tries[i]) << i;
                EXPECT_LE(tries[i], c.tries[i] + 3.0 * static_cast<double>(i + 1)) << i;
            }
        }
        if (c.taken) {
            const auto back = row.times_of_line(SIGNED_IN_NOW);
            ASSERT_EQ(back.size(), 1u);
            EXPECT_GE(row.sent("streams").back(), back[0]) << "the main loop works again";
        }
    }
}

TEST(WorkerClock, SettingTheSystemClockDelaysNoDropCheck) {
    for (const double step : {-8.0 * 3600, -60.0, 8.0 * 3600}) {
        SCOPED_TRACE("the clock set by " + std::to_string(step) + " s");
        World row;
        bool stepped = false;
        row.after_sleep = [&](double) {
            if (!stepped && !row.http->times_of("inventory").empty()) {
                row.rig.clock->step_wall_clock(step);
                stepped = true;
            }
        };
        row.run([&row] { return row.http->times_of("inventory").size() >= 3; }, 200);

        std::vector<double> checks;
        for (const auto& sent : row.http->sent())
            if (ScriptedHttp::kind_of(sent.query) == "inventory") checks.push_back(sent.monotonic);
        ASSERT_GE(checks.size(), 3u);
        EXPECT_LE(checks[1] - checks[0], 75);
        EXPECT_LE(checks[2] - checks[1], 75);
    }
}

}  // namespace
}  // namespace lumbrake
