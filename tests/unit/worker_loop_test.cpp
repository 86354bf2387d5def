/*
 * Runs the worker's main loop to its end on the test's own thread, with a fake clock, scripted
 * answers and a fake window, then checks what it left behind: log lines, sleeps, requests and
 * window calls. Control comes back to a test only through the hook the clock calls after each
 * sleep, where it signs the user in, moves time on or stops the worker. The length of a sleep
 * tells the hook where the loop stands: 1 waits for the window, 3 polls for the sign-in, 2 follows
 * a failed check, 15 ends a pass. A sleep of 5 is the settling delay while nothing has been sent,
 * and the pause after a rotation once something has.
 */
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/bridge/account_host.h"
#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using testing::FakeWebWindow;
using testing::ScriptedHttp;
using testing::WorkerRig;

// These texts must match the worker's lines to the character. loop_lines_of picks lines by
// equality, so one with changed wording drops out of the result instead of appearing there in its
// new form.
const std::string STARTING = "正在啟動獨立模擬瀏覽器 (WebKitGTK)...";
const std::string CHECKING = "確認登入狀態中...";
const std::string CONFIRMED = "✅ 已確認登入！進入自動掛機狀態 (內建綠色引擎運行中)。";
const std::string NOT_SIGNED_IN = "⚠️ 未登入！已展示背景瀏覽器，請在其中登入 Twitch！";
const std::string SIGNED_IN_NOW = "✅ 登入成功！自動隱藏背景瀏覽器並進入掛機狀態...";
const std::string DROP_LINE = "🎟️ 已自動點擊領取 Twitch 掉寶！";
const std::string POINTS_LINE = "🪙 已自動點擊領取寶箱點數！";
const std::string SWITCH_ON = "document.getElementById('browser_switch').checked = true;";
const std::string SWITCH_OFF = "document.getElementById('browser_switch').checked = false;";

// The log lines that the main loop itself writes, in order.
std::vector<std::string> loop_lines_of(const WorkerRig& rig) {
    // The two claim lines belong to the set as well, so an unexpected claim makes a comparison of
    // loop_lines fail. Lines outside the set, such as those of the channel search, are left out.
    static const std::set<std::string> own = {STARTING,      CHECKING,  CONFIRMED,  NOT_SIGNED_IN,
                                              SIGNED_IN_NOW, DROP_LINE, POINTS_LINE};
    std::vector<std::string> lines;
    for (const auto& line : rig.log_texts())
        if (own.count(line)) lines.push_back(line);
    return lines;
}

// The main loop on virtual time: it runs on the test's thread, and a hook after each sleep plays the
// world's part (the user signing in, time passing, a channel being chosen) and finally stops it.
class WorkerLoop : public ::testing::Test {
protected:
    // The cast shares ownership of the rig's own HTTP object, so what the loop sends shows up in
    // http. It needs rig to be built first, which the order of the members below ensures.
    WorkerLoop() : http(std::static_pointer_cast<ScriptedHttp>(rig.http)) {}

    // Runs start_worker_loop until it returns. `after_sleep(seconds, index)` runs after each sleep;
    // the worker is stopped after `limit` sleeps at the latest.
    void run(const std::function<void(double, std::size_t)>& after_sleep, std::size_t limit = 200) {
        // Lives on this function's stack and is captured by reference, which is why the hook is
        // taken off again before run returns.
        std::size_t count = 0;
        rig.clock->set_after_sleep([&](double seconds) {
            // The index counts from 0: the hook sees index 2 after the third sleep. The limit
            // compares the count after the increment, so a limit of 200 stops the worker after the
            // 200th sleep.
            const std::size_t index = count++;
            if (after_sleep) after_sleep(seconds, index);
            if (count >= limit) rig.worker().stop();
        });
        rig.worker().start_worker_loop();
        rig.clock->set_after_sleep(nullptr);
    }

    // Makes every rotation appear to have found `channel`, as soon as the pause after it begins.
    std::function<void(double, std::size_t)> channel_after_rotation(const std::string& channel = "somechannel") {
        // The name is captured by value because the returned function outlives the parameter.
        // Requests must already have been sent, or the settling delay, also 5 seconds, would set a
        // channel before any rotation.
        return [this, channel](double seconds, std::size_t) {
            if (seconds == 5 && !http->sent().empty()) testing::WorkerProbe::watching(rig.worker()).current_channel.set(channel);
        };
    }

    std::vector<std::string> loop_lines() const { return loop_lines_of(rig); }

