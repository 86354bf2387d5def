// When the hidden panel ends its page and when it brings it back, whatever the order of shows,
// hides and timers.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/shell/resting_panel.h"
#include "tests/support/fake_toolkit.h"

namespace lumbrake {
namespace {

using testing::FakeWebWindow;

struct Case {
    const char* name;
    bool made_hidden;
    // Steps: "show", "hide", "timer N" (runs the N-th timer started, from 0), "post".
    std::vector<std::string> steps;
    std::vector<std::string> window_calls;  // what reached the window, scripts as "post_script(...)"
    bool resting_after;
};

class RestingPanelCases : public ::testing::TestWithParam<Case> {};

TEST_P(RestingPanelCases, EndsThePageOnlyAfterAWholeRestAndBringsItBackWhenShown) {
    const Case& c = GetParam();
    auto window = std::make_shared<FakeWebWindow>();
    std::vector<std::function<void()>> timers;
    RestingPanel panel(
        window,
        [&](double seconds, std::function<void()> task) {
            EXPECT_EQ(seconds, 60);
            timers.push_back(std::move(task));
        },
        60, c.made_hidden);
    for (const std::string& step : c.steps) {
        if (step == "show") panel.show();
        if (step == "hide") panel.hide();
        if (step == "post") panel.post_script("appendLog('x');");
        if (step.rfind("timer ", 0) == 0) timers.at(std::stoul(step.substr(6)))();
    }
    EXPECT_EQ(window->calls(), c.window_calls);
    EXPECT_EQ(panel.resting(), c.resting_after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestingPanelCases,
    ::testing::Values(
        Case{"HiddenAMinute", false, {"hide", "timer 0", "post"}, {"hide", "end_page"}, true},
        Case{"MadeHiddenAtLogin", true, {"timer 0"}, {"end_page"}, true},
        Case{"ShownAgainGetsItsPageFirst", false, {"hide", "timer 0", "show", "post"},
             {"hide", "end_page", "restore_page", "show", "post_script(appendLog('x');)"}, false},
        Case{"ShownBeforeTheMinute", false, {"hide", "show", "timer 0"}, {"hide", "show"}, false},
        Case{"HiddenAgainRestsFromTheLastHide", false, {"hide", "show", "hide", "timer 0", "timer 1"},
             {"hide", "show", "hide", "end_page"}, true},
        Case{"ShownWhileVisibleKeepsItsPage", false, {"show", "post"}, {"show", "post_script(appendLog('x');)"},
             false}),
    [](const ::testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// A show that arrives while the page is being ended gets the page back once the end is through.
TEST(RestingPanel, AShowDuringTheEndBringsThePageBack) {
    auto window = std::make_shared<FakeWebWindow>();
    std::vector<std::function<void()>> timers;
    RestingPanel panel(window, [&](double, std::function<void()> task) { timers.push_back(std::move(task)); }, 60,
                       true);
    window->set_call_hook([&](const std::string& call) {
        if (call == "end_page") panel.show();
    });
    timers.at(0)();
    EXPECT_EQ(window->calls(), (std::vector<std::string>{"end_page", "restore_page", "show", "restore_page"}));
    EXPECT_FALSE(panel.resting());
}

}  // namespace
}  // namespace lumbrake
