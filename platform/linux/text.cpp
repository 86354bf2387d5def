/*
 * Wraps GLib's text functions: each buffer GLib allocates is copied into a std::string and freed
 * before returning. Case folding and repair both check is_valid_utf8 first and hand well-formed or
 * unusable text on accordingly; local_time_text uses strftime instead.
 */
#include "platform/text.h"

#include <glib.h>

#include <cstddef>

namespace lumbrake::platform {

std::string base64_encode(std::string_view bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string result(encoded);
    g_free(encoded);
    return result;
}

std::string utf8_lower(std::string_view text) {
    gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
    std::string result(lowered);
    g_free(lowered);
    return result;
}

std::string utf8_casefold(std::string_view text) {
    if (!is_valid_utf8(text)) return std::string(text);
    gchar* folded = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
    // Normalizing after folding makes a composed "é" and an "e" with a combining accent equal; -1
    // means the text ends at its NUL.
    gchar* normalized = g_utf8_normalize(folded, -1, G_NORMALIZE_ALL);
    g_free(folded);
    if (normalized == nullptr) return std::string(text);
    std::string result(normalized);
    g_free(normalized);
    return result;
}

std::string uri_escape_segment(std::string_view text) {
    // GLib reads up to a terminating NUL, which a string_view need not have.
    const std::string copy(text);
    // With no extra characters allowed and FALSE for UTF-8, "/" becomes %2F and "é" becomes
    // %C3%A9.
    gchar* escaped = g_uri_escape_string(copy.c_str(), nullptr, FALSE);
    std::string result(escaped);
    g_free(escaped);
    return result;
}

bool is_valid_utf8(std::string_view bytes) {
    return g_utf8_validate_len(bytes.data(), bytes.size(), nullptr);
}

std::string valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    gchar* made = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    // Every NUL byte has become U+FFFD, so the result ends at its terminating NUL.
    std::string result(made);
    g_free(made);
    return result;
}

std::string local_time_text(std::time_t moment, const char* format) {
    std::tm local{};
    localtime_r(&moment, &local);
    char text[64];
    // strftime returns 0 when the text and its NUL do not fit, leaving the buffer unspecified; the
    // result is then empty.
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

}  // namespace lumbrake::platform
