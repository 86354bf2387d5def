// One window of the toolkit playing the stand-in's live stream in a channel page, in one of the
// states the worker window can be in while nobody looks at it, or shown; the driver reads the CPU time
// of its processes meanwhile.
//
//   lumbrake_bench_stream_window <state> <page address> <home folder>
//
// state  parked    made hidden with parks_when_hidden, as the worker window is: kept on show, small,
//                  outside every screen
//        unmapped  made hidden, never shown (the engine keeps such a page's media playing)
//        shown     on the screen at (100, 100), 1280x720, as when the user looks at it
// The window is muted in the engine, as the worker's is. It says "ready" with the stream's progress
// once the stream plays, and on "quit" says "playback" with it again, then ends.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "bench/child_channel.h"
#include "bench/window_polling.h"
#include "platform/gtk/gtk_toolkit.h"

namespace lumbrake::bench {
namespace {

using namespace std::chrono_literals;

const char* const PROGRESS =
    "(function () { var p = window.lumbrakePlayback; if (!p || p.started === null) return null;"
    " return {advanced: p.advanced / 1000, playing: (performance.now() - p.started) / 1000, pauses: p.pauses}; })()";

int run(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: " << argv[0] << " parked|unmapped|shown <page address> <home>\n";
        return 2;
    }
    const std::string state = argv[1];
    platform::gtk::GtkToolkit toolkit(std::filesystem::path(argv[3]) / "webview");
    platform::WindowOptions options;
    options.title = "Bench Stream";
    options.url = argv[2];
    options.width = 1280;
    options.height = 720;
    options.muted = true;
    options.hidden = state != "shown";
    options.parks_when_hidden = state == "parked";
    auto window = toolkit.create_window(options);
    if (state == "shown") window->move(100, 100);

    std::thread([window] {
        const auto ready = poll(*window, PROGRESS, 200ms, 60s);
        send_to_driver(ready ? nlohmann::json{{"ready", *ready}} : nlohmann::json{{"error", "the stream did not play"}});
        while (auto order = next_order()) {
            if (*order == "quit") break;
        }
        const auto end = script_in(*window, PROGRESS);
        send_to_driver({{"playback", end ? *end : nlohmann::json()}});
        try {
            window->destroy();
        } catch (const platform::WindowError&) {
        }
    }).detach();
    toolkit.run({});
    return 0;
}

}  // namespace
}  // namespace lumbrake::bench

int main(int argc, char** argv) {
    int status = 1;
    try {
        status = lumbrake::bench::run(argc, argv);
    } catch (const std::exception& error) {
        lumbrake::bench::send_to_driver({{"error", std::string("the program failed: ") + error.what()}});
    }
    std::cout.flush();
    std::_Exit(status);
}
