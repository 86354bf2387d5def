// The whole program as the benchmarks run it: composed as the installed program composes it (the GTK
// toolkit, the tray, libcurl, the system clock, desktop notifications), except that its folders are the
// benchmark's and its Twitch is the driver's stand-in. The toolkit it is handed notes when the
// page's bridge calls are answered; a controller thread takes the measurements and ends the run.
//
//   lumbrake_bench_program <mode> <gql url> <site root> <home folder> [program arguments...]
//
// mode  signin  load the stand-in's sign-in page in the worker window, wait for the cookie, end
//       signin-as  (the first program argument is a user's login) as signin, with the sign-in page
//               asked to sign in as that user of the stand-in (/login?as=<login>)
//       start   report when the page's first get_initial_state answer is shown, end
//       idle    report that it runs, then run until the driver says "quit"
//       page    when the driver says "go": round trips of get_initial_state timed in the page, then a
//               burst of add_log calls timed until the page shows the last one; end on "quit"
//       stream  started signed out: sign in through the stand-in's sign-in page as a user would, then
//               move the worker from game to game by the panel's game choice, once a minute, until the
//               driver says "quit"; each switch is reported
//       earning started signed out: sign in as stream does, then let the worker choose its channels
//               alone; each change of channel is reported, until the driver says "quit"
//       soak    (the first program argument is the worker's time scale, see scaled_clock.h) report when
//               the panel shows its state, then follow the driver's orders until "quit": "mark panel" /
//               "mark worker" (keep that window's page busy for a moment, so that the driver can tell
//               its process by its CPU time), "count" (the log lines so far)
//       rest    (started with --startup) report that it runs and whether the worker plays, then follow
//               the driver's orders until "quit": "resting" (whether the hidden panel has ended its page),
//               "open" (as the tray's open item; answers how long the page took to show its first
//               state: the game chips and every log line the host holds)
//       rest-idle  (started with --startup, target games with nothing to earn) report when the worker rests
//               (its log line said so and the hidden panel has ended its page), then stay quiet until an
//               order: "games <text>" (as the panel's game choice; answers when it was saved, then again
//               when the worker is on a channel), "quit"
//       shown   report when the panel shows its state, then follow the driver's orders until "quit":
//               "tab status" / "tab logs" (the tab buttons' action), "close" (as the close button),
//               "open" (as the tray's open item)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_channel.h"
#include "bench/observed_toolkit.h"
#include "bench/page_scripts.h"
#include "bench/scaled_clock.h"
#include "bench/window_polling.h"
#include "app/compose.h"
#include "app/gui.h"
#include "model/shell/resting_panel.h"
#include "platform/folders.h"
#include "platform/gtk/gtk_toolkit.h"

namespace lumbrake::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int ROUND_TRIPS = 1000;
constexpr int NOTICES = 1000;

// What happened so far, shared by the bridge hooks, the program's thread starter and the controller.
struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    int threads_started = 0;
    bool answered = false;       // the first get_initial_state has returned its result
    double answer_at = 0;        // ... at this wall-clock time
    double watch_cost_ms = -1;   // time spent putting the chip watcher into the page, inside that call

    template <typename Condition>
    bool wait(Condition condition, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, condition);
    }
};

struct Run {
    std::string mode;
    std::string site_root;
    std::string login;  // signin-as: the user signed in
    double entered_ms = 0;
    double gui_called_ms = 0;
    Component* component = nullptr;
    ObservedToolkit* toolkit = nullptr;
    Progress* progress = nullptr;
};

// Stops every account's worker and destroys every window (the panel, the first worker window and the
// other accounts' ones), so that the event loop and the entry operation return.
void end_program(const Run& run) {
    std::vector<std::shared_ptr<platform::WebWindow>> windows{run.component->ui_window, run.component->worker_window};
    if (const auto& api = run.component->api_object) {
        api->stop_workers();
        for (auto& window : api->worker_windows()) {
            if (window != run.component->worker_window) windows.push_back(std::move(window));
        }
    }
    for (const auto& window : windows) {
        if (window == nullptr) continue;
        try {
            window->destroy();
        } catch (const platform::WindowError&) {
            // already gone
        }
    }
}

void wait_for_quit_order() {
    while (auto order = next_order()) {
        if (*order == "quit") return;
    }
}

bool wait_for_order(const std::string& wanted) {
    while (auto order = next_order()) {
        if (*order == wanted) return true;
        if (*order == "quit") return false;
    }
    return false;
}

