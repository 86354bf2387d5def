// The worker window's way of staying out of sight: parked far outside every screen, out of the window
// manager's reach, with its live stream playing on; shown to the user as an ordinary window. Checked
// against the X server itself, and under a real window manager when the tests run in a desktop
// session (tests/desktop-session).
#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/engine_harness.h"
#include "tests/support/hls_live_stream.h"
#include "tests/support/loopback_server.h"
#include "tests/support/x11_window_watch.h"

namespace lumbrake::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string TITLE = "Parking Worker";

// A page that plays the live stream with sound, as a channel page does, and counts what happens to it.
// The engine treats a muted video differently from one with sound: a test mutes it, as the worker's
// in-page script does, once it plays.
const std::string STREAM_PAGE = R"(<!DOCTYPE html><html><body style="margin:0">
<video id="v" style="width:100%;height:100vh"></video>
<script src="/hls/hls.js"></script>
<script>
  var video = document.getElementById('v');
  window.pauses = 0;
  video.addEventListener('pause', function () { window.pauses++; });
  )" + HlsLiveStream::player_script("video") + R"(
</script></body></html>)";

// Whether the video is drawn: parked, it plays without being drawn, which costs far less.
const std::string VIDEO_DRAWN = "getComputedStyle(document.getElementById('v')).visibility === 'visible'";

const std::string REAL_VISIBILITY =
    "Object.getOwnPropertyDescriptor(Document.prototype, 'visibilityState').get.call(document)";

class StreamSite {
public:
    StreamSite() {
        server_.set_get_handler([this](const ReceivedRequest& request) {
            if (auto reply = stream_.answer(request.path)) return *reply;
            if (request.path == "/channel") return Reply{200, STREAM_PAGE, "text/html"};
            return Reply{404, "", "text/plain"};
        });
    }
    std::string url() const { return server_.base_url() + "/channel"; }

private:
    HlsLiveStream stream_;
    LoopbackServer server_;
};

platform::WindowOptions worker_options(const std::string& url) {
    platform::WindowOptions options;
    options.title = TITLE;
    options.url = url;
    options.width = 1280;
    options.height = 720;
    options.hidden = true;
    options.parks_when_hidden = true;
    options.muted = true;
    return options;
}

double current_time(platform::WebWindow& window) {
    const auto value = window.run_script("document.getElementById('v').currentTime");
    return value && value->is_number() ? value->get<double>() : -1;
}

// The video advances by at least `seconds` within `timeout`.
// Waits until the stream plays, then mutes the video as the worker's in-page script does.
bool plays_muted(platform::WebWindow& window) {
    if (!EngineHarness::wait_until(window, "document.getElementById('v').currentTime > 1", std::chrono::seconds(30))) {
        return false;
    }
    window.run_script("document.getElementById('v').muted = true");
    return true;
}

bool advances(platform::WebWindow& window, double seconds, std::chrono::milliseconds timeout) {
    const double from = current_time(window);
    return EngineHarness::wait_until(
        window, "document.getElementById('v').currentTime > " + std::to_string(from + seconds), timeout);
}

std::string all(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += "\n  " + line;
    return text;
}

