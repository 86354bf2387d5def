#include <exception>
#include <optional>
#include <string>

#include "model/worker/browser_thread.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

// How long a page loaded again is given to make its first request, and how often it is looked at.
constexpr double RENEW_WAIT = 30;
constexpr double RENEW_POLL = 1;
// A channel page whose video has not advanced for longer than this has stopped playing.
constexpr double STOPPED_AFTER = 20;

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

bool BrowserThread::renew_page_identity() {
    const auto window = _worker_window.get();
    if (!window) return false;
    const std::optional<PageState> before = page_state(*window);
    const std::optional<std::string> channel = current_channel.get();
    try {
        if (channel && !channel->empty()) {
            load_channel(*channel);
        } else {
            window->load_url(context_.endpoints.off_channel_page());
        }
    } catch (const std::exception&) {
        // The window cannot load now: the next drop check asks again.
        return false;
    }
    for (double waited = 0; waited < RENEW_WAIT && is_running; waited += RENEW_POLL) {
        sleep(RENEW_POLL);
        const std::optional<PageState> state = page_state(*window);
        if (!state || !state->identity || (before && state->load == before->load)) continue;
        identity_ = state->identity;
        return true;
    }
    return false;
}

namespace {

bool is_page_of(const PageState& state, const std::string& login) {
    const std::string expected = platform::utf8_lower("/" + platform::uri_escape_segment(login));
    return platform::utf8_lower(without_trailing_slashes(state.path)) == expected;
}

}  // namespace

std::optional<PageState> BrowserThread::stopped_stream() {
    const std::optional<std::string> channel = current_channel.get();
    const auto window = _worker_window.get();
    if (!channel || channel->empty() || !window) return std::nullopt;
    std::optional<PageState> state = page_state(*window);
    if (!state) return std::nullopt;
    // Only the channel's own page plays its stream (the drops inventory, say, has none).
    if (!is_page_of(*state, *channel)) return std::nullopt;
    if (state->stopped_seconds <= STOPPED_AFTER) return std::nullopt;
    return state;
}

bool BrowserThread::shows_channel_page(const std::string& login) {
    const auto window = _worker_window.get();
    if (!window) return false;
    const std::optional<PageState> state = page_state(*window);
    return state && is_page_of(*state, login);
}

}  // namespace lumbrake