    // Counts the sleeps of 3 seconds. The clock records a sleep before it calls the hook, so
    // inside the hook the poll pause that has just ended is included.
    long polls_so_far() const {
        const auto sleeps = rig.clock->sleeps();
        return std::count(sleeps.begin(), sleeps.end(), 3.0);
    }

    // Keeps the calls that move, show or hide the window. Script calls are dropped by their
    // prefix, since they say nothing about whether the user saw the window.
    std::vector<std::string> window_calls_without_scripts() const {
        std::vector<std::string> calls;
        for (const auto& call : rig.window->calls())
            if (call.rfind("run_script(", 0) != 0) calls.push_back(call);
        return calls;
    }

    WorkerRig rig;
    std::shared_ptr<ScriptedHttp> http;
};

// The first sleep of 5 is the settling delay, after which all three requests go out with no sleep
// between them; the second is the pause after the rotation, where the hook stops the loop.
TEST_F(WorkerLoop, AlreadySignedInChecksDropsThenRotatesAboutFiveSecondsAfterStart) {
    rig.attach_window();
    const double start = rig.clock->now();

    run([&](double seconds, std::size_t) {
        if (seconds == 5 && !http->sent().empty()) rig.worker().stop();  // the pause after the first rotation
    });

    EXPECT_EQ(loop_lines(), (std::vector<std::string>{STARTING, CHECKING, CONFIRMED}));
    EXPECT_EQ(rig.log_texts().at(0), STARTING);
    EXPECT_EQ(window_calls_without_scripts(), std::vector<std::string>{});  // never shown
    EXPECT_FALSE(rig.worker().is_visible());
    EXPECT_EQ(http->kinds(), (std::vector<std::string>{"campaigns", "inventory", "streams"}));
    EXPECT_EQ(http->sent().at(0).at, start + 5);
    EXPECT_EQ(rig.clock->sleeps(), (std::vector<double>{5, 5}));
}

TEST_F(WorkerLoop, WaitsForTheWorkerWindowSecondBySecond) {
    run([&](double seconds, std::size_t index) {
        // Index 2 is the end of the third second, so the loop sees the window after sleeps of 1, 1
        // and 1 and goes on to the settling delay of 5.
        if (index == 2) rig.attach_window();
        if (seconds == 5 && !http->sent().empty()) rig.worker().stop();
    });

    const auto sleeps = rig.clock->sleeps();
    // Stops the test here if there are too few sleeps, as the next line reads the first four.
    ASSERT_GE(sleeps.size(), 4u);
    EXPECT_EQ(std::vector<double>(sleeps.begin(), sleeps.begin() + 4), (std::vector<double>{1, 1, 1, 5}));
    EXPECT_EQ(loop_lines(), (std::vector<std::string>{STARTING, CHECKING, CONFIRMED}));
}

TEST_F(WorkerLoop, StopBeforeTheWindowExistsEndsWithoutCheckingSignIn) {
    run([&](double, std::size_t index) {
        if (index == 1) rig.worker().stop();
    });
    // Compares the whole log, not only the loop's own lines, so nothing else may have been written
    // either.
    EXPECT_EQ(rig.log_texts(), (std::vector<std::string>{STARTING, CHECKING}));
    EXPECT_TRUE(http->sent().empty());
}

// The cookies hold no token at first, so the window is moved and shown and the loop polls every 3
// seconds. The token arrives in the second poll pause, which gives sleeps of 5, 3, 3 and then the
// 5 after the rotation: signing in adds no second settling delay.
TEST_F(WorkerLoop, SignInByTheUserShowsThenHidesTheWindowAndTicksTheSwitch) {
    auto panel = std::make_shared<FakeWebWindow>();
    rig.api->set_ui_window(panel);
    rig.attach_window();
    rig.set_cookies(json("theme=dark"));
    std::vector<std::string> switch_at_sign_in;

    run([&](double seconds, std::size_t) {
        const auto polls = polls_so_far();
        if (seconds == 3 && polls == 2) {
            EXPECT_TRUE(rig.worker().is_visible());
            rig.set_cookies(json("theme=dark; auth-token=signed-in"));
        }
        if (seconds == 5 && !http->sent().empty()) rig.worker().stop();
    });

    EXPECT_EQ(loop_lines(),
              (std::vector<std::string>{STARTING, CHECKING, NOT_SIGNED_IN, SIGNED_IN_NOW, CONFIRMED}));
    EXPECT_EQ(window_calls_without_scripts(), (std::vector<std::string>{"move(100,100)", "show", "hide"}));
    EXPECT_FALSE(rig.worker().is_visible());
    std::vector<std::string> switch_scripts;
    // The panel receives other scripts too, so only those that touch the switch are compared, in
    // their order.
    for (const auto& script : panel->scripts())
        if (script.find("browser_switch") != std::string::npos) switch_scripts.push_back(script);
    EXPECT_EQ(switch_scripts, (std::vector<std::string>{SWITCH_ON, SWITCH_OFF}));
    EXPECT_EQ(rig.clock->sleeps(), (std::vector<double>{5, 3, 3, 5}));
    EXPECT_EQ(http->kinds(), (std::vector<std::string>{"campaigns", "inventory", "streams"}));
}