// Waits until the page's first get_initial_state answer is in the page; the chip figures, or an error.
nlohmann::json first_answer_shown(const Run& run) {
    if (!run.progress->wait([&] { return run.progress->answered; }, 60s)) {
        return {{"error", "the page did not call get_initial_state within 60 s"}};
    }
    auto seen = poll(*run.component->ui_window, scripts::CHIPS_SEEN, 20ms, 15s);
    if (!seen) return {{"error", "the page did not show the game chips within 15 s of the answer"}};
    // The frame after the chips: wait for it briefly as well.
    if ((*seen)["frame"].is_null()) {
        const auto deadline = Clock::now() + 2s;
        while ((*seen)["frame"].is_null() && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            if (auto again = script_in(*run.component->ui_window, scripts::CHIPS_SEEN); again && !again->is_null()) {
                seen = again;
            }
        }
    }
    std::lock_guard lock(run.progress->mutex);
    return {{"entered", run.entered_ms},
            {"gui_called", run.gui_called_ms},
            {"answer", run.progress->answer_at},
            {"watch_cost_ms", run.progress->watch_cost_ms},
            {"chips", (*seen)["chips"]},
            {"frame", (*seen)["frame"]},
            {"dom_ready", (*seen)["dom_ready"]},
            {"load", (*seen)["load"]},
            {"chip_count", (*seen)["chip_count"]}};
}

void sign_in(const Run& run) {
    auto& worker = *run.component->worker_window;
    worker.load_url(run.site_root + (run.login.empty() ? "/login" : "/login?as=" + run.login));
    const auto cookie = poll(worker,
                             "(function () { return document.cookie.indexOf('auth-token=') >= 0 ? true : null; })()",
                             200ms, 30s);
    // The network process keeps the cookie in its database; give it a moment before the end.
    std::this_thread::sleep_for(2s);
    send_to_driver({{"signed_in", cookie.has_value()}});
}

nlohmann::json round_trips(const Run& run) {
    auto& panel = *run.component->ui_window;
    if (!script_in(panel, scripts::round_trips(ROUND_TRIPS))) return {{"error", "the round trips did not start"}};
    const auto done = poll(panel, scripts::TRIPS_DONE, 200ms, 120s);
    if (!done) return {{"error", "the round trips did not end within 120 s"}};
    return *done;
}

nlohmann::json notices(const Run& run) {
    auto& panel = *run.component->ui_window;
    Api& api = *run.component->api_object;
    const std::string first = "bench notice 1/" + std::to_string(NOTICES);
    const std::string last = "bench notice " + std::to_string(NOTICES) + "/" + std::to_string(NOTICES);
    // The log view is on show, as when the user looks at it.
    script_in(panel, "switchTab('logs'); true");
    const auto watching = script_in(panel, scripts::watch_log("sys_logs", first, last));
    if (!watching || *watching != true) return {{"error", "the log view was not found"}};

    const double started = epoch_ms();
    for (int i = 1; i <= NOTICES; ++i) {
        api.add_log("bench notice " + std::to_string(i) + "/" + std::to_string(NOTICES));
    }
    const double calls_returned = epoch_ms();
    const auto seen = poll(panel, scripts::LOG_SEEN, 20ms, 120s);
    if (!seen) return {{"error", "the page did not show the last line within 120 s"}};
    const auto shown = script_in(panel, scripts::count_lines("sys_logs", "bench notice "));
    return {{"started", started},
            {"calls_returned", calls_returned},
            {"first", (*seen)["first"]},
            {"last", (*seen)["last"]},
            {"frame", (*seen)["frame"]},
            {"lines_shown", shown ? *shown : nlohmann::json()}};
}

// A user who signs in and then changes the game choice once a minute: each change sends the worker to
// the other game's channel, with its wake routine.
void stream(const Run& run) {
    Api& api = *run.component->api_object;
    auto& worker = *run.component->worker_window;
    const auto shown_for_sign_in = [&] { return api.browser_thread().is_visible() ? nlohmann::json(true) : nlohmann::json(); };
    const auto deadline = Clock::now() + 60s;
    while (shown_for_sign_in().is_null() && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
    worker.load_url(run.site_root + "/login");
    const auto channel = [&] { return api.browser_thread().current_channel().value_or(""); };
    const auto wait_for_channel = [&](const std::string& other_than, std::chrono::seconds timeout) {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            const auto now = channel();
            if (!now.empty() && now != other_than) return now;
            std::this_thread::sleep_for(100ms);
        }
        return std::string();
    };
    std::string current = wait_for_channel("", 120s);
    send_to_driver({{"signed_in", !api.browser_thread().is_visible()}, {"channel", current}});
    const std::vector<std::string> choices{"Hearthstone", "Don't Starve Together"};
    for (std::size_t turn = 0;; ++turn) {
        if (order_waiting(60s)) return;  // "quit"
        api.save_games(choices[turn % choices.size()]);
        current = wait_for_channel(current, 60s);
        send_to_driver({{"switched", current}});
    }
}

