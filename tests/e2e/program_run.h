#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/compose.h"
#include "app/gui.h"
#include "platform/desktop.h"
#include "platform/tray.h"
#include "tests/e2e/twitch_standin.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {

using namespace std::chrono_literals;

// A tray that shows nothing: it keeps the menu so that the test can choose its items.
class CapturingTray final : public platform::TrayFactory {
public:
    std::unique_ptr<platform::TrayIcon> create(const std::string& name, const platform::Image& image,
                                               const std::string& title,
                                               std::vector<platform::TrayMenuItem> menu) override;

    // Waits until the icon exists; then the item's action, or an empty function when there is none.
    std::function<void()> item(const std::string& text, std::chrono::milliseconds timeout = 10s);
    // Chooses the item as the user does: its action runs on the tray thread, in the icon's loop.
    // False when there is no icon or no such item.
    bool choose(const std::string& text, std::chrono::milliseconds timeout = 10s);
    bool default_item_is(const std::string& text);
    bool stopped() const;
    std::string name() const;
    std::string title() const;
    void stop();  // ends the icon's loop (and so the tray thread)

    // What the program handed over; shared with the icon, which the tray thread owns.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<platform::TrayMenuItem> menu;
        std::vector<std::function<void()>> chosen;  // actions waiting for the icon's loop
        std::string name, title;
        bool created = false;
        bool stopped = false;
    };

private:
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Files and addresses that the program asked the desktop to open; nothing is opened.
class RecordingDesktop final : public platform::Desktop {
public:
    void open_file(const std::filesystem::path& path) override;
    void open_uri(const std::string& uri) override;
    std::vector<std::string> opened() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

// The whole program as the installed program composes it (the GTK toolkit, the system clock, libcurl,
// detached threads, desktop notifications, the program's name to the desktop), except that its folders
// are in a temporary folder, its Twitch is the stand-in, its tray only records the menu and its desktop
// opens nothing. No instance a session is held.
//
// Made and run on the test's main thread, which runs the event loop; the body runs on a second thread
// once the entry operation has made its windows and started its threads. When the body returns, the
// worker is stopped and both windows are destroyed, so the loop and the entry operation return.
class ProgramRun {
public:
    struct Options {
        std::vector<std::string> arguments{"/opt/lumbrake/lumbrake"};
        std::optional<std::string> data_json;        // written to the data folder before the start
        std::filesystem::path webview;               // cookies and site storage; a fresh one when empty
    };

    ProgramRun(TwitchStandin& standin, Options options);
    explicit ProgramRun(TwitchStandin& standin) : ProgramRun(standin, Options{}) {}
    ~ProgramRun();

    // Runs the program with `body`; the body is given up on (windows destroyed) after `limit`.
    // A failure raised by the body is raised again here, after the program has ended.
    void run(const std::function<void()>& body, std::chrono::seconds limit);

    // Runs the program as the standalone program does (the entry operation, then the end of the
    // process) with `body` on a second thread, and never returns: the program ends the process. When
    // the program did not start, the body failed or `limit` passed without the end, the process ends
    // with STANDALONE_FAILED.
    [[noreturn]] void run_standalone(const std::function<void()>& body, std::chrono::seconds limit);
    static constexpr int STANDALONE_FAILED = 90;

    // --- from the body ---
    Component& component() { return program_->component; }
    Api& api() { return *component().api_object; }
    platform::WebWindow& panel() { return *component().ui_window; }
    platform::WebWindow& worker_window() { return *component().worker_window; }
    CapturingTray& tray() { return tray_; }
    RecordingDesktop& desktop() { return *desktop_; }

    // A script's value in a window; no value when the window cannot run it.
    std::optional<nlohmann::json> in_panel(const std::string& script);
    std::optional<nlohmann::json> in_worker(const std::string& script);
    // Polls a condition (a script whose value is true or false) every 100 ms.
    bool wait_in_panel(const std::string& condition, std::chrono::milliseconds timeout);
    bool wait_in_worker(const std::string& condition, std::chrono::milliseconds timeout);

    // Every log line of the run so far (the host keeps only the newest 50), without time stamps.
    // Look often enough that fewer than 50 lines come between two looks.
    std::vector<std::string> log_texts();
    // Waits until a line beginning with `prefix` appears at index `from` or later; gives its index.
    std::optional<std::size_t> wait_for_log(const std::string& prefix, std::chrono::milliseconds timeout,
                                            std::size_t from = 0);
    // Index of the first line beginning with `prefix` at `from` or later.
    std::optional<std::size_t> find_log(const std::string& prefix, std::size_t from = 0);
    // Signs in as a user does at the first start: waits for the prompt to sign in, loads the sign-in
    // page of `site_root` in the worker window and waits for the program to confirm the sign-in. Gives
    // the index of that line; no value when the prompt did not come within 30 s or the confirmation
    // within `confirmed_within`.
    std::optional<std::size_t> sign_in_on_site(const std::string& site_root, std::chrono::milliseconds confirmed_within);

    std::filesystem::path data_file() const { return home_ / "data" / "data.json"; }
    std::filesystem::path autostart_entry() const { return home_ / "autostart" / "Lumbrake.desktop"; }
    std::filesystem::path webview_folder() const { return webview_; }

    // The page's own visibility, past the in-page script's overrides: "visible" or "hidden".
    static const std::string REAL_VISIBILITY;

private:
    std::optional<nlohmann::json> script_in(platform::WebWindow& window, const std::string& script);
    bool wait_in(platform::WebWindow& window, const std::string& condition, std::chrono::milliseconds timeout);
    void end_program();

    TempFolder home_;
    std::filesystem::path webview_;
    CapturingTray tray_;
    std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
    std::unique_ptr<app::Program> program_;

    std::mutex mutex_;
    std::condition_variable changed_;
    int threads_started_ = 0;
    bool gui_failed_ = false;

    std::mutex log_mutex_;
    std::vector<std::string> seen_lines_;
};

}  // namespace lumbrake::testing