// The same sign-in as above, but without set_ui_window: the lines must be the same though there is
// no panel to run the switch scripts in.
TEST_F(WorkerLoop, ThePanelSwitchIsSkippedWithoutAPanelWindow) {
    rig.attach_window();
    rig.set_cookies(json("theme=dark"));
    run([&](double seconds, std::size_t) {
        if (seconds == 3) rig.set_cookies(json("auth-token=x"));
        if (seconds == 5 && !http->sent().empty()) rig.worker().stop();
    });
    EXPECT_EQ(loop_lines(),
              (std::vector<std::string>{STARTING, CHECKING, NOT_SIGNED_IN, SIGNED_IN_NOW, CONFIRMED}));
}

// The sign-in is the token that requests would carry: a cookie whose name only ends in auth-token
// carries none, and is no sign-in.
TEST_F(WorkerLoop, ACookieWithoutATokenIsNoSignIn) {
    rig.attach_window();
    rig.set_cookies(json("xauth-token=abc"));
    run([&](double seconds, std::size_t) {
        if (seconds == 3 && polls_so_far() == 1) rig.worker().stop();
    });
    EXPECT_EQ(loop_lines(), (std::vector<std::string>{STARTING, CHECKING, NOT_SIGNED_IN}));
    EXPECT_TRUE(http->sent().empty());
}

TEST_F(WorkerLoop, StopWhileWaitingForTheUserEndsWithoutTheMainLoop) {
    rig.attach_window();
    // No cookie value at all, unlike a cookie text without a token; both count as not signed in.
    rig.set_cookies(std::nullopt);
    run([&](double seconds, std::size_t) {
        if (seconds == 3 && polls_so_far() == 3)
            rig.worker().stop();
    });

    EXPECT_EQ(loop_lines(), (std::vector<std::string>{STARTING, CHECKING, NOT_SIGNED_IN}));
    EXPECT_TRUE(http->sent().empty());
    EXPECT_EQ(rig.clock->sleeps(), (std::vector<double>{5, 3, 3, 3}));
    EXPECT_TRUE(rig.worker().is_visible());  // stop leaves the window as it is
    // Stopping also interrupts the clock, besides ending the loop.
    EXPECT_TRUE(rig.clock->interrupted());
}

