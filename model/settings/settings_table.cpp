/*
 * Keeps the list of settings and their defaults, and answers questions about it. The list's order
 * is the order in which a new settings map receives its keys. Defaults for settings with fixed
 * choices come from the front of their choice lists, so reordering such a list changes the
 * default.
 */
#include "model/settings/settings_table.h"

#include <algorithm>

namespace lumbrake::settings {

const std::vector<Entry>& table() {
    static const std::vector<Entry> entries = {
        {start_at_login, false},
        {target_games, "Hearthstone, Don't Starve Together"},
        {game_order, game_orders.front()},
        {webhook_url, ""},
        {earn_hours, ""},
        {paused, false},
        {skip_channels, ""},
        {skip_drops, ""},
        {when_idle, when_idle_choices.front()},
        {idle_channels, ""},
        {language, ""},
    };
    return entries;
}

const nlohmann::ordered_json& default_of(const std::string& key) {
    // Static, so the reference returned for an unknown key stays valid; a default-constructed
    // value is JSON null.
    static const nlohmann::ordered_json none;
    for (const Entry& entry : table()) {
        if (entry.key == key) return entry.default_value;
    }
    return none;
}

bool is_game_order(const std::string& value) {
    return std::find(game_orders.begin(), game_orders.end(), value) != game_orders.end();
}

bool is_when_idle(const std::string& value) {
    return std::find(when_idle_choices.begin(), when_idle_choices.end(), value) != when_idle_choices.end();
}

std::filesystem::path file_in(const std::filesystem::path& data_folder) { return data_folder / file_name; }

}  // namespace lumbrake::settings
