/*
 * Plays windows and their toolkit in memory, noting calls as text instead of touching a display. A
 * window action, from show() to the script calls, passes through record() first, which may throw;
 * only after it returns does a state flag change or answer() ask the responder. Tests read the
 * text back through calls(), scripts() and loads(), and play the user or the engine with
 * request_close() and end_page_process(). Callbacks run with mutex_ released, so they may call
 * back into the same object.
 */
#include "tests/support/fake_toolkit.h"

namespace lumbrake::testing {

// shown_ is declared after options_, so it is set from the filled member; the parameter has been
// moved from by then.
FakeWebWindow::FakeWebWindow(platform::WindowOptions options)
    : options_(std::move(options)), shown_(!options_.hidden) {}

// A refused call throws before it is stored, so it neither appears in calls() nor reaches the
// hook.
void FakeWebWindow::record(const std::string& call) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(mutex_);
        // Without the empty test, an empty prefix would match every call. The prefix "load_url"
        // also fails load_url_in_new_process(), while "load_url(" fails load_url() alone.
        if (!fail_prefix_.empty() && call.rfind(fail_prefix_, 0) == 0) {
            throw platform::WindowError("fake failure: " + call);
        }
        if (destroyed_) throw platform::WindowError("the window is gone");
        calls_.push_back(call);
        hook = call_hook_;
    }
    // Callers change their flags after this returns, so a hook that runs on "destroy" still sees
    // destroyed() as false.
    if (hook) hook(call);
}

void FakeWebWindow::set_call_hook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(mutex_);
    call_hook_ = std::move(hook);
}

void FakeWebWindow::show() {
    record("show");
    std::lock_guard lock(mutex_);
    shown_ = true;
}

void FakeWebWindow::hide() {
    record("hide");
    std::lock_guard lock(mutex_);
    shown_ = false;
}

void FakeWebWindow::move(int x, int y) {
    record("move(" + std::to_string(x) + "," + std::to_string(y) + ")");
}

void FakeWebWindow::destroy() {
    // Must come before the flag is set, since record() refuses calls on a destroyed window. A
    // second destroy() therefore raises WindowError.
    record("destroy");
    std::lock_guard lock(mutex_);
    destroyed_ = true;
    shown_ = false;
}

void FakeWebWindow::load_url(const std::string& url) { record("load_url(" + url + ")"); }
void FakeWebWindow::load_url_in_new_process(const std::string& url) { record("load_url_in_new_process(" + url + ")"); }
void FakeWebWindow::end_page() { record("end_page"); }
void FakeWebWindow::restore_page() { record("restore_page"); }

std::optional<nlohmann::json> FakeWebWindow::run_script(const std::string& script) {
    record("run_script(" + script + ")");
    return answer(script);
}

std::optional<nlohmann::json> FakeWebWindow::run_async_script(const std::string& body) {
    record("run_async_script(" + body + ")");
    return answer(body);
}

std::optional<nlohmann::json> FakeWebWindow::run_isolated_async_script(const std::string& body) {
    record("run_isolated_async_script(" + body + ")");
    return answer(body);
}

std::optional<nlohmann::json> FakeWebWindow::answer(const std::string& script) {
    std::function<std::optional<nlohmann::json>(const std::string&)> responder;
    {
        std::lock_guard lock(mutex_);
        responder = responder_;
    }
    // No responder means no value; an exception from the responder reaches the caller, with the
    // call already recorded.
    if (!responder) return std::nullopt;
    return responder(script);
}

void FakeWebWindow::post_script(const std::string& script) {
    try {
        record("post_script(" + script + ")");
    } catch (const platform::WindowError&) {
        // Dropped, as a real window drops a script it cannot run.
    }
}

void FakeWebWindow::set_closing_handler(std::function<bool()> handler) {
    std::lock_guard lock(mutex_);
    closing_handler_ = std::move(handler);
}

void FakeWebWindow::set_process_ended_handler(std::function<void(platform::PageEnd)> handler) {
    std::lock_guard lock(mutex_);
    process_ended_handler_ = std::move(handler);
}

