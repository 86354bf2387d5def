#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/worker/drops/drop_card.h"

namespace lumbrake {

// Claims as Twitch confirms them, not as buttons are clicked. A drop listed unclaimed by one drop
// check is claimed when the next check shows it claimed, or, once it was finished and a claim button
// has been clicked since, when it is gone from the campaigns in progress. Each drop is told once.
class ClaimConfirmations {
public:
    // The key of a drop in `claimed` below: its id, or, when Twitch gives none, its game and its own
    // name (never its reward's: two drops may give one reward).
    static std::string key_of(const std::string& id, const std::string& game, const std::string& drop_name);
    // The key of a drop's card; none for a card without an id or a name of its own.
    static std::optional<std::string> key_of_card(const DropCard& card);

    // A claim button was clicked (on a channel page or in the inventory): for every drop finished now.
    void clicked();

    // One complete drop check: `cards` lists its unclaimed drops, `claimed` the keys of the drops
    // it saw claimed. Returns the drops whose claim this check confirms.
    struct Claim {
        std::string name;
        std::string image;  // the reward's picture, as its card gave it; may be empty
        bool operator==(const Claim&) const = default;
    };
    std::vector<Claim> confirmed(const std::vector<DropCard>& cards, const std::set<std::string>& claimed);

private:
    struct Listed {
        std::string name;
        std::string image;
        bool finished = false;
        bool clicked = false;
    };
    std::map<std::string, Listed> listed_;  // by key: the drops of the latest check
    std::set<std::string> told_;
};

}  // namespace lumbrake
