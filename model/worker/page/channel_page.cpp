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

}  // namespace

bool shows_page_of(const PageState& state, const std::string& login) {
    std::string expected = "/";
    expected += platform::uri_escape_segment(login);
    expected = platform::utf8_lower(expected);
    return platform::utf8_lower(without_trailing_slashes(state.path)) == expected;
}

std::optional<PageState> BrowserThread::stopped_stream() {
    if (!window_.window()) return std::nullopt;
    return stopped_stream(window_.page_state());
}

std::optional<PageState> BrowserThread::stopped_stream(std::optional<PageState> state) {
    const std::optional<std::string> channel = watching_.current_channel.get();
    if (!channel || channel->empty() || !state) return std::nullopt;
    // Only the channel's own page plays its stream (the drops inventory, say, has none).
    if (!shows_page_of(*state, *channel)) return std::nullopt;
    if (state->stopped_seconds <= STOPPED_AFTER) return std::nullopt;
    return state;
}

bool BrowserThread::shows_channel_page(const std::string& login) {
    const auto window = window_.window();
    if (!window) return false;
    const std::optional<PageState> state = window_.page_state();
    return state && shows_page_of(*state, login);
}

}  // namespace lumbrake
