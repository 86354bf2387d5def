#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumbrake {

// The languages the program speaks. Traditional Chinese is its own: every text is written in it, and
// it is the catalogue's key for the others.
enum class Language { zh_TW, en };

// The setting's codes: "zh-TW" and "en".
std::string_view code_of(Language language);
// The language of a setting's code; none for any other text (letter case counts).
std::optional<Language> language_of_code(std::string_view code);

// The language every text is made in from now on: new log lines, notices, the tray's words and the
// panel's texts. Any thread; the default is Traditional Chinese.
Language current_language();
void set_current_language(Language language);

// Whether a desktop whose language is `locale` (a POSIX locale name such as "de_DE.UTF-8", or a
// LANGUAGE list such as "fr:en") reads neither Chinese nor nothing at all ("", "C", "POSIX"): the
// desktops where the panel offers English.
bool is_foreign_desktop_language(std::string_view locale);

}  // namespace lumbrake
