#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace lumbrake::platform {

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
std::string base64_encode(std::string_view bytes);

// Lower-cases UTF-8 text with the Unicode default case mapping.
std::string utf8_lower(std::string_view text);

// Percent-encodes `text` as one segment of a URI path: everything but the unreserved characters.
std::string uri_escape_segment(std::string_view text);

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// `moment` in local time, written as strftime's `format` says (at most 63 bytes).
std::string local_time_text(std::time_t moment, const char* format);

}  // namespace lumbrake::platform
