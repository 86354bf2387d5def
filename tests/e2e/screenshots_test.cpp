// Screenshots of the running program for the README, taken only when LUMBRAKE_E2E_SCREENSHOTS names
// a folder (tests/e2e/take-screenshots sets it). Needs ImageMagick's `import` and an X display.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/log_lines.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::testing {
namespace {

using namespace lines;

// Grabs the screen's rectangle at (x, y) of the given size into `file`.
void grab(const std::filesystem::path& file, int x, int y, int width, int height) {
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) +
                                 "+" + std::to_string(y);
    const std::string command = "import -window root -crop " + geometry + " +repage '" + file.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(WholeProgramScreenshots, StatusTabLogTabAndWorkerWindow) {
    const char* folder = std::getenv("LUMBRAKE_E2E_SCREENSHOTS");
    if (folder == nullptr) GTEST_SKIP() << "LUMBRAKE_E2E_SCREENSHOTS is not set";
    const std::filesystem::path out(folder);
    std::filesystem::create_directories(out);

    TwitchStandin standin("two_campaigns");
    ProgramRun program(standin);
    auto& p = program;
    p.run(
        [&] {
            constexpr int PANEL_X = 40;
            constexpr int PANEL_Y = 40;
            ASSERT_TRUE(p.wait_for_log(NOT_SIGNED_IN, 30s));
            p.worker_window().load_url(standin.site_root() + "/login");
            ASSERT_TRUE(p.wait_for_log(switched("klei_dropper", "Don't Starve Together"), 40s));
            ASSERT_TRUE(p.wait_in_panel(
                "document.querySelectorAll('#drops_list .drop-item').length === 3 &&"
                " Array.from(document.querySelectorAll('#drops_list img')).every(i => i.complete && i.naturalWidth > 0)",
                15s));
            p.panel().move(PANEL_X, PANEL_Y);
            std::this_thread::sleep_for(1500ms);
            grab(out / "status.png", PANEL_X, PANEL_Y, 750, 600);

            // The worker window on the channel page, shown by the panel's switch once the drop is offered.
            ASSERT_TRUE(p.wait_for_log(WOKEN_AND_HIDDEN, 30s));
            p.in_panel("document.getElementById('browser_switch').click(), true");
            ASSERT_TRUE(standin.wait_for_path("/events/klei_dropper/drop-offered", 30s));
            std::this_thread::sleep_for(1000ms);
            grab(out / "worker.png", 100, 100, 1280, 720);
            p.in_panel("document.getElementById('browser_switch').click(), true");

            ASSERT_TRUE(p.wait_for_log(DROP_CLAIMED, 30s));
            p.in_panel("document.getElementById('btn-logs').click(), true");
            std::this_thread::sleep_for(1500ms);
            grab(out / "log.png", PANEL_X, PANEL_Y, 750, 600);
        },
        180s);
}

}  // namespace
}  // namespace lumbrake::testing
