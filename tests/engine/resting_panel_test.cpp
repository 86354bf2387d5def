// The panel left hidden ends its page, and the engine process behind it; shown again, its page is
// made anew by the real engine and gets back, from the real Api, the cards and log it showed.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/bridge/api.h"
#include "model/bridge/api_bridge.h"
#include "model/bridge/page/html_content.h"
#include "model/shell/resting_panel.h"
#include "tests/support/engine_harness.h"
#include "tests/support/engine_processes.h"
#include "tests/support/quiet_api_context.h"
#include "tests/support/temp_folder.h"

namespace lumbrake {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;
using testing::EngineHarness;
using testing::TempFolder;

// Builds the list with one drop card that update_drops takes. The percentage is worked out in
// whole numbers against a fixed 60 minutes: 12 minutes give 1200 / 60 = 20, and 30 give 50.
ordered_json card(const std::string& name, int minutes) {
    return ordered_json::array({{{"game", "Terraria"}, {"name", name}, {"pct", minutes * 100 / 60},
                                 {"cur", minutes}, {"req", 60}, {"image", ""}}});
}

// Polls `done` every 50 ms until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so it is asked at least once even with a limit of
    // zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(RestingPanel, EndedPageAndItsProcessComeBackWithCardsAndLog) {
    TempFolder folder;
    Api api(testing::quiet_api_context(folder));
    ApiBridge bridge(api);
    EngineHarness harness;

    platform::WindowOptions options;
    options.title = "Lumbrake";
    options.html = page::html_content;
    // The window gets a plain pointer, so the bridge has to stay alive for as long as the page can
    // call it.
    options.bridge = &bridge;
    std::mutex timers_mutex;
    std::vector<std::function<void()>> timers;
    // The timer function only stores the task, so the test decides when the 60 seconds are over
    // and never really waits for them.
    auto panel = std::make_shared<RestingPanel>(
        harness.create_window(options),
        [&](double seconds, std::function<void()> task) {
            EXPECT_EQ(seconds, 60);
            std::lock_guard lock(timers_mutex);
            timers.push_back(std::move(task));
        },
        60, false);
    api.set_ui_window(panel);
    api.update_channel("chan_one", "Terraria");
    api.update_drops(card("Pickaxe", 12));
    for (int i = 1; i <= 3; ++i) api.add_log("line " + std::to_string(i));

    // LINES, LAST and CARD are placeholders. LAST lands inside a regular expression tied to the
    // end of the entry, so text in front of it is allowed, but special characters in it would act
    // as a pattern.
    const std::string page_shows_state =
        "(function () {"
        "  var log = document.getElementById('sys_logs');"
        "  var titles = Array.from(document.querySelectorAll('.drop-title')).map(function (t) { return t.textContent; });"
        "  return log.children.length === LINES && /LAST$/.test(log.lastElementChild.textContent) &&"
        "         titles.length === 1 && titles[0] === '[Terraria] CARD' &&"
        "         document.getElementById('current_channel_container').textContent.indexOf('chan_one') >= 0;"
        "})()";
    auto shows = [&](int lines, const std::string& last, const std::string& card_name) {
        std::string condition = page_shows_state;
        condition.replace(condition.find("LINES"), 5, std::to_string(lines));
        condition.replace(condition.find("LAST"), 4, last);
        condition.replace(condition.find("CARD"), 4, card_name);
        return EngineHarness::wait_until(*panel, condition);
    };

    harness.run([&] {
        ASSERT_TRUE(shows(3, "line 3", "Pickaxe"));
        // Counted only once the page has shown its state, so that its process is among them.
        const std::size_t with_page = testing::web_processes().size();

        panel->hide();
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(timers_mutex);
            // The tasks are taken out under the lock and run after it is released; a task that set
            // a new timer would otherwise lock the same mutex again.
            due.swap(timers);
        }
        // The list has collected since the panel was made, so one entry means that hiding set a
        // single timer and nothing earlier set one.
        ASSERT_EQ(due.size(), 1u);
        due.front()();
        EXPECT_TRUE(panel->resting());
        // The process ends some time after the page does, so the count is polled.
        EXPECT_TRUE(eventually([&] { return testing::web_processes().size() < with_page; }, 20s))
            << "the panel's engine process is still there";
        EXPECT_THROW(panel->run_script("1"), platform::WindowError);

        // News while there is no page: kept by the host, dropped for the page without a word.
        api.add_log("while hidden");
        api.update_drops(card("Shovel", 30));
        EXPECT_EQ(api.get_logs().size(), 4u);

        panel->show();
        EXPECT_FALSE(panel->resting());
        // The three early lines and the one added during the rest make 4, and Shovel has replaced
        // Pickaxe as the only card.
        EXPECT_TRUE(shows(4, "while hidden", "Shovel"));
        EXPECT_EQ(api.get_logs().size(), 4u) << "nothing is logged about the page's rest";
    });
}

}  // namespace
}  // namespace lumbrake
