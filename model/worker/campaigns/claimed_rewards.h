#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/worker/campaigns/campaigns.h"

namespace lumbrake {

// What the user has been given beyond the campaigns in progress. Twitch lists a campaign among those
// in progress only while something of it is left: once every drop is claimed it leaves them, while
// the campaigns list still offers it, and only the inventory's rewards (`gameEventDrops`: each reward
// once, with when it was last given) and what the program saw claimed still tell it finished.
// Worker thread only.
class ClaimedRewards {
public:
    // The rewards of one inventory answer (its `gameEventDrops` member): they replace the ones known,
    // unless the answer says nothing of them (a missing or null member keeps what was known). An entry
    // without an id or a readable time is passed over.
    void read_awards(const nlohmann::ordered_json* game_event_drops);
    // The drop `drop_id` was seen claimed in a campaign in progress.
    void saw_claimed(const std::string& drop_id);
    // A new sign-in, maybe of another user: nothing is known.
    void forget() { *this = ClaimedRewards(); }

    // Marks claimed (with its minutes full) every drop of `campaigns` whose campaign is not in
    // progress (its id not in `in_progress`) that was seen claimed, or whose reward was given at or
    // after its campaign's start. A reward that several campaigns share counts only for the one whose
    // time it was given in: of those that had begun by then, the one that began last.
    void mark_claimed(std::vector<Campaign>& campaigns, const std::set<std::string>& in_progress) const;

private:
    std::map<std::string, double> awarded_at_;  // by reward id, seconds since the epoch
    std::set<std::string> seen_claimed_;        // drop ids
};

}  // namespace lumbrake