TEST(Parking, AParkedWindowPlaysOnOutOfSightAndShowsAsAnOrdinaryWindow) {
    StreamSite site;
    X11WindowWatch watch(TITLE);
    ASSERT_TRUE(watch.watching()) << "no X display";
    watch.allow_showing(false);
    EngineHarness harness;
    auto window = harness.create_window(worker_options(site.url()));
    harness.run(
        [&] {
            // Made hidden, it starts parked: the page counts as shown and its stream plays.
            ASSERT_TRUE(EngineHarness::wait_until(*window, "document.getElementById('v').currentTime > 1", 30s))
                << "the stream does not play in the parked window: "
                << window->run_script("JSON.stringify({p: video.dataset.player, rs: video.readyState, ns: video.networkState, err: video.error && video.error.code, t: video.currentTime, paused: video.paused, hls: typeof Hls, mse: typeof MediaSource, ok: window.MediaSource && MediaSource.isTypeSupported('video/mp4; codecs=\"avc1.42E01E,mp4a.40.2\"'), vis: document.visibilityState, w: innerWidth})").value_or(json()).dump();
            EXPECT_EQ(window->run_script(REAL_VISIBILITY), json("visible"));
            EXPECT_EQ(window->run_script("[innerWidth, innerHeight]"), json::parse("[1280, 720]"))
                << "the parked page lost the layout of the full-size window";
            EXPECT_TRUE(advances(*window, 2, 10s));
            EXPECT_EQ(window->run_script(VIDEO_DRAWN), json(false));
            EXPECT_EQ(watch.seen().windows, 1) << watch.seen().geometry;

            // The wake routine's steps keep it parked.
            window->move(-10000, -10000);
            window->show();
            EXPECT_TRUE(advances(*window, 2, 10s));
            window->hide();

            // Shown to the user: an ordinary window on the screen, full size, and listed and focused
            // where a window manager runs.
            watch.allow_showing(true);
            window->move(100, 100);
            window->show();
            EXPECT_TRUE(watch.wait_for([](const X11WindowWatch::Seen& s) { return s.on_screen; }, 10s))
                << watch.seen().geometry;
            if (watch.has_window_manager()) {
                EXPECT_TRUE(watch.wait_for([](const X11WindowWatch::Seen& s) { return s.listed && s.focused; }, 10s))
                    << "the window manager does not list or focus the shown window";
            }
            EXPECT_EQ(window->run_script("[innerWidth, innerHeight]"), json::parse("[1280, 720]"));
            EXPECT_EQ(window->run_script(VIDEO_DRAWN), json(true)) << "the shown window's video is not drawn";
            EXPECT_TRUE(advances(*window, 1, 10s));

            // Hidden again: parked at once, and the stream never pauses.
            window->hide();
            EXPECT_TRUE(watch.wait_for(
                [](const X11WindowWatch::Seen& s) { return !s.on_screen && !s.listed && !s.focused; }, 10s))
                << watch.seen().geometry;
            watch.allow_showing(false);
            const auto pauses = window->run_script("window.pauses");
            EXPECT_TRUE(advances(*window, 4, 15s)) << "the stream stopped after the hide";
            EXPECT_EQ(window->run_script("window.pauses"), pauses) << "the engine paused the stream after the hide";
            EXPECT_EQ(window->run_script(REAL_VISIBILITY), json("visible"));
            // A video once drawn is drawn on; the next page's is not.
            EXPECT_EQ(window->run_script(VIDEO_DRAWN), json(true));
            window->run_script("window.oldPage = true");
            window->load_url(site.url());
            ASSERT_TRUE(EngineHarness::wait_until(
                *window, "!window.oldPage && document.getElementById('v').currentTime > 1", 30s));
            window->run_script("document.getElementById('v').muted = true");
            EXPECT_EQ(window->run_script(VIDEO_DRAWN), json(false));
            EXPECT_TRUE(advances(*window, 4, 15s)) << "the next page's stream does not play undrawn";
        },
        120s);
    EXPECT_TRUE(watch.breaches().empty()) << "the window showed while it was parked:" << all(watch.breaches());
}

TEST(Parking, AnOrdinaryWindowHidesAndIsPresentedAgain) {
    X11WindowWatch watch("Ordinary");
    ASSERT_TRUE(watch.watching());
    EngineHarness harness;
    platform::WindowOptions options;
    options.title = "Ordinary";
    options.html = "<p>panel</p>";
    options.width = 400;
    options.height = 300;
    auto window = harness.create_window(options);
    harness.run([&] {
        ASSERT_TRUE(watch.wait_for([](const X11WindowWatch::Seen& s) { return s.on_screen; }, 10s));
        window->hide();
        EXPECT_TRUE(watch.wait_for([](const X11WindowWatch::Seen& s) { return !s.on_screen && !s.listed; }, 10s))
            << watch.seen().geometry;
        EXPECT_TRUE(EngineHarness::wait_until(*window, "document.visibilityState === 'hidden'"));
        window->show();
        EXPECT_TRUE(watch.wait_for([](const X11WindowWatch::Seen& s) { return s.on_screen; }, 10s));
        if (watch.has_window_manager()) {
            EXPECT_TRUE(watch.wait_for([](const X11WindowWatch::Seen& s) { return s.listed && s.focused; }, 10s))
                << "the window was shown but not presented";
        }
        EXPECT_TRUE(EngineHarness::wait_until(*window, "document.visibilityState === 'visible'"));
    });
}

// On a Wayland display (no X) a window cannot be kept outside every screen: parking unmaps it. The
// engine pauses a muted video when its page is hidden; the toolkit plays it again.
TEST(Parking, WhereWindowsCannotBePlacedTheStreamOfAHiddenWindowPlaysAgain) {
    const char* backend = std::getenv("GDK_BACKEND");
    if (backend == nullptr || std::string(backend) != "wayland" || std::getenv("WAYLAND_DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs a Wayland session with GDK_BACKEND=wayland (tests/desktop-session wayland)";
    }
    StreamSite site;
    EngineHarness harness;
    auto window = harness.create_window(worker_options(site.url()));
    harness.run(
        [&] {
            // Made hidden it is unmapped; a show outside every screen leaves it so.
            window->move(-10000, -10000);
            window->show();
            ASSERT_TRUE(plays_muted(*window));
            EXPECT_EQ(window->run_script(REAL_VISIBILITY), json("hidden"));
            // Shown to the user, then hidden: the stream goes on after the engine's pause.
            window->move(100, 100);
            window->show();
            EXPECT_TRUE(EngineHarness::wait_until(*window, REAL_VISIBILITY + " === 'visible'"));
            EXPECT_TRUE(advances(*window, 1, 10s));
            window->hide();
            EXPECT_TRUE(EngineHarness::wait_until(*window, REAL_VISIBILITY + " === 'hidden'"));
            std::this_thread::sleep_for(3s);  // past the engine's pause and the replays after it
            EXPECT_TRUE(advances(*window, 2, 10s)) << "the stream of the hidden window stays paused";
            EXPECT_EQ(window->run_script("document.getElementById('v').paused"), json(false));
        },
        120s);
}

}  // namespace
}  // namespace lumbrake::testing
