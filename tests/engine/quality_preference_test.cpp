// The worker window's start script in the real engine: it runs before a page's own scripts, and stores
// the lowest quality only on the site's own origin.
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/worker/page/quality_preference.h"
#include "tests/support/engine_harness.h"
#include "tests/support/loopback_server.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using testing::EngineHarness;
using testing::LoopbackServer;
using testing::Reply;

// The page notes, from its first script, what the player would read.
const std::string PAGE = "<!DOCTYPE html><html><head><script>"
                         "window.seenQuality = localStorage.getItem('video-quality');"
                         "</script></head><body>channel</body></html>";

TEST(QualityPreference, TheSitesPagesReadTheLowestQualityFromTheirFirstScriptOtherOriginsAreLeftAlone) {
    LoopbackServer server;
    server.set_get_handler([](const auto&) { return Reply(200, PAGE, "text/html"); });
    const std::string site = server.base_url();
    // The same server under another name is another origin.
    const std::string elsewhere = "http://localhost:" + std::to_string(server.port());

    EngineHarness harness;
    platform::WindowOptions options;
    options.title = "worker";
    options.url = site + "/somechannel";
    options.start_script = lowest_quality_script(site);
    auto window = harness.create_window(options);
    harness.run([&] {
        ASSERT_TRUE(EngineHarness::wait_until(*window, "window.seenQuality !== undefined"));
        EXPECT_EQ(window->run_script("window.seenQuality"), json(R"({"default":"160p30"})"));
        EXPECT_EQ(window->run_script("JSON.parse(window.seenQuality).default"), json("160p30"));

        window->load_url(elsewhere + "/somechannel");
        ASSERT_TRUE(EngineHarness::wait_until(
            *window, "location.hostname === 'localhost' && window.seenQuality !== undefined"));
        EXPECT_EQ(window->run_script("window.seenQuality === null"), json(true));
    });
}

}  // namespace
}  // namespace lumbrake
