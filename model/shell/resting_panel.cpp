#include "model/shell/resting_panel.h"

namespace lumbrake {

RestingPanel::RestingPanel(std::shared_ptr<platform::WebWindow> window, StartTimer start_timer,
                           double rest_seconds, bool hidden)
    : window_(std::move(window)),
      state_(std::make_shared<State>()),
      start_timer_(std::move(start_timer)),
      rest_seconds_(rest_seconds) {
    state_->window = window_;
    if (hidden) start_rest();
}

void RestingPanel::show() {
    bool bring_back = false;
    {
        std::lock_guard lock(state_->mutex);
        ++state_->changes;
        state_->hidden = false;
        bring_back = state_->ended;
        state_->ended = false;
    }
    // The page first, so that the user never sees the window without one.
    if (bring_back) window_->restore_page();
    window_->show();
}

void RestingPanel::hide() {
    window_->hide();
    start_rest();
}

void RestingPanel::start_rest() {
    unsigned long long change = 0;
    {
        std::lock_guard lock(state_->mutex);
        change = ++state_->changes;
        state_->hidden = true;
    }
    if (!start_timer_) return;
    std::weak_ptr<State> weak = state_;
    start_timer_(rest_seconds_, [weak, change] {
        if (auto state = weak.lock()) rest_if_still_hidden(state, change);
    });
}

void RestingPanel::rest_if_still_hidden(const std::shared_ptr<State>& state, unsigned long long change) {
    {
        std::lock_guard lock(state->mutex);
        // Shown (or hidden again, which starts a rest of its own) since this rest began.
        if (state->changes != change || !state->hidden || state->ended) return;
        state->ended = true;
    }
    try {
        state->window->end_page();
    } catch (const platform::WindowError&) {
        // The window is gone (the program is quitting): nothing holds a page.
        return;
    }
    // A show that came while the page was being ended may have brought it back before the end
    // reached the window: the shown panel gets its page again.
    bool shown_meanwhile = false;
    {
        std::lock_guard lock(state->mutex);
        shown_meanwhile = state->changes != change && !state->ended;
    }
    if (!shown_meanwhile) return;
    try {
        state->window->restore_page();
    } catch (const platform::WindowError&) {
        // As above: the window is gone.
    }
}

bool RestingPanel::resting() const {
    std::lock_guard lock(state_->mutex);
    return state_->ended;
}

void RestingPanel::check_page() const {
    if (resting()) throw platform::WindowError("the panel's page has been ended while it is hidden");
}

std::optional<nlohmann::json> RestingPanel::run_script(const std::string& script) {
    check_page();
    return window_->run_script(script);
}

std::optional<nlohmann::json> RestingPanel::run_async_script(const std::string& body) {
    check_page();
    return window_->run_async_script(body);
}

std::optional<nlohmann::json> RestingPanel::run_isolated_async_script(const std::string& body) {
    check_page();
    return window_->run_isolated_async_script(body);
}

void RestingPanel::post_script(const std::string& script) {
    // Dropped without a word while there is no page: the page asks for the whole state when it is back.
    if (resting()) return;
    window_->post_script(script);
}

}  // namespace lumbrake
