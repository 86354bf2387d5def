// The floor of every benchmark: a bare web-view window of the same toolkit, without a bridge, holding
// an empty page. Nothing of the program runs.
//
//   lumbrake_bench_floor <mode> <home folder> [--hidden | --beside]
//
// mode  start  report when the empty page's load ended (as the engine recorded it), end
//       idle   report that it runs, then run until the driver says "quit"
//       page   when the driver says "go": host-to-page-to-host script round trips timed in the host,
//              then a burst of scripts that each add one log line to the page, timed until the page
//              shows the last one; end on "quit"
//
// --hidden  the window is made hidden; --beside  it is shown to the right of where the panel opens, so
//           that both are on show at once
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_channel.h"
#include "bench/page_scripts.h"
#include "bench/window_polling.h"
#include "platform/gtk/gtk_toolkit.h"

namespace lumbrake::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int ROUND_TRIPS = 1000;
constexpr int NOTICES = 1000;

const std::string EMPTY_PAGE =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title></title></head><body></body></html>";

// The empty page's load; the engine recorded its time, so it is read only after a while, when the
// reading can no longer disturb it.
nlohmann::json page_loaded(platform::WebWindow& window, double entered) {
    std::this_thread::sleep_for(1500ms);
    const auto loaded = poll(window, scripts::PAGE_LOADED, 50ms, 30s);
    if (!loaded) return {{"error", "the empty page did not load within 30 s"}};
    return {{"entered", entered}, {"dom_ready", (*loaded)["dom_ready"]}, {"load", (*loaded)["load"]}};
}

nlohmann::json round_trips(platform::WebWindow& window) {
    std::vector<double> times;
    times.reserve(ROUND_TRIPS);
    const double started = epoch_ms();
    for (int i = 0; i < ROUND_TRIPS; ++i) {
        const auto begin = Clock::now();
        if (!script_in(window, "0")) return {{"error", "a script could not run"}};
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    return {{"times", times}, {"started", started}, {"ended", epoch_ms()}};
}

std::string clock_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

// The same page work as the panel's log view: a view like the panel's and the same appendLog, called
// with one line per script, as the program calls it.
const std::string LOG_VIEW = R"JS((function () {
  var view = document.createElement('div');
  view.id = 'sys_logs';
  view.style.cssText = 'height: 480px; overflow-y: auto; font: 13px monospace; white-space: pre-wrap;';
  document.body.appendChild(view);
  window.appendLog = function (text) {
    var line = document.createElement('div');
    line.className = 'log-line';
    line.textContent = String(text);
    view.appendChild(line);
    view.scrollTop = view.scrollHeight;
  };
  return true;
})())JS";

nlohmann::json notices(platform::WebWindow& window) {
    script_in(window, LOG_VIEW);
    const std::string first = "bench notice 1/" + std::to_string(NOTICES);
    const std::string last = "bench notice " + std::to_string(NOTICES) + "/" + std::to_string(NOTICES);
    const auto watching = script_in(window, scripts::watch_log("sys_logs", first, last));
    if (!watching || *watching != true) return {{"error", "the log view could not be made"}};

    const double started = epoch_ms();
    for (int i = 1; i <= NOTICES; ++i) {
        std::string line = "[";  // the program's line form: "[" time "] " text
        line += clock_text();
        line += "] bench notice " + std::to_string(i) + "/" + std::to_string(NOTICES);
        script_in(window, "appendLog(" + scripts::literal(line) + ");");
    }
    const double calls_returned = epoch_ms();
    const auto seen = poll(window, scripts::LOG_SEEN, 20ms, 120s);
    if (!seen) return {{"error", "the page did not show the last line within 120 s"}};
    const auto shown = script_in(window, scripts::count_lines("sys_logs", "bench notice "));
    return {{"started", started},
            {"calls_returned", calls_returned},
            {"first", (*seen)["first"]},
            {"last", (*seen)["last"]},
            {"frame", (*seen)["frame"]},
            {"lines_shown", shown ? *shown : nlohmann::json()}};
}

bool wait_for_order(const std::string& wanted) {
    while (auto order = next_order()) {
        if (*order == wanted) return true;
        if (*order == "quit") return false;
    }
    return false;
}

void control(const std::string& mode, platform::WebWindow& window, double entered) {
    if (mode == "start") {
        send_to_driver({{"start", page_loaded(window, entered)}});
    } else if (mode == "idle") {
        send_to_driver({{"ready", true}});
        wait_for_order("quit");
    } else if (mode == "page") {
        const auto loaded = page_loaded(window, entered);
        send_to_driver({{"page_ready", !loaded.contains("error")}});
        if (!wait_for_order("go")) return;
        send_to_driver({{"trips", round_trips(window)}});
        send_to_driver({{"notices", notices(window)}});
        wait_for_order("quit");
    } else {
        send_to_driver({{"error", "unknown mode " + mode}});
    }
}

int run_floor(int argc, char** argv, double entered) {
    if (argc < 3) {
        std::cerr << "usage: " << argv[0] << " start|idle|page <home> [--hidden | --beside]\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path home = argv[2];
    const std::string placement = argc > 3 ? argv[3] : "";
    const bool hidden = placement == "--hidden";

    platform::gtk::GtkToolkit toolkit(home / "webview");
    platform::WindowOptions options;
    options.title = "Floor";
    options.html = EMPTY_PAGE;
    options.width = 750;
    options.height = 600;
    options.resizable = false;
    options.background_color = "#1e1e1e";
    options.hidden = hidden;
    std::shared_ptr<platform::WebWindow> window = toolkit.create_window(options);
    if (placement == "--beside") window->move(800, 0);

    std::thread([mode, window, entered] {
        try {
            control(mode, *window, entered);
        } catch (const std::exception& error) {
            send_to_driver({{"error", std::string("controller: ") + error.what()}});
        }
        try {
            window->destroy();
        } catch (const platform::WindowError&) {
            // already gone
        }
    }).detach();

    toolkit.run({});
    return 0;
}

}  // namespace
}  // namespace lumbrake::bench

int main(int argc, char** argv) {
    const double entered = lumbrake::bench::epoch_ms();
    int status = 1;
    try {
        status = lumbrake::bench::run_floor(argc, argv, entered);
    } catch (const std::exception& error) {
        lumbrake::bench::send_to_driver({{"error", std::string("the floor failed: ") + error.what()}});
    }
    std::cout.flush();
    std::_Exit(status);
}
