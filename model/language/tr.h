#pragma once

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace lumbrake {

// Marks a source text that is kept (in a constant or a table) and translated where it is used, with
// tr(); the text itself is returned unchanged.
constexpr const char* N_(const char* source) { return source; }

// The text `source` (the program's Traditional Chinese) in the current language: its translation in
// the catalogue, else `source` itself.
std::string tr(std::string_view source);

// Puts `values` in `text` where it says "{1}", "{2}", ...: "{1}" is the first value. A number that
// names no value stays as it is; a value is put in as it is, never read for placeholders itself.
std::string fill_placeholders(std::string_view text, const std::vector<std::string>& values);

namespace detail {
inline std::string value_text(std::string_view value) { return std::string(value); }
inline std::string value_text(const char* value) { return value; }
inline std::string value_text(const std::string& value) { return value; }
template <std::integral Number>
std::string value_text(Number value) {
    return std::to_string(value);
}
}  // namespace detail

// tr(source) with its placeholders filled: tr("尚需 {1} 分鐘", 12). A translation may put the values
// in another order; each is put in as it is (a Twitch name is never translated).
template <typename... Values>
    requires(sizeof...(Values) > 0)
std::string tr(std::string_view source, const Values&... values) {
    return fill_placeholders(tr(source), {detail::value_text(values)...});
}

}  // namespace lumbrake
