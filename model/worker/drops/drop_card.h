#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumbrake {

// One unclaimed drop of an active campaign in the user's inventory, as the worker holds it from the
// drop check that read it until its card is handed to the panel.
struct DropCard {
    std::string id;                   // "" when Twitch gives none; matches claims, never shown
    std::string game;                 // the campaign's game; "Twitch" for a campaign of no game
    std::string name;                 // the reward's name, else the drop's own, else "未知掉寶"
    std::string drop_name;            // the drop's own name ("" when it has none); never shown
    std::string image;                // the reward's image address; may be empty
    double minutes = 0;               // watched so far (0 or more)
    double required = 1;              // to watch (above zero)
    std::int64_t pct = 0;             // progress in whole percent, at most 100
    bool connected = true;            // false when the game's account must be linked first
    std::string link;                 // where that account is linked; may be empty
    bool can_finish = true;           // false when it cannot be finished before its campaign ends

    bool finished() const { return pct >= 100; }
};

}  // namespace lumbrake
