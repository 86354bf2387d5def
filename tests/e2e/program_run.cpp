#include "tests/e2e/program_run.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/gtk/gtk_toolkit.h"
#include "platform/gtk/script_bridge.h"
#include "tests/e2e/log_lines.h"

namespace lumbrake::testing {

namespace {

// The program's objects live until the process ends, as they do in the real program: its detached
// threads (worker, wake timers) may still be finishing a request or a sleep when a run is over.
void keep_until_exit(std::shared_ptr<void> object) {
    static std::mutex mutex;
    static auto* kept = new std::vector<std::shared_ptr<void>>();
    std::lock_guard lock(mutex);
    kept->push_back(std::move(object));
}

}  // namespace

// --- CapturingTray ---

class CapturingTrayIcon final : public platform::TrayIcon {
public:
    explicit CapturingTrayIcon(std::shared_ptr<CapturingTray::State> state) : state_(std::move(state)) {}

    // Carries out chosen items on this (the tray) thread until stopped, as a real icon's loop does.
    void run() override {
        std::unique_lock lock(state_->mutex);
        for (;;) {
            state_->changed.wait(lock, [this] { return state_->stopped || !state_->chosen.empty(); });
            if (state_->stopped) return;
            auto action = std::move(state_->chosen.front());
            state_->chosen.erase(state_->chosen.begin());
            lock.unlock();
            action();
            lock.lock();
        }
    }
    void stop() override {
        {
            std::lock_guard lock(state_->mutex);
            state_->stopped = true;
        }
        state_->changed.notify_all();
    }
    void set_title(const std::string& title) override {
        std::lock_guard lock(state_->mutex);
        state_->title = title;
    }
    // The items are chosen by their words as they are now, as the user reads them.
    void set_labels(const std::vector<std::string>& labels) override {
        std::lock_guard lock(state_->mutex);
        if (labels.size() != state_->menu.size()) throw std::invalid_argument("labels for another menu");
        for (std::size_t i = 0; i < labels.size(); ++i) state_->menu[i].text = labels[i];
    }

private:
    std::shared_ptr<CapturingTray::State> state_;
};

std::unique_ptr<platform::TrayIcon> CapturingTray::create(const std::string& name, const platform::Image&,
                                                          const std::string& title,
                                                          std::vector<platform::TrayMenuItem> menu) {
    {
        std::lock_guard lock(state_->mutex);
        state_->menu = std::move(menu);
        state_->name = name;
        state_->title = title;
        state_->created = true;
    }
    state_->changed.notify_all();
    return std::make_unique<CapturingTrayIcon>(state_);
}

std::function<void()> CapturingTray::item(const std::string& text, std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, timeout, [this] { return state_->created; });
    for (const auto& entry : state_->menu) {
        if (entry.text == text) return entry.action;
    }
    return {};
}

bool CapturingTray::choose(const std::string& text, std::chrono::milliseconds timeout) {
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->changed.wait_for(lock, timeout, [this] { return state_->created; })) return false;
        const auto found = std::find_if(state_->menu.begin(), state_->menu.end(),
                                        [&](const platform::TrayMenuItem& entry) { return entry.text == text; });
        if (found == state_->menu.end() || !found->action) return false;
        state_->chosen.push_back(found->action);
    }
    state_->changed.notify_all();
    return true;
}

bool CapturingTray::default_item_is(const std::string& text) {
    std::lock_guard lock(state_->mutex);
    for (const auto& entry : state_->menu) {
        if (entry.is_default) return entry.text == text;
    }
    return false;
}

bool CapturingTray::stopped() const {
    std::lock_guard lock(state_->mutex);
    return state_->stopped;
}

std::string CapturingTray::name() const {
    std::lock_guard lock(state_->mutex);
    return state_->name;
}

std::string CapturingTray::title() const {
    std::lock_guard lock(state_->mutex);
    return state_->title;
}

void CapturingTray::stop() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopped = true;
    }
    state_->changed.notify_all();
}

// --- RecordingDesktop ---

void RecordingDesktop::open_file(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    opened_.push_back(path.string());
}

void RecordingDesktop::open_uri(const std::string& uri) {
    std::lock_guard lock(mutex_);
    opened_.push_back(uri);
}

std::vector<std::string> RecordingDesktop::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

// --- ProgramRun ---

const std::string ProgramRun::REAL_VISIBILITY =
    "Object.getOwnPropertyDescriptor(Document.prototype, 'visibilityState').get.call(document)";

ProgramRun::ProgramRun(TwitchStandin& standin, Options options)
    : webview_(options.webview.empty() ? home_ / "webview" : options.webview) {
    const auto data = home_ / "data";
    if (options.data_json) {
        std::filesystem::create_directories(data);
        write_file(data / "data.json", *options.data_json);
    }

    app::Overrides overrides;
    overrides.endpoints = Endpoints{standin.gql_url(), standin.site_root()};
    // The resource folder is the repository's own.
    overrides.folders = platform::Folders{data, home_ / "temp", std::filesystem::path(LUMBRAKE_SOURCE_DIR) / "格式範本",
                                          webview_, home_ / "autostart"};
    overrides.autostart = platform::AutostartPlace{home_ / "autostart", "/opt/lumbrake/lumbrake"};
    overrides.tray = &tray_;
    overrides.desktop = desktop_;
    overrides.thread_started = [this] {
        {
            std::lock_guard lock(mutex_);
            ++threads_started_;
        }
        changed_.notify_all();
    };
    program_ = app::compose(std::move(options.arguments), std::move(overrides));
}

