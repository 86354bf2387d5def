#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumbrake {

// The user's settings in one place: the file they live in, and each key with its default, in the
// order the file lists them. Whoever reads or writes a setting names it from here.
namespace settings {

// The settings file, in the data folder.
inline const std::string file_name = "data.json";

// Whether the program starts at login (an autostart entry follows it).
inline const std::string start_at_login = "開機啟動";
// The games the worker looks for, as the user typed them: names separated by commas.
inline const std::string target_games = "target_games";
// How the worker chooses the next game: "rotate" (the default), "list" or "ending".
inline const std::string game_order = "game_order";
// The values game_order may hold, the default first.
inline const std::vector<std::string> game_orders = {"rotate", "list", "ending"};
// Whether `value` is one of game_orders (exactly, letter case included).
bool is_game_order(const std::string& value);
// Where notices go beyond the desktop (a webhook address); empty: nowhere. A credential.
inline const std::string webhook_url = "webhook_url";
// When the workers earn: empty (always) or windows of local time, "HH:MM-HH:MM", separated by commas.
inline const std::string earn_hours = "earn_hours";
// Whether every account is paused by the user (kept across a restart).
inline const std::string paused = "paused";
// Twitch logins never watched, separated by commas.
inline const std::string skip_channels = "skip_channels";
// Reward or campaign names never earned, separated by commas.
inline const std::string skip_drops = "skip_drops";
// What a worker does with nothing to earn: "rest" (the default: no page) or "points".
inline const std::string when_idle = "when_idle";
// The values when_idle may hold, the default first.
inline const std::vector<std::string> when_idle_choices = {"rest", "points"};
bool is_when_idle(const std::string& value);
// With when_idle "points": the Twitch logins watched, the first live one, separated by commas.
inline const std::string idle_channels = "idle_channels";
// The language of the program's texts: "zh-TW" or "en"; empty until the user chooses one (the program
// speaks Traditional Chinese then, and may offer English once).
inline const std::string language = "language";

struct Entry {
    std::string key;
    nlohmann::ordered_json default_value;
};

// Every setting with its default, in file order.
const std::vector<Entry>& table();

// The default of `key`; null for a key the table does not hold.
const nlohmann::ordered_json& default_of(const std::string& key);

// The settings file in `data_folder`.
std::filesystem::path file_in(const std::filesystem::path& data_folder);

}  // namespace settings
}  // namespace lumbrake
