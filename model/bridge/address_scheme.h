#pragma once

#include <string>
#include <string_view>

namespace lumbrake {

// The scheme of an absolute address (RFC 3986: a letter, then letters, digits, '+', '-', '.'),
// lower-cased; empty when the text has none.
std::string uri_scheme(std::string_view uri);

}  // namespace lumbrake