// A user who signs in and leaves the worker alone: each channel it goes to is reported.
void earning(const Run& run) {
    Api& api = *run.component->api_object;
    auto& worker = *run.component->worker_window;
    const auto deadline = Clock::now() + 60s;
    while (!api.browser_thread().is_visible() && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
    worker.load_url(run.site_root + "/login");
    const auto channel = [&] { return api.browser_thread().current_channel().value_or(""); };
    std::string current;
    bool signed_in_told = false;
    while (!order_waiting(500ms)) {
        const std::string now = channel();
        if (now.empty() || now == current) continue;
        current = now;
        if (!signed_in_told) {
            send_to_driver({{"signed_in", !api.browser_thread().is_visible()}, {"channel", current}});
            signed_in_told = true;
        } else {
            send_to_driver({{"switched", current}});
        }
    }
}

// The panel's state is in the page once its game chips are.
bool panel_filled(const Run& run) {
    return poll(*run.component->ui_window,
                "document.querySelectorAll('#games_checkboxes input').length >= 2 ? true : null", 100ms, 60s)
        .has_value();
}

// Follows the driver's orders on the shown panel until "quit", answering each.
void follow_panel_orders(const Run& run) {
    auto& panel = *run.component->ui_window;
    while (auto order = next_order()) {
        if (*order == "quit") return;
        if (order->rfind("tab ", 0) == 0) {
            const std::string name = order->substr(4);
            const auto active = script_in(panel, "switchTab(" + scripts::literal(name) + "); document.getElementById(" +
                                                     scripts::literal("sec-" + name) + ").classList.contains('active')");
            send_to_driver({{"tab", name}, {"ok", active && *active == true}});
        } else if (*order == "close") {
            on_closing(panel);
            const auto hidden = poll(panel, "document.visibilityState === 'hidden' ? true : null", 100ms, 10s);
            send_to_driver({{"closed", hidden.has_value()}});
        } else if (*order == "open") {
            panel.show();
            const auto visible = poll(panel, "document.visibilityState === 'visible' ? true : null", 100ms, 10s);
            send_to_driver({{"opened", visible.has_value()}});
        } else {
            send_to_driver({{"error", "unknown order " + *order}});
        }
    }
}

// A page that computes for this long lets the driver see which process runs it.
// The hidden panel's orders: whether its page is ended, and how long it takes to come back when shown.
void follow_rest_orders(const Run& run) {
    auto& panel = *run.component->ui_window;
    auto* resting = dynamic_cast<RestingPanel*>(&panel);
    Api& api = *run.component->api_object;
    while (auto order = next_order()) {
        if (*order == "quit") return;
        if (*order == "resting") {
            send_to_driver({{"resting", resting != nullptr && resting->resting()}});
        } else if (*order == "open") {
            const std::size_t lines = api.get_logs().size();
            const double begin = epoch_ms();
            panel.show();
            const auto filled = poll(panel,
                                     "(document.querySelectorAll('#games_checkboxes input').length >= 2 &&"
                                     " document.getElementById('sys_logs').children.length >= " +
                                         std::to_string(lines) + ") ? true : null",
                                     10ms, 30s);
            send_to_driver({{"opened", filled.has_value()}, {"first_state_ms", epoch_ms() - begin},
                            {"log_lines", lines}});
        } else {
            send_to_driver({{"error", "unknown order " + *order}});
        }
    }
}

// The worker's line when it leaves its channel and ends its page because nothing can be earned.
const std::string IDLE_LINE_START = "💤 目前沒有可賺的掉寶";

// Waits until the worker rests with nothing to earn (its log line) and the hidden panel has ended its
// page; polled on the host's own state, nothing asked of either page.
nlohmann::json rested(const Run& run, std::chrono::seconds timeout) {
    auto* panel = dynamic_cast<RestingPanel*>(run.component->ui_window.get());
    Api& api = *run.component->api_object;
    double idle_line_ms = -1, panel_ended_ms = -1;
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && (idle_line_ms < 0 || panel_ended_ms < 0)) {
        if (idle_line_ms < 0) {
            for (const auto& line : api.get_logs()) {
                if (line.find(IDLE_LINE_START) != std::string::npos) idle_line_ms = epoch_ms();
            }
        }
        if (panel_ended_ms < 0 && panel != nullptr && panel->resting()) panel_ended_ms = epoch_ms();
        std::this_thread::sleep_for(250ms);
    }
    return {{"rested", idle_line_ms >= 0 && panel_ended_ms >= 0}, {"idle_line_ms", idle_line_ms},
            {"panel_ended_ms", panel_ended_ms}, {"log_lines", api.get_logs().size()}};
}

