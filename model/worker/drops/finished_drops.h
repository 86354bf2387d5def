#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/worker/drops/drop_card.h"

namespace lumbrake {

// Finished drops that wait for their claim. Fed with the drop cards of each complete drop check;
// says when the drops inventory should be visited to claim them there: a drop listed at 100 % by two
// checks in a row, visited again while it stays unclaimed after 10 minutes, then 20, 40, ... at most
// 2 hours apart. A drop whose campaign is not connected to the game's account cannot be claimed and is
// never visited for.
class FinishedDrops {
public:
    static constexpr double FIRST_REVISIT = 600;
    static constexpr double LONGEST_REVISIT = 7200;
    // After this many visits a drop that stays unclaimed is for the user to claim.
    static constexpr int VISITS_BEFORE_HAND_CLAIM = 3;

    // The wait after the `visits`th visit (1 or more) before the next.
    static double revisit_after(int visits);

    // One complete drop check at `now`. Returns the names of the drops that the visit is for (empty
    // when none is due); the visit is noted at `now` for every finished drop on the inventory.
    std::vector<std::string> due(double now, const std::vector<DropCard>& cards);

    // The finished drops in `cards` that stayed unclaimed after the third visit; each is named once.
    std::vector<std::string> to_claim_by_hand(const std::vector<DropCard>& cards);

    // Forgets the drops seen so far (the visits made stay noted).
    void forget_sightings();

private:
    struct Finished {
        std::string key;   // the drop's id, or its game and name (see ClaimConfirmations::key_of)
        std::string name;  // how the log names it
    };
    struct Visits {
        double last = 0;
        int count = 0;
    };
    static std::vector<Finished> finished_in(const std::vector<DropCard>& cards);

    std::set<std::string> seen_before_;
    std::map<std::string, Visits> visits_;
    std::set<std::string> told_by_hand_;
};

}  // namespace lumbrake
