/*
 * Stores a text's game names as keys, so that lookups compare by game_key.
 */
#include "model/worker/channels/skip_list.h"

#include "model/worker/channels/target_games.h"

namespace lumbrake {

SkipList::SkipList(std::string_view text) {
    const TargetGames names(text);
    for (const std::string& name : names.names()) {
        std::string folded = game_key(name);
        // An empty key would match every name that has none.
        if (!folded.empty()) keys_.insert(std::move(folded));
    }
}

bool SkipList::contains(std::string_view name) const {
    if (keys_.empty()) return false;
    return keys_.count(game_key(name)) != 0;
}

std::string SkipList::key() const {
    std::string joined;
    // The newline keeps "ab" apart from "a" and "b".
    for (const std::string& name : keys_) joined += name + '\n';
    return joined;
}

}  // namespace lumbrake