// The resting program's orders: quiet (blocked on the pipe) until the driver gives the target games
// that have something to earn; then the time they were saved and the first channel the worker is on.
void follow_rest_idle_orders(const Run& run) {
    Api& api = *run.component->api_object;
    while (auto order = next_order()) {
        if (*order == "quit") return;
        if (order->rfind("games ", 0) == 0) {
            api.save_games(order->substr(6));
            send_to_driver({{"games_saved", epoch_ms()}});
            std::string channel;
            const auto deadline = Clock::now() + 120s;
            while (channel.empty() && Clock::now() < deadline) {
                channel = api.browser_thread().current_channel().value_or("");
                if (channel.empty()) std::this_thread::sleep_for(50ms);
            }
            send_to_driver({{"channel", channel}, {"channel_ms", epoch_ms()}});
            // The worker's log so far goes to the program's log file, for the reader of the figures.
            for (const auto& line : api.get_logs()) std::cerr << "log: " << line << "\n";
            std::cerr.flush();
        } else {
            send_to_driver({{"error", "unknown order " + *order}});
        }
    }
}

const std::string BUSY_PAGE =
    "(function () { var end = performance.now() + 1500; var n = 0; while (performance.now() < end) n++; return n > 0; })()";

void follow_soak_orders(const Run& run) {
    while (auto order = next_order()) {
        if (*order == "quit") return;
        if (*order == "mark panel" || *order == "mark worker") {
            const bool panel = *order == "mark panel";
            auto& window = panel ? *run.component->ui_window : *run.component->worker_window;
            const auto busy = script_in(window, BUSY_PAGE);
            send_to_driver({{"marked", panel ? "panel" : "worker"}, {"ok", busy && *busy == true}});
        } else if (*order == "count") {
            const auto shown = script_in(*run.component->ui_window, "document.getElementById('sys_logs').children.length");
            send_to_driver({{"count", true}, {"page_log_lines", shown ? *shown : nlohmann::json()},
                            {"host_log_lines", run.component->api_object->get_logs().size()}});
        } else {
            send_to_driver({{"error", "unknown order " + *order}});
        }
    }
}

void control(const Run& run) {
    // The entry operation starts the tray and worker threads once both windows are made.
    if (!run.progress->wait([&] { return run.progress->threads_started >= 2; }, 60s)) {
        send_to_driver({{"error", "the program did not start its threads within 60 s"}});
        return;
    }
    if (run.mode == "signin" || run.mode == "signin-as") {
        sign_in(run);
    } else if (run.mode == "start") {
        send_to_driver({{"start", first_answer_shown(run)}});
    } else if (run.mode == "idle") {
        send_to_driver({{"ready", true}});
        wait_for_quit_order();
    } else if (run.mode == "stream") {
        stream(run);
    } else if (run.mode == "earning") {
        earning(run);
    } else if (run.mode == "page") {
        const auto shown = first_answer_shown(run);
        send_to_driver({{"page_ready", !shown.contains("error")}});
        if (!wait_for_order("go")) return;
        send_to_driver({{"trips", round_trips(run)}});
        send_to_driver({{"notices", notices(run)}});
        wait_for_quit_order();
    } else if (run.mode == "soak") {
        send_to_driver({{"page_ready", panel_filled(run)}});
        follow_soak_orders(run);
    } else if (run.mode == "rest") {
        const auto playing = poll(*run.component->worker_window,
                                  "(function () { var v = document.querySelector('video');"
                                  " return v && v.currentTime > 1 ? true : null; })()",
                                  500ms, 120s);
        send_to_driver({{"ready", true}, {"playing", playing.has_value()}});
        follow_rest_orders(run);
    } else if (run.mode == "rest-idle") {
        send_to_driver(rested(run, 240s));
        follow_rest_idle_orders(run);
    } else if (run.mode == "shown") {
        send_to_driver({{"page_ready", panel_filled(run)}});
        follow_panel_orders(run);
    } else {
        send_to_driver({{"error", "unknown mode " + run.mode}});
    }
}

