#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace lumbrake::platform {

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
std::string base64_encode(std::string_view bytes);

// Lower-cases UTF-8 text with the Unicode default case mapping.
std::string utf8_lower(std::string_view text);

// Unicode case folding followed by compatibility normalization (NFKC), for comparing names: texts
// that differ only in letter case, in composed or decomposed accents or in compatible forms (full-width
// letters, no-break spaces) give the same text. Text that is not valid UTF-8 is given back as it is.
std::string utf8_casefold(std::string_view text);

// Percent-encodes `text` as one segment of a URI path: everything but the unreserved characters.
std::string uri_escape_segment(std::string_view text);

// True when `bytes` is well-formed UTF-8 (a NUL byte counts as malformed).
bool is_valid_utf8(std::string_view bytes);

// `bytes` as well-formed UTF-8: each byte that is not part of a well-formed sequence (a NUL byte
// among them) becomes U+FFFD; text that is already well-formed is given back as it is. Every text
// from outside (file contents and the errors about them, answers, the errors of libraries and of
// the system) goes through this where it enters, so that the panel's state can always be written
// as strict JSON.
std::string valid_utf8(std::string_view bytes);

// `moment` in local time, written as strftime's `format` says (at most 63 bytes).
std::string local_time_text(std::time_t moment, const char* format);

}  // namespace lumbrake::platform
