#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace lumbrake {

// How the next game to watch is chosen, as the user set it.
enum class GameOrder {
    rotate,  // each game in turn
    list,    // the first game, in the user's order
    ending,  // the game of the campaign that ends first
};

// The setting's text: "list", "ending"; anything else reads as rotate.
GameOrder game_order_of(const std::string& setting);

// The position in `games` (not empty) of the next game to watch. `ends` gives the earliest end of
// each game's earnable campaigns (seconds since the epoch; a game without one ends last); `resting`
// the games whose channel search found nothing lately, tried by "list" and "ending" only when every
// game rests. Rotation, and the other two when every game rests, take the position after
// `current_idx`, round the list.
std::size_t next_game_index(GameOrder order, const std::vector<std::string>& games, int current_idx,
                            const std::map<std::string, double>& ends, const std::set<std::string>& resting);

}  // namespace lumbrake
