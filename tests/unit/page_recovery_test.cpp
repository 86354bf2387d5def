// The worker window's page after its engine process has ended: loaded again at once, one log line.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using testing::WorkerRig;

const std::string RELOADED_CHANNEL = "⚠️ 背景瀏覽器的網頁程序意外結束，已重新載入頻道: ";
const std::string RELOADED_PAGE = "⚠️ 背景瀏覽器的網頁程序意外結束，已重新載入頁面。";
const std::string RELOAD_FAILED = "⚠️ 背景瀏覽器的網頁程序意外結束，重新載入失敗: ";

TEST(PageRecovery, TheCurrentChannelOrTheNotFoundPageIsLoadedAgainWithOneLine) {
    struct Case {
        const char* label;
        std::optional<std::string> channel;
        std::string loaded;   // the path loaded
        std::string line;     // the one log line
        bool woken;           // the wake routine follows, as after a channel switch
    };
    const Case cases[] = {
        {"before any channel", std::nullopt, "/404", RELOADED_PAGE, false},
        {"no channel found", std::string(), "/404", RELOADED_PAGE, false},
        {"on a channel", std::string("klei_dropper"), "/klei_dropper", RELOADED_CHANNEL + "klei_dropper", true},
        {"a login that is no plain path segment", std::string("a b/../c"), "/a%20b%2F..%2Fc",
         RELOADED_CHANNEL + "a b/../c", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WorkerRig rig;
        auto window = rig.attach_window();
        testing::WorkerProbe::watching(rig.worker()).current_channel.set(c.channel);

        // The toolkit's loop only hands the work to a thread of its own.
        rig.worker().page_process_ended();
        EXPECT_TRUE(window->calls().empty());
        EXPECT_TRUE(rig.log_texts().empty());
        auto timers = rig.timers();
        ASSERT_EQ(timers.size(), 1u);
        EXPECT_EQ(timers[0].seconds, 0.0);
        timers[0].task();

        EXPECT_EQ(window->calls(), std::vector<std::string>{"load_url(http://127.0.0.1:9" + c.loaded + ")"});
        EXPECT_EQ(rig.log_texts(), std::vector<std::string>{c.line});
        timers = rig.timers();
        ASSERT_EQ(timers.size(), c.woken ? 2u : 1u);
        if (c.woken) {
            EXPECT_EQ(timers[1].seconds, 5.0);
            window->clear_calls();
            timers[1].task();
            EXPECT_EQ(window->calls().front(), "move(-10000,-10000)") << "the wake routine did not run";
        }
    }
}

TEST(PageRecovery, AFailedLoadIsLoggedAndAStoppedOrWindowlessWorkerDoesNothing) {
    {
        WorkerRig rig;
        auto window = rig.attach_window();
        testing::WorkerProbe::watching(rig.worker()).current_channel.set(std::string("klei_dropper"));
        window->fail_calls_starting_with("load_url");
        rig.worker().page_process_ended();
        rig.timers()[0].task();
        ASSERT_EQ(rig.log_texts().size(), 1u);
        EXPECT_EQ(rig.log_texts()[0].rfind(RELOAD_FAILED + "fake failure: load_url(", 0), 0u) << rig.log_texts()[0];
        EXPECT_EQ(rig.timers().size(), 1u) << "no wake routine for a page that was not loaded";
    }
    {
        WorkerRig rig;
        auto window = rig.attach_window();
        rig.worker().stop();
        rig.worker().page_process_ended();
        rig.timers()[0].task();
        EXPECT_TRUE(window->calls().empty());
        EXPECT_TRUE(rig.log_texts().empty());
    }
    {
        WorkerRig rig;
        rig.worker().page_process_ended();
        rig.timers()[0].task();
        EXPECT_TRUE(rig.log_texts().empty());
    }
}


TEST(PageRecovery, APageThatKeepsDyingIsLoadedAgainLaterEachTime) {
    // Each row: how long the page lived after its last reload, and the delay of the next reload.
    struct Death {
        double lived;
        double delay;
    };
    const Death deaths[] = {
        {0, 0},      // the first end: at once
        {2, 5},      // dies again at once: the delays grow
        {1, 30},
        {1, 120},
        {1, 600},
        {1, 600},    // and stay at ten minutes
        {600, 0},    // a page that lived ten minutes starts the count afresh
        {10, 5},
    };
    WorkerRig rig;
    rig.attach_window();
    testing::WorkerProbe::watching(rig.worker()).current_channel.set("klei_dropper");
    std::size_t seen = 0;
    for (const auto& death : deaths) {
        SCOPED_TRACE("after living " + std::to_string(death.lived) + " s");
        rig.clock->advance(death.lived);
        rig.worker().page_process_ended();
        const auto timers = rig.timers();
        ASSERT_GT(timers.size(), seen);
        EXPECT_EQ(timers.back().seconds, death.delay);
        rig.clock->advance(death.delay);  // the reload happens when it is due
        seen = timers.size();
    }
}

}  // namespace
}  // namespace lumbrake
