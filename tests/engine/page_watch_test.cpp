// The worker page's watch in the real engine: it learns the identity that the site's page sends with
// its own GraphQL requests, for the site's pages only, and tells how long the page has not played.
#include <string>
#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/worker/page/page_watch.h"
#include "tests/support/engine_harness.h"
#include "tests/support/loopback_server.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using testing::EngineHarness;
using testing::LoopbackServer;
using testing::Reply;

// A page of the site that talks to the GraphQL endpoint as the site's own scripts do: with fetch,
// then with XMLHttpRequest (a newer token), then once more without a token and with a new device id;
// besides, once to its own origin and once to the endpoint's origin for a token (neither is the
// endpoint).
std::string site_page(const std::string& gql_url) {
    return "<!DOCTYPE html><html><head><script>\n"
           "var GQL = " + json(gql_url).dump() + ";\n"
           "function send() {\n"
           "  fetch(GQL, {method: 'POST', body: '[]', headers: {'Client-Id': 'abcdefghijklmnopqrstuvwxyz0123',\n"
           "    'Client-Integrity': 'v4.public.first', 'X-Device-Id': 'device-1', 'Client-Session-Id': 'session-1',\n"
           "    'Client-Version': 'version-1', 'Authorization': 'OAuth page-token', 'Content-Type': 'text/plain'}})\n"
           "    .catch(function () {});\n"
           "  fetch('/gql', {method: 'POST', headers: {'Client-Integrity': 'the-site-not-the-endpoint'}}).catch(function () {});\n"
           "  fetch(GQL.replace('/gql', '/integrity'), {method: 'POST', headers: {'X-Device-Id': 'device-1'}})\n"
           "    .catch(function () {});\n"
           "  var xhr = new XMLHttpRequest();\n"
           "  xhr.open('POST', GQL);\n"
           "  xhr.setRequestHeader('Client-Id', 'abcdefghijklmnopqrstuvwxyz0123');\n"
           "  xhr.setRequestHeader('Client-Integrity', 'v4.public.second');\n"
           "  xhr.setRequestHeader('X-Device-Id', 'device-1');\n"
           "  xhr.send('[]');\n"
           "  fetch(GQL, {method: 'POST', body: '[]', headers: {'X-Device-Id': 'device-2'}}).catch(function () {});\n"
           "  window.sent = true;\n"
           "}\n"
           "</script></head><body onload='send()'>channel</body></html>";
}

