/*
 * Checks how the browser thread shows, hides and wakes its worker window. The tests drive a fake
 * window and a fake clock from a WorkerRig and compare the recorded window calls, sleeps and log
 * texts. The visible flag links the operations: show_browser sets it, hide_browser clears it, and
 * the wake routine handles a window already in view differently from a hidden one, which it parks
 * off screen, shows and hides again. One test puts the switch and the wake on two real threads,
 * and the last one tries the timer and random choice of system_worker_context.
 */
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/system_parts.h"
#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using testing::WorkerRig;

// LOADED is logged when the wake finds the window in view, WOKEN after the wake of a hidden
// window, and FAILED comes before the text of the error.
const std::string LOADED = "💡 (系統) 已確保實況資源載入。";
const std::string WOKEN = "💡 (系統) 背景實況資源短暫喚醒並已關閉隱藏，確保正常計算掉寶時間。";
const std::string FAILED = "⚠️ 自動背景喚醒程序發生錯誤: ";
// Being a function, it reads AUTO_CLAIM_SCRIPT while a test runs, so the order in which globals
// are initialised does not matter.
std::string claim_call() { return "run_script(" + AUTO_CLAIM_SCRIPT + ")"; }

class WindowControl : public ::testing::Test {
protected:
    WindowControl() { rig.attach_window(); }
    BrowserThread& worker() { return rig.worker(); }
    WorkerRig rig;
};

TEST_F(WindowControl, ShowMovesOnScreenThenShowsOnlyWhenHidden) {
    worker().show_browser();
    // The flag is already set, so the second call must leave no trace in the call list.
    worker().show_browser();
    EXPECT_EQ(rig.window->calls(), (std::vector<std::string>{"move(100,100)", "show"}));
    EXPECT_TRUE(worker().is_visible());
}

TEST_F(WindowControl, HideLeavesThePositionAndActsOnlyWhenShown) {
    worker().hide_browser();
    EXPECT_TRUE(rig.window->calls().empty());
    worker().show_browser();
    rig.window->clear_calls();
    worker().hide_browser();
    worker().hide_browser();
    EXPECT_EQ(rig.window->calls(), std::vector<std::string>{"hide"});
    EXPECT_FALSE(worker().is_visible());
}

// The move is only an attempt: its error is swallowed and the window is still shown. The fake
// leaves a failed call out of its list.
TEST_F(WindowControl, AFailedMoveStillShows) {
    rig.window->fail_calls_starting_with("move");
    worker().show_browser();
    EXPECT_EQ(rig.window->calls(), std::vector<std::string>{"show"});
    EXPECT_TRUE(worker().is_visible());
}

// The flag may change only once the window call has succeeded, so after an exception it still
// tells the earlier state.
TEST_F(WindowControl, FailuresToShowOrHideReachTheCallerAndKeepTheFlag) {
    rig.window->fail_calls_starting_with("show");
    EXPECT_THROW(worker().show_browser(), platform::WindowError);
    EXPECT_FALSE(worker().is_visible());

    rig.window->fail_calls_starting_with("");
    worker().show_browser();
    rig.window->fail_calls_starting_with("hide");
    EXPECT_THROW(worker().hide_browser(), platform::WindowError);
    EXPECT_TRUE(worker().is_visible());
}

TEST(WindowControlWithoutWindow, NothingIsAttempted) {
    WorkerRig rig;
    rig.worker().show_browser();
    EXPECT_FALSE(rig.worker().is_visible());
    // Shown, then the window is gone: hiding it has nothing to act on.
    const auto window = rig.attach_window();
    rig.worker().show_browser();
    rig.worker().set_worker_window(nullptr);
    rig.worker().hide_browser();
    // Without a window hide_browser does nothing at all, so the flag keeps its last value.
    EXPECT_TRUE(rig.worker().is_visible());
    EXPECT_EQ(window->calls(), (std::vector<std::string>{"move(100,100)", "show"}));
    rig.worker()._auto_wake_trick();
    EXPECT_TRUE(rig.clock->sleeps().empty());
    EXPECT_TRUE(rig.log_texts().empty());
}

// stop() leaves the window and its flag alone; it clears is_running and interrupts the clock so
// that a sleeping worker wakes up.
TEST_F(WindowControl, StopOnlyClearsTheRunFlagAndEndsSleeps) {
    worker().show_browser();
    rig.window->clear_calls();
    worker().stop();
    EXPECT_FALSE(worker().is_running);
    EXPECT_TRUE(rig.clock->interrupted());
    EXPECT_TRUE(rig.window->calls().empty());
    EXPECT_TRUE(worker().is_visible());
}

TEST_F(WindowControl, WakeOfAHiddenWindowParksShowsRunsTheScriptAndHides) {
    worker()._auto_wake_trick();

    EXPECT_EQ(rig.window->calls(), (std::vector<std::string>{"move(-10000,-10000)", "show", claim_call(), "hide"}));
    EXPECT_EQ(rig.clock->sleeps(), (std::vector<double>{4, 1}));
    EXPECT_EQ(rig.log_texts(), std::vector<std::string>{WOKEN});
    // The flag stays false because the user never asked for the window; the wake's own show does
    // not count.
    EXPECT_FALSE(worker().is_visible());
}

// The wake leaves the window hidden at its parking position, so showing it without a move would
// put it off screen.
TEST_F(WindowControl, AfterAWakeShowMovesTheWindowBackOnScreen) {
    worker()._auto_wake_trick();
    rig.window->clear_calls();
    worker().show_browser();
    EXPECT_EQ(rig.window->calls(), (std::vector<std::string>{"move(100,100)", "show"}));
}

