#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/bridge/log_line.h"
#include "model/settings/parameters.h"

namespace lumbrake {

// The user's settings as the bridge keeps them: data.json, read once when the store is made (a file
// that cannot be used is told in the log, with where it will be kept), the typed values the program
// reads from it, and every change saved at once, one change and save at a time (what a save did
// besides writing, a copy kept or a failure, is told in the log). Any thread: the typed values are
// read under a lock of their own, so that no reader waits behind a save; the file and the map are
// touched under the save lock only. The log is told after both locks are released.
class SettingsStore {
public:
    // Makes the data folder (and its missing parents) the owner's only, as the settings hold a secret;
    // a folder that cannot be made ends construction with the error. Then reads data.json there.
    SettingsStore(std::filesystem::path data_folder, LogLine log);

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    // The target games text; a value of another kind in the file reads as the default.
    std::string target_games() const;
    // The order of games; anything but settings::game_orders reads as the first of them, "rotate".
    std::string game_order() const;
    // Whether the program starts at login; a value of another kind in the file counts by its truth.
    bool start_at_login() const;
    // The webhook address as the file holds it; empty when none is set (or it is not a text).
    std::string webhook_url() const;
    // The user's own rules, each shared by every account. A text setting holding a value of another
    // kind reads as its default ("" or "rest"); `paused` counts by its truth.
    std::string earn_hours() const;
    bool paused() const;
    std::string skip_channels() const;
    std::string skip_drops() const;
    // "rest" or "points"; any other stored value reads as "rest".
    std::string when_idle() const;
    std::string idle_channels() const;
    // The language the user chose, "zh-TW" or "en"; empty while none is chosen (any other stored value
    // reads as none).
    std::string language() const;
    // A copy of every setting as in the file (the report shows them).
    nlohmann::ordered_json parameters() const;

    // Stores and saves the target games text, then logs "已更新設定目標遊戲: <text>".
    void set_target_games(const std::string& text);
    // Stores and saves the order of games when it is one of settings::game_orders, then logs
    // "已更新遊戲順序: <order>"; any other is refused with std::invalid_argument and changes nothing.
    void set_game_order(const std::string& order);
    // Store and save one rule each, then log what it is now. The caller has checked the value (the
    // hours text can be read); set_when_idle refuses anything but settings::when_idle_choices with
    // std::invalid_argument and changes nothing.
    void set_earn_hours(const std::string& text);
    void set_paused(bool paused);
    void set_skip_channels(const std::string& text);
    void set_skip_drops(const std::string& text);
    void set_when_idle(const std::string& choice);
    void set_idle_channels(const std::string& text);
    // Stores and saves the language; anything but "zh-TW" and "en" is refused with std::invalid_argument
    // and changes nothing.
    void set_language(const std::string& code);
    // Stores and saves the webhook address; `along` runs first in the same turn, so that whoever uses
    // the address changes with the file, in the same order as other changes.
    void set_webhook_url(const std::string& url, const std::function<void()>& along);

    // What set_start_at_login did: why the entry could not change (none when it did), and the
    // setting as it is at the end of that turn.
    struct Switched {
        std::optional<std::string> failure;
        bool enabled;
    };
    // Runs `change_entry` (the start-at-login entry's change) first, in a turn of its own; only when it
    // gives no failure does the setting follow, stored and saved inside the same turn.
    Switched set_start_at_login(bool enabled, const std::function<std::optional<std::string>()>& change_entry);

private:
    // Sets `key` to `value` in the map and saves; the save lock must be held.
    SaveReport save_locked(const std::string& key, nlohmann::ordered_json value);
    // Sets a text setting's typed value and saves it, in one turn.
    SaveReport store_text(const std::string& key, std::string& value_field, const std::string& value);
    // Tells the log what a save did besides writing.
    void log_save(const SaveReport& saved);

    const std::filesystem::path file_;
    const LogLine log_;

    mutable std::mutex save_mutex_;  // one change and save at a time; guards PP
    Parameters PP;

    mutable std::mutex values_mutex_;  // guards the typed values below
    std::string target_games_;
    std::string game_order_;
    bool startup_enabled = false;
    std::string earn_hours_;
    bool paused_ = false;
    std::string skip_channels_;
    std::string skip_drops_;
    std::string when_idle_;
    std::string idle_channels_;
    std::string language_;
};

}  // namespace lumbrake