int run_program(int argc, char** argv, double entered) {
    if (argc < 5) {
        std::cerr << "usage: " << argv[0] << " signin|signin-as|start|idle|page|stream|shown|soak|rest|rest-idle <gql url> <site root> <home> [arguments...]\n";
        return 2;
    }
    Run run;
    run.mode = argv[1];
    run.site_root = argv[3];
    run.entered_ms = entered;
    const std::filesystem::path home = argv[4];

    Progress progress;
    run.progress = &progress;
    const bool watch_chips = run.mode == "start" || run.mode == "page";

    BridgeHooks hooks;
    std::atomic<bool> first_call{true};
    std::atomic<bool> first_answer{true};
    ObservedToolkit* observed = nullptr;
    hooks.before = [&](const std::string& operation) {
        if (operation != "get_initial_state" || !watch_chips || !first_call.exchange(false)) return;
        // The watcher goes into the page before the answer can reach it; what that costs is reported.
        const double begin = epoch_ms();
        if (auto panel = observed->bridged_window()) script_in(*panel, scripts::WATCH_CHIPS);
        std::lock_guard lock(progress.mutex);
        progress.watch_cost_ms = epoch_ms() - begin;
    };
    hooks.after = [&](const std::string& operation) {
        if (operation != "get_initial_state" || !first_answer.exchange(false)) return;
        {
            std::lock_guard lock(progress.mutex);
            progress.answered = true;
            progress.answer_at = epoch_ms();
        }
        progress.changed.notify_all();
    };

    std::vector<std::string> arguments{platform::executable_path().string()};
    int first_argument = 5;
    double time_scale = 1;
    if (run.mode == "soak") {
        if (argc < 6) throw std::invalid_argument("soak needs the worker's time scale");
        time_scale = std::stod(argv[5]);
        first_argument = 6;
    } else if (run.mode == "signin-as") {
        if (argc < 6) throw std::invalid_argument("signin-as needs the user's login");
        run.login = argv[5];
        first_argument = 6;
    }
    for (int i = first_argument; i < argc; ++i) arguments.emplace_back(argv[i]);

    app::Overrides overrides;
    overrides.endpoints = Endpoints{argv[2], argv[3]};
    overrides.folders = platform::Folders{home / "data", home / "temp", LUMBRAKE_RESOURCE_DIR, home / "webview",
                                          home / "autostart"};
    overrides.autostart = platform::AutostartPlace{home / "autostart", platform::executable_path()};
    if (time_scale != 1) overrides.clock = std::make_shared<ScaledClock>(time_scale);
    overrides.wrap_toolkit = [&](platform::gtk::GtkToolkit& gtk) {
        auto toolkit = std::make_unique<ObservedToolkit>(gtk, hooks);
        observed = toolkit.get();
        return std::unique_ptr<platform::Toolkit>(std::move(toolkit));
    };
    overrides.thread_started = [&progress] {
        {
            std::lock_guard lock(progress.mutex);
            ++progress.threads_started;
        }
        progress.changed.notify_all();
    };
    // Kept until the process ends, as the program keeps itself.
    auto* program = app::compose(std::move(arguments), std::move(overrides)).release();
    run.toolkit = observed;
    Component& component = program->component;
    run.component = &component;

    run.gui_called_ms = epoch_ms();
    std::thread([&run] {
        try {
            control(run);
        } catch (const std::exception& error) {
            send_to_driver({{"error", std::string("controller: ") + error.what()}});
        }
        end_program(run);
    }).detach();

    // As the program itself: the process ends as soon as the loop returns, nothing torn down.
    run_standalone(component);
}

}  // namespace
}  // namespace lumbrake::bench

int main(int argc, char** argv) {
    const double entered = lumbrake::bench::epoch_ms();
    int status = 1;
    try {
        status = lumbrake::bench::run_program(argc, argv, entered);
    } catch (const std::exception& error) {
        lumbrake::bench::send_to_driver({{"error", std::string("the program failed: ") + error.what()}});
    }
    // As the program's own quit: the detached threads are not waited for.
    std::cout.flush();
    std::_Exit(status);
}
