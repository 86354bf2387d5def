#include "model/worker/drops/finished_drops.h"

#include <algorithm>

#include "model/worker/drops/claim_confirmations.h"

namespace lumbrake {

double FinishedDrops::revisit_after(int visits) {
    double wait = FIRST_REVISIT;
    for (int i = 1; i < visits && wait < LONGEST_REVISIT; ++i) wait *= 2;
    return std::min(wait, LONGEST_REVISIT);
}

std::vector<FinishedDrops::Finished> FinishedDrops::finished_in(const std::vector<DropCard>& cards) {
    std::vector<Finished> finished;
    for (const DropCard& card : cards) {
        // Twitch offers "Connect", not "Claim", for a campaign not linked to the game's account.
        if (!card.finished() || !card.connected) continue;
        const std::string& name = card.name;
        // Cards list unclaimed drops only: one at 100 % waits for its claim.
        finished.push_back({ClaimConfirmations::key_of(card.id, card.game, card.drop_name), name});
    }
    return finished;
}

std::vector<std::string> FinishedDrops::due(double now, const std::vector<DropCard>& cards) {
    const std::vector<Finished> finished = finished_in(cards);
    std::vector<std::string> names;
    std::set<std::string> seen_now;
    for (const Finished& drop : finished) {
        if (!seen_now.insert(drop.key).second) continue;
        if (seen_before_.count(drop.key) == 0) continue;
        const auto visited = visits_.find(drop.key);
        if (visited != visits_.end() && now - visited->second.last < revisit_after(visited->second.count)) continue;
        names.push_back(drop.name);
    }
    if (!names.empty()) {
        std::set<std::string> noted;
        for (const Finished& drop : finished) {
            if (seen_before_.count(drop.key) == 0 || !noted.insert(drop.key).second) continue;
            Visits& visits = visits_[drop.key];
            visits.last = now;
            ++visits.count;
        }
    }
    seen_before_ = std::move(seen_now);
    return names;
}

std::vector<std::string> FinishedDrops::to_claim_by_hand(const std::vector<DropCard>& cards) {
    std::vector<std::string> names;
    for (const Finished& drop : finished_in(cards)) {
        const auto visited = visits_.find(drop.key);
        if (visited == visits_.end() || visited->second.count < VISITS_BEFORE_HAND_CLAIM) continue;
        if (told_by_hand_.insert(drop.key).second) names.push_back(drop.name);
    }
    return names;
}

void FinishedDrops::forget_sightings() { seen_before_.clear(); }

}  // namespace lumbrake