TEST_F(WindowControl, WakeOfAWindowTheUserSeesOnlyRunsTheScriptFiveSecondsLater) {
    worker().show_browser();
    rig.window->clear_calls();

    worker()._auto_wake_trick();

    EXPECT_EQ(rig.window->calls(), std::vector<std::string>{claim_call()});
    EXPECT_EQ(rig.clock->sleeps(), std::vector<double>{5});
    EXPECT_EQ(rig.log_texts(), std::vector<std::string>{LOADED});
    EXPECT_TRUE(worker().is_visible());
}

// The user's request arrives during the 4-second pause, while the wake has the window parked. It
// must bring the window back on screen, and the wake must then leave out its final hide.
TEST_F(WindowControl, WakeLeavesTheWindowShownWhenTheUserAskedForItMeanwhile) {
    rig.clock->set_after_sleep([&](double seconds) {
        if (seconds == 4) worker().show_browser();
    });

    worker()._auto_wake_trick();

    EXPECT_EQ(rig.window->calls(),
              (std::vector<std::string>{"move(-10000,-10000)", "show", "move(100,100)", "show", claim_call()}));
    EXPECT_TRUE(worker().is_visible());
    EXPECT_EQ(rig.log_texts(), std::vector<std::string>{WOKEN});
}

// The switch and the wake routine on two threads. The routine starts just as the switch has moved
// the window on screen, and is given time to park and show the window before the switch shows it:
// the switch's window must still end on screen, not parked.
TEST_F(WindowControl, TheWakeRoutineNeverParksAWindowTheSwitchShows) {
    std::thread routine;
    rig.window->set_call_hook([&](const std::string& call) {
        // The hook sees the calls of both threads. The routine's own calls fail the first
        // comparison, so only the switching thread looks at the thread object, and joinable()
        // keeps the routine from being started twice.
        if (call != "move(100,100)" || routine.joinable()) return;
        routine = std::thread([&] { worker()._auto_wake_trick(); });
        const auto parked_and_shown = [&] {
            const auto calls = rig.window->calls();
            const auto parked = std::find(calls.begin(), calls.end(), "move(-10000,-10000)");
            // Looks for a "show" after the parking move, since an earlier one would not mean that
            // the parked window is on show.
            return parked != calls.end() && std::find(parked, calls.end(), "show") != calls.end();
        };
        // The limit is needed because a routine that is held back until the switch has finished
        // never parks the window; without it this loop would wait forever inside the switch.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (!parked_and_shown() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    worker().show_browser();
    ASSERT_TRUE(routine.joinable());
    // Both threads must be done before the call list is judged.
    routine.join();

    // Where the window is: the position of the last move, and whether it is on show.
    std::string position;
    for (const auto& call : rig.window->calls()) {
        if (call.starts_with("move(")) position = call;
    }
    EXPECT_EQ(position, "move(100,100)") << ::testing::PrintToString(rig.window->calls());
    EXPECT_TRUE(rig.window->shown());
    EXPECT_TRUE(worker().is_visible());
    // LOADED shows that the routine found the window already in view and took the path that does
    // not move it.
    EXPECT_EQ(rig.log_texts(), std::vector<std::string>{LOADED});
}

TEST_F(WindowControl, FailingWindowCallEndsTheHiddenWakeWithOneLine) {
    struct Case {
        const char* failing;
        // The calls that succeeded before the failure; the failing one is not recorded.
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"move", {}},
        {"show", {"move(-10000,-10000)"}},
        {"run_script", {"move(-10000,-10000)", "show"}},  // left shown at the parking position
        {"hide", {"move(-10000,-10000)", "show", claim_call()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        // A rig for each case, so that neither calls nor log lines carry over.
        WorkerRig one;
        one.attach_window();
        one.window->fail_calls_starting_with(c.failing);

        one.worker()._auto_wake_trick();

        EXPECT_EQ(one.window->calls(), c.calls);
        const auto lines = one.log_texts();
        ASSERT_EQ(lines.size(), 1u);
        // The prefix, then the window's own message.
        EXPECT_EQ(lines[0].rfind(FAILED + "fake failure: " + c.failing, 0), 0u);
    }
}

// In contrast to the hidden wake, a failed script is not logged when the window is in view.
TEST_F(WindowControl, FailureWhileTheUserSeesTheWindowLeavesNoTrace) {
    worker().show_browser();
    rig.window->fail_calls_starting_with("run_script");
    worker()._auto_wake_trick();
    EXPECT_TRUE(rig.log_texts().empty());
}

TEST(SystemWorkerContext, TimerRunsTheTaskLaterOnAnotherThreadAndChoicesStayInRange) {
    const WorkerContext context = system_worker_context();
    std::promise<std::thread::id> ran;
    auto done = ran.get_future();
    context.start_timer(0.05, [&ran] { ran.set_value(std::this_thread::get_id()); });
    // The wait is bounded and asserted before get(), so a timer that never fires fails the test
    // instead of blocking it.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(done.get(), std::this_thread::get_id());

    for (int i = 0; i < 200; ++i) EXPECT_LT(context.random_index(3), 3u);
    // With a single choice, 0 is the only index in range.
    EXPECT_EQ(context.random_index(1), 0u);
}

}  // namespace
}  // namespace lumbrake