void FakeWebWindow::set_script_responder(
    std::function<std::optional<nlohmann::json>(const std::string&)> responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

void FakeWebWindow::fail_calls_starting_with(std::string prefix) {
    std::lock_guard lock(mutex_);
    fail_prefix_ = std::move(prefix);
}

std::vector<std::string> FakeWebWindow::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeWebWindow::scripts() const {
    std::vector<std::string> result;
    for (const auto& call : calls()) {
        // Cuts off the 11 characters of "run_script(" and the closing bracket: "run_script(abc)"
        // has 15 characters, so 15 - 12 = 3 are kept, "abc". Async scripts begin differently and
        // are left out.
        if (call.rfind("run_script(", 0) == 0) result.push_back(call.substr(11, call.size() - 12));
        if (call.rfind("post_script(", 0) == 0) result.push_back(call.substr(12, call.size() - 13));
    }
    return result;
}

std::vector<std::string> FakeWebWindow::loads() const {
    std::vector<std::string> result;
    for (const auto& call : calls()) {
        // The bracket in each kind keeps the two apart, so one call can match only one of them.
        for (const std::string kind : {"load_url(", "load_url_in_new_process("}) {
            if (call.rfind(kind, 0) == 0) result.push_back(call.substr(kind.size(), call.size() - kind.size() - 1));
        }
    }
    return result;
}

void FakeWebWindow::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

bool FakeWebWindow::destroyed() const {
    std::lock_guard lock(mutex_);
    return destroyed_;
}

bool FakeWebWindow::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

// Bypasses record(), so a close by the user leaves no "destroy" entry and does not run the call
// hook.
bool FakeWebWindow::request_close() {
    std::function<bool()> handler;
    {
        std::lock_guard lock(mutex_);
        handler = closing_handler_;
    }
    // Only a handler that returns false keeps the window open; with no handler it closes.
    if (handler && !handler()) return false;
    std::lock_guard lock(mutex_);
    destroyed_ = true;
    shown_ = false;
    return true;
}

bool FakeWebWindow::end_page_process(platform::PageEnd reason) {
    std::function<void(platform::PageEnd)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = process_ended_handler_;
    }
    if (!handler) return false;
    handler(reason);
    return true;
}

std::shared_ptr<platform::WebWindow> FakeToolkit::create_window(const platform::WindowOptions& options) {
    auto window = std::make_shared<FakeWebWindow>(options);
    std::lock_guard lock(mutex_);
    // The toolkit keeps its own reference, so tests can still inspect a window after the code
    // under test has let go of it.
    windows_.push_back(window);
    if (journal) journal->push_back("create_window(" + options.title + ")");
    return window;
}

void FakeToolkit::run(const platform::EventLoopOptions& options) {
    {
        std::lock_guard lock(mutex_);
        run_options_ = options;
        if (journal) journal->push_back("run");
    }
    // Runs after the lock is released, so the hook can create windows or read run_options()
    // without deadlock.
    if (on_run) on_run();
}

void FakeToolkit::release_storage(const std::filesystem::path& storage) {
    std::lock_guard lock(mutex_);
    // Noted before the check below, so that a refused release is listed too.
    released_storage_.push_back(storage);
    if (journal) journal->push_back("release_storage(" + storage.string() + ")");
    for (const auto& window : windows_) {
        // destroyed() takes the window's own mutex while the toolkit's is held; a window must not
        // call into the toolkit while holding its lock.
        if (window->options().storage == storage && !window->destroyed()) {
            throw platform::StorageInUse("the web data store " + storage.string() + " is still used by a window");
        }
    }
}

std::vector<std::filesystem::path> FakeToolkit::released_storage() const {
    std::lock_guard lock(mutex_);
    return released_storage_;
}

std::vector<std::shared_ptr<FakeWebWindow>> FakeToolkit::windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

std::optional<platform::EventLoopOptions> FakeToolkit::run_options() const {
    std::lock_guard lock(mutex_);
    return run_options_;
}

}  // namespace lumbrake::testing
