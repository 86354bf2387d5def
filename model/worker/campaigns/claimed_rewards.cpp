#include "model/worker/campaigns/claimed_rewards.h"

#include <algorithm>
#include <optional>

#include "model/worker/campaigns/drop_timing.h"

namespace lumbrake {

namespace {

using Json = nlohmann::ordered_json;

std::string text_member(const Json& entry, const char* key) {
    const auto found = entry.find(key);
    return found != entry.end() && found->is_string() ? found->get<std::string>() : "";
}

// The campaign of `campaigns` that a reward given at `awarded` counts for: of those with a drop of
// that reward that had begun by then, the one that began last; none when none had begun.
const Campaign* owner_of(const std::string& reward, double awarded, const std::vector<Campaign>& campaigns) {
    const Campaign* owner = nullptr;
    for (const Campaign& campaign : campaigns) {
        if (!campaign.starts_at || *campaign.starts_at > awarded) continue;
        const bool gives_it = std::any_of(campaign.drops.begin(), campaign.drops.end(),
                                          [&](const Drop& drop) { return drop.reward_id == reward; });
        if (gives_it && (owner == nullptr || *campaign.starts_at > *owner->starts_at)) owner = &campaign;
    }
    return owner;
}

}  // namespace

void ClaimedRewards::read_awards(const Json* game_event_drops) {
    if (game_event_drops == nullptr || !game_event_drops->is_array()) return;
    std::map<std::string, double> awards;
    for (const Json& entry : *game_event_drops) {
        if (!entry.is_object()) continue;
        const std::string id = text_member(entry, "id");
        const std::optional<double> at = epoch_of_rfc3339(text_member(entry, "lastAwardedAt"));
        if (!id.empty() && at) awards[id] = *at;
    }
    awarded_at_ = std::move(awards);
}

void ClaimedRewards::saw_claimed(const std::string& drop_id) {
    if (!drop_id.empty()) seen_claimed_.insert(drop_id);
}

void ClaimedRewards::mark_claimed(std::vector<Campaign>& campaigns, const std::set<std::string>& in_progress) const {
    // Decided on the campaigns as they are, before any is marked.
    std::vector<std::pair<std::size_t, std::size_t>> claimed;  // campaign, drop
    for (std::size_t c = 0; c < campaigns.size(); ++c) {
        const Campaign& campaign = campaigns[c];
        if (!campaign.id.empty() && in_progress.count(campaign.id) != 0) continue;  // its own word holds
        for (std::size_t d = 0; d < campaign.drops.size(); ++d) {
            const Drop& drop = campaign.drops[d];
            bool given = !drop.id.empty() && seen_claimed_.count(drop.id) != 0;
            if (!given && !drop.reward_id.empty()) {
                const auto award = awarded_at_.find(drop.reward_id);
                given = award != awarded_at_.end() && owner_of(drop.reward_id, award->second, campaigns) == &campaign;
            }
            if (given) claimed.emplace_back(c, d);
        }
    }
    for (const auto& [c, d] : claimed) {
        Drop& drop = campaigns[c].drops[d];
        drop.claimed = true;
        drop.minutes = std::max(drop.minutes, drop.required);
    }
}

}  // namespace lumbrake