ProgramRun::~ProgramRun() {
    tray_.stop();
    platform::gtk::ScriptBridge::pool().wait_idle();
    keep_until_exit(component().api_object);
    keep_until_exit(component().bridge_object);
    keep_until_exit(component().api.worker.clock);
    program_.reset();
}

void ProgramRun::end_program() {
    std::vector<std::shared_ptr<platform::WebWindow>> windows = {component().ui_window, component().worker_window};
    if (const auto& api = component().api_object) {
        api->stop_workers();
        for (auto& window : api->worker_windows()) windows.push_back(std::move(window));
    }
    tray_.stop();
    for (const auto& window : windows) {
        if (!window) continue;
        try {
            window->destroy();
        } catch (const platform::WindowError&) {
            // already gone
        }
    }
}

void ProgramRun::run(const std::function<void()>& body, std::chrono::seconds limit) {
    std::exception_ptr failure;
    std::atomic<bool> finished{false};
    std::thread driver([&] {
        try {
            // Both threads are started after the windows are made and handed over.
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, 30s, [this] { return threads_started_ >= 2 || gui_failed_; });
            if (threads_started_ < 2) throw std::runtime_error("the program did not start its threads");
            lock.unlock();
            body();
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        changed_.notify_all();
        end_program();
    });
    std::atomic<bool> gave_up{false};
    std::thread watchdog([&] {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return finished.load(); })) {
            lock.unlock();
            gave_up = true;
            end_program();
        }
    });

    try {
        GUI(std::string("X"), std::string("X"), component());
    } catch (...) {
        {
            std::lock_guard lock(mutex_);
            gui_failed_ = true;  // nothing more will start
        }
        changed_.notify_all();
        if (!failure) failure = std::current_exception();
    }
    driver.join();
    {
        std::lock_guard lock(mutex_);
        finished = true;
    }
    changed_.notify_all();
    watchdog.join();
    platform::gtk::ScriptBridge::pool().wait_idle();
    EXPECT_FALSE(gave_up.load()) << "the scenario did not finish within " << limit.count() << " s";
    if (failure) std::rethrow_exception(failure);
}

void ProgramRun::run_standalone(const std::function<void()>& body, std::chrono::seconds limit) {
    std::thread([this, body, limit] {
        try {
            std::unique_lock lock(mutex_);
            if (!changed_.wait_for(lock, 30s, [this] { return threads_started_ >= 2; })) std::_Exit(STANDALONE_FAILED);
            lock.unlock();
            body();
        } catch (...) {
            std::_Exit(STANDALONE_FAILED);
        }
        std::this_thread::sleep_for(limit);
        std::_Exit(STANDALONE_FAILED);
    }).detach();
    lumbrake::run_standalone(component());
}

std::optional<nlohmann::json> ProgramRun::script_in(platform::WebWindow& window, const std::string& script) {
    try {
        return window.run_script(script);
    } catch (const platform::WindowError&) {
        return std::nullopt;
    }
}

bool ProgramRun::wait_in(platform::WebWindow& window, const std::string& condition,
                         std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string script = "(function(){ try { return !!(" + condition + "); } catch (e) { return false; } })()";
    do {
        const auto value = script_in(window, script);
        if (value && value->is_boolean() && value->get<bool>()) return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

std::optional<nlohmann::json> ProgramRun::in_panel(const std::string& script) { return script_in(panel(), script); }
std::optional<nlohmann::json> ProgramRun::in_worker(const std::string& script) {
    return script_in(worker_window(), script);
}
bool ProgramRun::wait_in_panel(const std::string& condition, std::chrono::milliseconds timeout) {
    return wait_in(panel(), condition, timeout);
}
bool ProgramRun::wait_in_worker(const std::string& condition, std::chrono::milliseconds timeout) {
    return wait_in(worker_window(), condition, timeout);
}

std::vector<std::string> ProgramRun::log_texts() {
    // The host keeps only its newest 50 lines: join each look at them onto what was seen before, at
    // the longest overlap of the old end with the new beginning.
    std::lock_guard lock(log_mutex_);
    const std::vector<std::string> current = api().get_logs();
    std::size_t overlap = std::min(current.size(), seen_lines_.size());
    for (; overlap > 0; --overlap) {
        if (std::equal(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(overlap),
                       seen_lines_.end() - static_cast<std::ptrdiff_t>(overlap))) {
            break;
        }
    }
    seen_lines_.insert(seen_lines_.end(), current.begin() + static_cast<std::ptrdiff_t>(overlap), current.end());

    std::vector<std::string> texts;
    for (const std::string& line : seen_lines_) {
        const auto end = line.find("] ");
        texts.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return texts;
}

std::optional<std::size_t> ProgramRun::find_log(const std::string& prefix, std::size_t from) {
    const auto texts = log_texts();
    for (std::size_t i = from; i < texts.size(); ++i) {
        if (texts[i].rfind(prefix, 0) == 0) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> ProgramRun::wait_for_log(const std::string& prefix, std::chrono::milliseconds timeout,
                                                    std::size_t from) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        if (auto found = find_log(prefix, from)) return found;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::optional<std::size_t> ProgramRun::sign_in_on_site(const std::string& site_root,
                                                       std::chrono::milliseconds confirmed_within) {
    if (!wait_for_log(lines::NOT_SIGNED_IN, 30s)) return std::nullopt;
    worker_window().load_url(site_root + "/login");
    return wait_for_log(lines::SIGN_IN_CONFIRMED, confirmed_within);
}

}  // namespace lumbrake::testing
