#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "platform/web_window.h"

namespace lumbrake {

// The panel window as the program hands it round: a panel left hidden for `rest_seconds` ends its
// page (and the engine process behind it), and gets its page back, which asks the host for its state,
// when it is next shown. Meanwhile scripts handed to it are dropped and script runs raise WindowError.
// Every other call goes to the window as it is.
class RestingPanel final : public platform::WebWindow {
public:
    // Runs `task` once, `seconds` later, on a thread other than the caller's (the program's timers).
    using StartTimer = std::function<void(double seconds, std::function<void()> task)>;

    // `hidden`: the window was made hidden, and its rest starts now.
    RestingPanel(std::shared_ptr<platform::WebWindow> window, StartTimer start_timer, double rest_seconds,
                 bool hidden);

    void show() override;
    void hide() override;
    void move(int x, int y) override { window_->move(x, y); }
    void destroy() override { window_->destroy(); }
    void load_url(const std::string& url) override { window_->load_url(url); }
    void load_url_in_new_process(const std::string& url) override { window_->load_url_in_new_process(url); }
    void end_page() override { window_->end_page(); }
    void restore_page() override { window_->restore_page(); }
    std::optional<nlohmann::json> run_script(const std::string& script) override;
    std::optional<nlohmann::json> run_async_script(const std::string& body) override;
    std::optional<nlohmann::json> run_isolated_async_script(const std::string& body) override;
    void post_script(const std::string& script) override;
    void set_closing_handler(std::function<bool()> handler) override { window_->set_closing_handler(std::move(handler)); }
    void set_process_ended_handler(std::function<void(platform::PageEnd)> handler) override {
        window_->set_process_ended_handler(std::move(handler));
    }

    // Whether the page has been ended and not yet brought back.
    bool resting() const;
    // The window itself, for what only its toolkit offers (a test closing it as the user would).
    platform::WebWindow& window() const { return *window_; }

private:
    // Shared with the timers, which may outlive the panel.
    struct State {
        std::shared_ptr<platform::WebWindow> window;
        std::mutex mutex;
        unsigned long long changes = 0;  // every show and hide counts one
        bool hidden = false;
        bool ended = false;
    };
    void start_rest();
    static void rest_if_still_hidden(const std::shared_ptr<State>& state, unsigned long long change);
    void check_page() const;

    std::shared_ptr<platform::WebWindow> window_;
    std::shared_ptr<State> state_;
    StartTimer start_timer_;
    double rest_seconds_;
};

}  // namespace lumbrake
