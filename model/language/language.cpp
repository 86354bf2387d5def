/*
 * Holds the process-wide language in one atomic, converts between languages and their setting
 * codes, and judges a desktop's locale by its first name alone.
 */
#include "model/language/language.h"

#include <atomic>

namespace lumbrake {

namespace {

// Relaxed access is enough, since no other data is published through this value.
std::atomic<Language> current{Language::zh_TW};

}  // namespace

std::string_view code_of(Language language) { return language == Language::en ? "en" : "zh-TW"; }

std::optional<Language> language_of_code(std::string_view code) {
    if (code == "zh-TW") return Language::zh_TW;
    if (code == "en") return Language::en;
    return std::nullopt;
}

Language current_language() { return current.load(std::memory_order_relaxed); }

void set_current_language(Language language) { current.store(language, std::memory_order_relaxed); }

bool is_foreign_desktop_language(std::string_view locale) {
    // A LANGUAGE list names the first choice first.
    locale = locale.substr(0, locale.find(':'));
    // "de_DE.UTF-8" gives "de" and "fr:en" gives "fr", both foreign; "zh_CN" gives "zh", which is
    // not.
    const std::string_view name = locale.substr(0, locale.find_first_of("_.@"));
    if (name.empty() || name == "C" || name == "POSIX") return false;
    return name != "zh";
}

}  // namespace lumbrake
