#pragma once

#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "model/bridge/settings_store.h"
#include "model/language/language.h"

namespace lumbrake {

// The language the program speaks: the user's setting, taken into use when the switch is made and
// whenever the user chooses another; and whether the panel offers English (no choice made yet, on a
// desktop whose language is neither Chinese nor unset). Any thread.
class LanguageSwitch {
public:
    // `desktop_language`: the desktop's locale as its environment names it (see
    // platform::desktop_language), empty when none is named.
    LanguageSwitch(SettingsStore& settings, std::string desktop_language);

    LanguageSwitch(const LanguageSwitch&) = delete;
    LanguageSwitch& operator=(const LanguageSwitch&) = delete;

    // What the page is given at its start: {"language", "texts", "offer_english"}.
    nlohmann::ordered_json page_language() const;

    // Saves `code` ("zh-TW" or "en") and speaks it from now on: new texts, the page's table, and the
    // listener told. Any other code is refused with std::invalid_argument and changes nothing. Gives
    // {"language", "texts"} for the page.
    nlohmann::ordered_json set_language(const std::string& code);

    // Hears each switch, after it is made (the tray's words).
    void set_listener(std::function<void()> listener);

private:
    SettingsStore& settings_;
    const std::string desktop_language_;
    mutable std::mutex listener_mutex_;  // guards listener_
    std::function<void()> listener_;
};

}  // namespace lumbrake