// In the first case the check after the settling delay fails, so the sleeps are 5, 2 and, after
// the rotation, 5. In the second, the read after the first poll pause fails: 5, 3, then 2, then
// the full check again, which finds no token and logs a second time; the token comes in the next
// pause of 3, and the last 5 follows the rotation.
TEST(WorkerLoopSignIn, FailureDuringTheCheckIsRetriedAfterTwoSecondsWithoutALogLine) {
    struct Case {
        const char* label;
        bool signed_in_at_start;
        std::vector<std::string> lines;
        std::vector<double> sleeps;
    };
    const Case cases[] = {
        {"first check fails", true, {STARTING, CHECKING, CONFIRMED}, {5, 2, 5}},
        // A failure inside the poll leads back to the full check, which logs and shows again.
        {"poll fails", false, {STARTING, CHECKING, NOT_SIGNED_IN, NOT_SIGNED_IN, SIGNED_IN_NOW, CONFIRMED},
         {5, 3, 2, 3, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WorkerRig one;
        auto scripted = std::static_pointer_cast<ScriptedHttp>(one.http);
        one.attach_window();
        one.set_cookies(json(c.signed_in_at_start ? "auth-token=x" : "a=1"));
        if (c.signed_in_at_start) one.fail_next_cookie_reads(1);
        std::size_t polls = 0;
        std::size_t count = 0;
        one.clock->set_after_sleep([&](double seconds) {
            if (seconds == 3 && ++polls == 1) one.fail_next_cookie_reads(1);
            if (seconds == 3 && polls == 2) one.set_cookies(json("auth-token=x"));
            // The count is a backstop that ends a loop which never reaches a rotation.
            if ((seconds == 5 && !scripted->sent().empty()) || ++count > 50) one.worker().stop();
        });
        one.worker().start_worker_loop();
        one.clock->set_after_sleep(nullptr);

        EXPECT_EQ(loop_lines_of(one), c.lines);
        EXPECT_EQ(one.clock->sleeps(), c.sleeps);
        EXPECT_FALSE(one.worker().is_visible());
    }
}

// Times count from the end of the settling delay. The first pass checks at 0 and sleeps 5 and 15,
// and the hook adds 40, so the second pass begins at 60 and must not check. After another 15 the
// third begins at 75 and does.
TEST_F(WorkerLoop, DropCheckWaitsForMoreThanSixtySeconds) {
    rig.attach_window();
    const double start = rig.clock->now() + 5;  // after the settling delay
    std::size_t passes = 0;

    run([&](double seconds, std::size_t) {
        // Without a channel the loop would rotate again in the next pass, and its extra pause of 5
        // would shift the times expected below.
        channel_after_rotation()(seconds, 0);
        if (seconds == 15) {
            ++passes;
            // The first script pass ends 20 s after the first check; the next pass begins at exactly 60.
            if (passes == 1) rig.clock->advance(40);
            if (passes == 3) rig.worker().stop();
        }
    });

    std::vector<double> checks;
    for (const auto& sent : http->sent())
        if (ScriptedHttp::kind_of(sent.query) == "inventory") checks.push_back(sent.at - start);
    EXPECT_EQ(checks, (std::vector<double>{0, 75}));
}

// The first rotation is at 0 and its pass ends at 20; adding 1180 starts the next at exactly 1200,
// which must not rotate. Then 15 and 1 more make 1216, which does. That pass sleeps 5 and 15, so
// the channel dropped at its end brings a rotation at 1236, well before twenty minutes are over.
TEST_F(WorkerLoop, RotationWaitsForMoreThanTwentyMinutesOrAMissingChannel) {
    rig.attach_window();
    const double start = rig.clock->now() + 5;
    std::size_t passes = 0;

    run([&](double seconds, std::size_t) {
        channel_after_rotation()(seconds, 0);
        if (seconds == 15) {
            ++passes;
            if (passes == 1) rig.clock->advance(1200 - 20);  // the next pass begins at exactly 1200
            if (passes == 2) rig.clock->advance(1);         // and the one after at 1216
            if (passes == 3) rig.worker().drop_watched_channel();  // the user dropped the game
        }
        // With three passes over, the next sleep of 5 can only be the pause after the third
        // rotation.
        if (seconds == 5 && passes == 3) rig.worker().stop();
    });

    std::vector<double> rotations;
    for (const auto& sent : http->sent())
        if (ScriptedHttp::kind_of(sent.query) == "streams") rotations.push_back(sent.at - start);
    EXPECT_EQ(rotations, (std::vector<double>{0, 1216, 1236}));
}

// The answers hold no inventory, the first because its data is null, the later ones because it is
// empty. Bounds are used for the gaps, since a check that has come due still waits for the next
// pass to begin.
TEST_F(WorkerLoop, ADropCheckWithoutDataIsAFailedCheckTheNextComesAtTheUsualInterval) {
    rig.attach_window();
    const double start = rig.clock->now();
    http->set_handler([](const std::string& query, std::size_t index) -> std::string {
        static_cast<void>(query);
        if (index == 0) return R"({"data": null})";
        return R"({"data": {}})";
    });

    run([&](double, std::size_t) {
        if (rig.clock->now() - start > 200) rig.worker().stop();
    });

    // No line of its own, no quick retry: the channel search follows in the same pass, and the next
    // checks come a minute apart, then twice as far after further failures.
    EXPECT_EQ(rig.log_texts().at(3).rfind("🔎", 0), 0u);
    std::vector<double> checks;
    for (const auto& sent : http->sent())
        if (ScriptedHttp::kind_of(sent.query) == "inventory") checks.push_back(sent.at - start);
    ASSERT_GE(checks.size(), 3u);
    EXPECT_EQ(checks[0], 5);
    EXPECT_GT(checks[1] - checks[0], 60);
    EXPECT_LE(checks[1] - checks[0], 75);
    EXPECT_GT(checks[2] - checks[1], 120) << "a second failure in a row waits twice as long";
}

// Each case gets its own rig and runs one pass: settling, rotation, claim script, then the pause
// of 15 where it is stopped. Results that are missing, of another shape or lost to a failed call
// must give no line and leave the sleeps unchanged.
TEST_F(WorkerLoop, ClaimResultsAreReportedDropFirst) {
    struct Case {
        const char* label;
        std::optional<json> result;
        bool fails;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"both claimed", json{{"drop", true}, {"points", true}}, false, {DROP_LINE, POINTS_LINE}},
        {"points first in the map", json{{"points", true}, {"drop", true}}, false, {DROP_LINE, POINTS_LINE}},
        {"drop only", json{{"drop", true}, {"points", false}}, false, {DROP_LINE}},
        {"points only", json{{"drop", false}, {"points", true}}, false, {POINTS_LINE}},
        {"nothing claimed", json{{"drop", false}, {"points", false}}, false, {}},
        {"members missing", json{{"other", true}}, false, {}},
        {"empty map", json::object(), false, {}},
        {"null result", std::nullopt, false, {}},
        {"not a map", json::array({true, true}), false, {}},
        {"script call fails", std::nullopt, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WorkerRig one;
        one.attach_window();
        one.set_claim_result(c.result, c.fails);
        auto scripted = std::static_pointer_cast<ScriptedHttp>(one.http);
        one.clock->set_after_sleep([&](double seconds) {
            if (seconds == 5 && !scripted->sent().empty()) testing::WorkerProbe::watching(one.worker()).current_channel.set("somechannel");
            if (seconds == 15) one.worker().stop();
        });
        one.worker().start_worker_loop();
        one.clock->set_after_sleep(nullptr);

        const auto texts = one.log_texts();
        const auto confirmed = std::find(texts.begin(), texts.end(), CONFIRMED);
        // The search below starts one past this line, which is only valid if the line was found.
        ASSERT_NE(confirmed, texts.end());
        std::vector<std::string> claims;
        for (auto it = confirmed + 1; it != texts.end(); ++it)
            if (*it == DROP_LINE || *it == POINTS_LINE) claims.push_back(*it);
        EXPECT_EQ(claims, c.lines);
        // A click is no claim: the desktop hears of a drop only once a drop check shows it claimed.
        EXPECT_TRUE(one.notifier->shown().empty());
        // Shows that the script did run, so an empty list of claims comes from its result and not
        // from a pass that skipped it.
        const auto scripts = one.window->scripts();
        EXPECT_NE(std::find(scripts.begin(), scripts.end(), AUTO_CLAIM_SCRIPT), scripts.end());
        EXPECT_EQ(one.clock->sleeps(), (std::vector<double>{5, 5, 15}));
    }
}

TEST(WorkerState, ConstructionSetsTheFieldsAndTouchesNothing) {
    WorkerRig rig;
    auto& worker = rig.worker();
    // Its host is the first account's, whose lines carry no name while it is alone.
    const auto* host = dynamic_cast<AccountHost*>(&worker.host);
    // Ends the test if the host is of another type, as the next lines use the pointer.
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->account(), FIRST_ACCOUNT_ID);
    EXPECT_EQ(host->label(), "");
    EXPECT_EQ(worker.worker_window(), nullptr);
    // Already true before start_worker_loop is called, so it does not tell whether the loop has
    // begun.
    EXPECT_TRUE(worker.is_running);
    EXPECT_FALSE(worker.is_visible());
    EXPECT_TRUE(worker.active_games().empty());
    EXPECT_EQ(worker.current_idx(), 0);
    EXPECT_EQ(worker.current_channel(), std::nullopt);
    EXPECT_EQ(worker.current_game(), std::nullopt);
    EXPECT_TRUE(rig.log_texts().empty());
    EXPECT_TRUE(rig.clock->sleeps().empty());
    EXPECT_TRUE(std::static_pointer_cast<ScriptedHttp>(rig.http)->sent().empty());
}

// The text mixes an emoji, Chinese, brackets and double quotes, so any escaping or re-encoding on
// the way to the panel's log would show.
TEST(WorkerState, LogHandsTheTextToThePanelUnchanged) {
    WorkerRig rig;
    rig.worker().log("🔎 正在搜尋 [爐石戰記] ... \"quoted\"");
    EXPECT_EQ(rig.log_texts(), std::vector<std::string>{"🔎 正在搜尋 [爐石戰記] ... \"quoted\""});
}

}  // namespace
}  // namespace lumbrake
