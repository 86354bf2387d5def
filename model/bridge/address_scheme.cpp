/*
 * Takes the text before the first colon and returns it lower-cased if its characters fit a scheme.
 */
#include "model/bridge/address_scheme.h"

#include <cctype>

namespace lumbrake {

std::string uri_scheme(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return "";
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(uri[i]);
        // Position 0 must be a letter: "HTTP:x" gives "http", while "1a:x" stops at i = 0 and
        // gives "".
        const bool fits = std::isalpha(c) != 0 || (i > 0 && (std::isdigit(c) != 0 || c == '+' || c == '-' || c == '.'));
        if (!fits) return "";
        scheme += static_cast<char>(std::tolower(c));
    }
    return scheme;
}

}  // namespace lumbrake
