// Whether a page of the site is a channel's page.
#include <optional>
#include <string>

#include "model/worker/page/page_watch.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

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

}  // namespace lumbrake
