#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit.h"

namespace lumbrake::testing {

// A window that records every call made on it, in order, as text:
// "show", "hide", "move(x,y)", "destroy", "load_url(URL)", "load_url_in_new_process(URL)", "end_page",
// "restore_page", "run_script(SCRIPT)", "post_script(SCRIPT)".
class FakeWebWindow : public platform::WebWindow {
public:
    explicit FakeWebWindow(platform::WindowOptions options = {});

    void show() override;
    void hide() override;
    void move(int x, int y) override;
    void destroy() override;
    void load_url(const std::string& url) override;
    void load_url_in_new_process(const std::string& url) override;
    void end_page() override;
    void restore_page() override;
    std::optional<nlohmann::json> run_script(const std::string& script) override;
    // Recorded as "run_async_script(BODY)" and answered by the same responder.
    std::optional<nlohmann::json> run_async_script(const std::string& body) override;
    // Recorded as "run_isolated_async_script(BODY)" and answered by the same responder.
    std::optional<nlohmann::json> run_isolated_async_script(const std::string& body) override;
    // Recorded like a run, at once; a failure is dropped, as the real window drops it.
    void post_script(const std::string& script) override;
    void set_closing_handler(std::function<bool()> handler) override;
    void set_process_ended_handler(std::function<void(platform::PageEnd)> handler) override;

    // What run_script answers; by default no value. May throw to make the call fail.
    void set_script_responder(std::function<std::optional<nlohmann::json>(const std::string&)> responder);
    // Makes every call whose recorded text begins with `prefix` raise WindowError (empty: none).
    void fail_calls_starting_with(std::string prefix);
    // Runs after each call is recorded, on the caller's thread, with the recorded text.
    void set_call_hook(std::function<void(const std::string&)> hook);

    std::vector<std::string> calls() const;
    std::vector<std::string> scripts() const;  // just the scripts, run or posted, in order
    std::vector<std::string> loads() const;    // just the URLs loaded, in either process, in order
    void clear_calls();
    bool destroyed() const;
    bool shown() const;
    const platform::WindowOptions& options() const { return options_; }
    // Asks to close the window as the user would; returns true when it closed.
    bool request_close();
    // Ends the page's engine process as a crash (or, with `reason`, a hang) would: calls the
    // process-ended handler, if any, on the calling thread; returns whether there was one.
    bool end_page_process(platform::PageEnd reason = platform::PageEnd::crashed);

private:
    void record(const std::string& call);
    // What the responder gives for `script` (no value without one).
    std::optional<nlohmann::json> answer(const std::string& script);

    platform::WindowOptions options_;
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::function<std::optional<nlohmann::json>(const std::string&)> responder_;
    std::function<bool()> closing_handler_;
    std::function<void(platform::PageEnd)> process_ended_handler_;
    std::function<void(const std::string&)> call_hook_;
    std::string fail_prefix_;
    bool destroyed_ = false;
    bool shown_ = false;
};

// A toolkit whose windows are FakeWebWindows and whose event loop returns at once (or runs a hook).
class FakeToolkit : public platform::Toolkit {
public:
    std::shared_ptr<platform::WebWindow> create_window(const platform::WindowOptions& options) override;
    void run(const platform::EventLoopOptions& options) override;
    // Recorded, in order; raises StorageInUse, as the real toolkit does, while a window made with
    // that storage folder (compared as given) is not destroyed.
    void release_storage(const std::filesystem::path& storage) override;

    std::vector<std::shared_ptr<FakeWebWindow>> windows() const;
    std::optional<platform::EventLoopOptions> run_options() const;
    // The folders release_storage was called with, refused ones too, in order.
    std::vector<std::filesystem::path> released_storage() const;
    // Called inside run(); by default run() returns at once.
    std::function<void()> on_run;
    // A shared journal of events that tests may append to from hooks (for ordering checks).
    std::vector<std::string>* journal = nullptr;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<FakeWebWindow>> windows_;
    std::optional<platform::EventLoopOptions> run_options_;
    std::vector<std::filesystem::path> released_storage_;
};

}  // namespace lumbrake::testing
