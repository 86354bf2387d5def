#include "model/settings/settings_table.h"

namespace lumbrake::settings {

const std::vector<Entry>& table() {
    static const std::vector<Entry> entries = {
        {start_at_login, false},
        {target_games, "Hearthstone, Don't Starve Together"},
    };
    return entries;
}

const nlohmann::ordered_json& default_of(const std::string& key) {
    static const nlohmann::ordered_json none;
    for (const Entry& entry : table()) {
        if (entry.key == key) return entry.default_value;
    }
    return none;
}

std::filesystem::path file_in(const std::filesystem::path& data_folder) { return data_folder / file_name; }

}  // namespace lumbrake::settings
