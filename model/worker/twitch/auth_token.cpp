#include "model/worker/twitch/auth_token.h"

#include <string_view>

namespace lumbrake {

namespace {

constexpr std::string_view TOKEN_ENTRY = "auth-token=";
constexpr std::string_view ENTRY_SEPARATOR = "; ";
constexpr std::string_view BLANKS = " \t\n\r\v\f";

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(BLANKS);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(BLANKS);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string token_from_cookies(const std::string& cookies) {
    const std::string_view text = cookies;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(ENTRY_SEPARATOR, start);
        const std::string_view entry = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (trimmed(entry).starts_with(TOKEN_ENTRY)) {
            const std::size_t first = entry.find('=');
            const std::size_t second = entry.find('=', first + 1);
            return std::string(entry.substr(first + 1, second == std::string_view::npos ? std::string_view::npos
                                                                                         : second - first - 1));
        }
        if (end == std::string_view::npos) return "";
        start = end + ENTRY_SEPARATOR.size();
    }
}

bool cookies_show_sign_in(const std::string& cookies) { return !token_from_cookies(cookies).empty(); }

}  // namespace lumbrake
