/*
 * Turns the stored language code into the language in use, with zh_TW standing in when the code
 * names none. A switch checks the code, saves it, makes it current and only then tells the
 * listener, who therefore finds the new language already in place.
 */
#include "model/bridge/language_switch.h"

#include <stdexcept>

#include "model/language/page_texts.h"

namespace lumbrake {

LanguageSwitch::LanguageSwitch(SettingsStore& settings, std::string desktop_language)
    : settings_(settings), desktop_language_(std::move(desktop_language)) {
    set_current_language(language_of_code(settings_.language()).value_or(Language::zh_TW));
}

nlohmann::ordered_json LanguageSwitch::page_language() const {
    const std::string chosen = settings_.language();
    const Language language = language_of_code(chosen).value_or(Language::zh_TW);
    return {{"language", code_of(language)},
            {"texts", page_texts(language)},
            {"offer_english", chosen.empty() && is_foreign_desktop_language(desktop_language_)}};
}

nlohmann::ordered_json LanguageSwitch::set_language(const std::string& code) {
    const auto language = language_of_code(code);
    if (!language) throw std::invalid_argument("unknown language: " + code);
    settings_.set_language(code);
    set_current_language(*language);
    // Copied under the lock but called after its release, so a listener that itself calls
    // set_listener does not block on this non-recursive mutex.
    std::function<void()> listener;
    {
        std::lock_guard lock(listener_mutex_);
        listener = listener_;
    }
    if (listener) listener();
    return {{"language", code}, {"texts", page_texts(*language)}};
}

void LanguageSwitch::set_listener(std::function<void()> listener) {
    std::lock_guard lock(listener_mutex_);
    listener_ = std::move(listener);
}

}  // namespace lumbrake
