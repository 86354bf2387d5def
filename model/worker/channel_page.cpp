#include <optional>
#include <string>

#include "model/worker/browser_thread.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

// A channel page whose video has not advanced for longer than this has stopped playing.
constexpr double STOPPED_AFTER = 20;

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

bool is_page_of(const PageState& state, const std::string& login) {
    std::string expected = "/";
    expected += platform::uri_escape_segment(login);
    expected = platform::utf8_lower(expected);
    return platform::utf8_lower(without_trailing_slashes(state.path)) == expected;
}

}  // namespace

std::optional<PageState> BrowserThread::stopped_stream() {
    const std::optional<std::string> channel = watching_.current_channel.get();
    const auto window = window_.window();
    if (!channel || channel->empty() || !window) return std::nullopt;
    std::optional<PageState> state = window_.page_state();
    if (!state) return std::nullopt;
    // Only the channel's own page plays its stream (the drops inventory, say, has none).
    if (!is_page_of(*state, *channel)) return std::nullopt;
    if (state->stopped_seconds <= STOPPED_AFTER) return std::nullopt;
    return state;
}

bool BrowserThread::shows_channel_page(const std::string& login) {
    const auto window = window_.window();
    if (!window) return false;
    const std::optional<PageState> state = window_.page_state();
    return state && is_page_of(*state, login);
}

}  // namespace lumbrake