// The identity is the newest value of each header the page sent; the program's own requests, made in
// a script world of its own, are never taken for the page's.
TEST(PageWatch, LearnsTheIdentityFromTheSitesOwnRequestsOnTheSitesPagesOnly) {
    LoopbackServer server;
    // The endpoint is another origin than the site, as gql.twitch.tv is to www.twitch.tv.
    const std::string other_name = "http://localhost:" + std::to_string(server.port());
    const Endpoints endpoints{other_name + "/gql", server.base_url()};
    server.set_get_handler([&](const auto&) { return Reply(200, site_page(endpoints.gql_url), "text/html"); });

    EngineHarness harness;
    platform::WindowOptions options;
    options.title = "worker";
    options.url = endpoints.site_root + "/some_channel";
    options.start_script = page_watch_start_script(endpoints);
    auto window = harness.create_window(options);
    harness.run([&] {
        ASSERT_TRUE(EngineHarness::wait_until(*window, "window.sent === true"));
        const auto state = read_page_state(*window, endpoints);
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->path, "/some_channel");
        EXPECT_EQ(state->requests, 3) << "three requests to the endpoint; the other two are not to it";
        ASSERT_TRUE(state->identity.has_value());
        const PageIdentity& identity = *state->identity;
        EXPECT_EQ(window->run_script("navigator.userAgent"), json(identity.user_agent));
        // The newest value of each header, without the sign-in and the body's type: the last request's
        // lack of an integrity token loses none.
        const HttpHeaders expected = {{"Client-Id", "abcdefghijklmnopqrstuvwxyz0123"},
                                      {"Client-Integrity", "v4.public.second"},
                                      {"Client-Session-Id", "session-1"},
                                      {"Client-Version", "version-1"},
                                      {"X-Device-Id", "device-2"}};
        auto lowered = [](HttpHeaders headers) {
            for (auto& header : headers)
                for (auto& c : header.first) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::sort(headers.begin(), headers.end());
            return headers;
        };
        EXPECT_EQ(lowered(identity.headers), lowered(expected));

        // A request of the program's own from its script world is not seen by the page's wrappers
        // (they note a request when it is made, whatever its answer).
        EXPECT_EQ(window->run_isolated_async_script(
                      "await fetch(" + json(endpoints.gql_url).dump() +
                      ", {method: 'POST', body: '[]', headers: {'Client-Integrity': 'ours', 'X-Device-Id': 'ours'}})"
                      ".catch(function () {});\n"
                      "return typeof window[Symbol.for('lumbrake.pageWatch')];"),
                  json("undefined"))
            << "the program's world sees nothing of the page's scripts";
        const auto after = read_page_state(*window, endpoints);
        ASSERT_TRUE(after.has_value() && after->identity.has_value());
        EXPECT_EQ(after->requests, 3);
        EXPECT_EQ(lowered(after->identity->headers), lowered(expected));
        // A page without a video has not played since its load.
        EXPECT_GE(state->stopped_seconds, 0);

        // The same page from another origin is none of the site's: no watch, nothing learnt.
        window->load_url(other_name + "/some_channel");
        ASSERT_TRUE(EngineHarness::wait_until(*window, "location.hostname === 'localhost' && window.sent === true"));
        EXPECT_FALSE(read_page_state(*window, endpoints).has_value());
        EXPECT_EQ(window->run_script("typeof window[Symbol.for('lumbrake.pageWatch')]"), json("undefined"));
    });
}

// How far the page's video has advanced since the load: the steps of its playback add up; a jump (a
// seek, a new stream) does not.
TEST(PageWatch, CountsHowFarTheVideoAdvancedLeavingJumpsOut) {
    LoopbackServer server;
    const Endpoints endpoints{server.base_url() + "/gql", server.base_url()};
    // The video's time is the page's own: it moves one second a second until the page jumps it.
    server.set_get_handler([&](const auto&) {
        return Reply(200,
                     "<!DOCTYPE html><html><body><video></video><script>\n"
                     "var video = document.querySelector('video');\n"
                     "var t = 0, jumped = 0;\n"
                     "Object.defineProperty(video, 'currentTime', {get: function () { return t + jumped; }});\n"
                     "setInterval(function () { if (!window.paused) t += 0.25; }, 250);\n"
                     "</script></body></html>",
                     "text/html");
    });
    EngineHarness harness;
    platform::WindowOptions options;
    options.title = "worker";
    options.url = endpoints.site_root + "/some_channel";
    options.start_script = page_watch_start_script(endpoints);
    auto window = harness.create_window(options);
    harness.run([&] {
        ASSERT_TRUE(EngineHarness::wait_until(*window, "typeof t === 'number' && t >= 4"));
        window->run_script("jumped = 600; null");
        ASSERT_TRUE(EngineHarness::wait_until(*window, "t >= 7"));
        window->run_script("window.paused = true; null");
        ASSERT_TRUE(EngineHarness::wait_until(*window, "(function () { var s = window[Symbol.for('lumbrake.pageWatch')]();"
                                                       " return s.stoppedSeconds > 2; })()"));
        const auto state = read_page_state(*window, endpoints);
        ASSERT_TRUE(state.has_value());
        const double played = window->run_script("t").value_or(json(0)).get<double>();
        // Read once a second: what the video played up to the watch's latest look, the jump left out.
        EXPECT_GT(state->advanced_seconds, played - 3.5);
        EXPECT_LE(state->advanced_seconds, played + 0.01);
    });
}

}  // namespace
}  // namespace lumbrake
