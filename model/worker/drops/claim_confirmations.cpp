/*
 * Finds newly claimed drops by comparing each drop check with the one before it. confirmed() walks
 * the drops that the previous check listed, then puts the new list in their place, so it must run
 * once per check and in order. A clicked() between two checks marks the finished drops, so that
 * their absence from the next list counts as a claim.
 */
#include "model/worker/drops/claim_confirmations.h"

namespace lumbrake {

std::string ClaimConfirmations::key_of(const std::string& id, const std::string& game, const std::string& drop_name) {
    // An id holds no line break, so the two kinds of key never meet.
    return id.empty() ? game + '\n' + drop_name : "id\n" + id;
}

std::optional<std::string> ClaimConfirmations::key_of_card(const DropCard& card) {
    if (card.id.empty() && card.drop_name.empty()) return std::nullopt;
    return key_of(card.id, card.game, card.drop_name);
}

void ClaimConfirmations::clicked() {
    for (auto& [key, drop] : listed_) {
        if (drop.finished) drop.clicked = true;
    }
}

std::vector<ClaimConfirmations::Claim> ClaimConfirmations::confirmed(const std::vector<DropCard>& cards,
                                                                     const std::set<std::string>& claimed) {
    std::map<std::string, Listed> listed;
    for (const DropCard& card : cards) {
        const std::optional<std::string> key = key_of_card(card);
        if (!key) continue;
        Listed drop{card.name, card.image, card.finished(), false};
        // The list is built anew at each check, so an earlier click must be carried over; a drop
        // that is no longer finished loses it.
        if (const auto before = listed_.find(*key); before != listed_.end() && drop.finished) {
            drop.clicked = before->second.clicked;
        }
        listed.emplace(*key, drop);
    }
    std::vector<Claim> claims;
    for (const auto& [key, drop] : listed_) {
        const bool seen_claimed = claimed.count(key) != 0;
        const bool gone_after_click = listed.count(key) == 0 && drop.finished && drop.clicked;
        // The insert stands last, so a key counts as told only once its claim is confirmed.
        if ((seen_claimed || gone_after_click) && told_.insert(key).second) claims.push_back({drop.name, drop.image});
    }
    listed_ = std::move(listed);
    return claims;
}

}  // namespace lumbrake
