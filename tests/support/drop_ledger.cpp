#include "tests/support/drop_ledger.h"

#include <algorithm>
#include <cmath>

namespace lumbrake::testing {

bool DropLedger::Campaign::finished() const {
    return std::all_of(drops.begin(), drops.end(), [](const Drop& drop) { return drop.finished(); });
}

DropLedger::DropLedger(const nlohmann::json& campaigns, double seconds_per_minute)
    : minute_ms_(std::max<std::int64_t>(1, std::llround(seconds_per_minute * 1000))) {
    for (const auto& given : campaigns) {
        Campaign campaign;
        campaign.id = given.at("id").get<std::string>();
        campaign.name = given.value("name", campaign.id);
        campaign.game = given.at("game").get<std::string>();
        campaign.status = given.value("status", "ACTIVE");
        campaign.end_at = given.value("endAt", "");
        campaign.connected = given.value("isAccountConnected", true);
        campaign.link_url = given.value("accountLinkURL", "");
        for (const auto& drop : given.at("drops")) {
            Drop entry;
            entry.id = drop.at("id").get<std::string>();
            entry.name = drop.value("name", entry.id);
            entry.required = drop.at("required").get<int>();
            entry.minutes = std::min(entry.required, drop.value("minutes", 0));
            entry.claimed = drop.value("claimed", false);
            entry.claim_fails = drop.value("claim_fails", false);
            if (drop.contains("benefit")) {
                entry.benefit_name = drop["benefit"].value("name", "");
                entry.benefit_image = drop["benefit"].value("image", "");
            }
            campaign.drops.push_back(std::move(entry));
        }
        campaigns_.push_back(std::move(campaign));
    }
}

int DropLedger::report(const std::string& page, const std::string& game, std::int64_t advanced_ms, bool counts) {
    Load& load = loads_[page];
    const std::int64_t step = std::max<std::int64_t>(0, advanced_ms - load.last_advanced_ms);
    load.last_advanced_ms = std::max(load.last_advanced_ms, advanced_ms);
    if (!counts || step == 0) return 0;
    const std::int64_t counted = load.counted_ms[game] += step;
    const int whole = static_cast<int>(counted / minute_ms_);
    const int fresh = whole - load.credited[game];
    load.credited[game] = whole;
    return fresh > 0 ? credit(game, fresh) : 0;
}

int DropLedger::credit(const std::string& game, int minutes) {
    int given = 0;
    for (auto& campaign : campaigns_) {
        if (minutes <= 0) break;
        if (campaign.game != game || campaign.status != "ACTIVE" || !campaign.connected || campaign.finished()) continue;
        int left = 0;
        for (const auto& drop : campaign.drops) left = std::max(left, drop.required - drop.minutes);
        const int used = std::min(left, minutes);
        for (auto& drop : campaign.drops) drop.minutes = std::min(drop.required, drop.minutes + used);
        minutes -= used;
        given += used;
    }
    return given;
}

DropLedger::ClaimOutcome DropLedger::claim(const std::string& drop_id) {
    for (auto& campaign : campaigns_) {
        for (auto& drop : campaign.drops) {
            if (drop.id != drop_id) continue;
            if (drop.claimed) return ClaimOutcome::already_claimed;
            if (!campaign.connected) return ClaimOutcome::not_connected;
            if (!drop.finished()) return ClaimOutcome::not_finished;
            if (drop.claim_fails) return ClaimOutcome::refused;
            drop.claimed = true;
            return ClaimOutcome::claimed;
        }
    }
    return ClaimOutcome::unknown_drop;
}

int DropLedger::minutes(const std::string& drop_id) const {
    for (const auto& campaign : campaigns_) {
        for (const auto& drop : campaign.drops) {
            if (drop.id == drop_id) return drop.minutes;
        }
    }
    return -1;
}

std::vector<std::pair<const DropLedger::Campaign*, const DropLedger::Drop*>> DropLedger::claimable(
    const std::string& game) const {
    std::vector<std::pair<const Campaign*, const Drop*>> found;
    for (const auto& campaign : campaigns_) {
        if (!game.empty() && campaign.game != game) continue;
        for (const auto& drop : campaign.drops) {
            if (drop.finished() && !drop.claimed) found.emplace_back(&campaign, &drop);
        }
    }
    return found;
}

nlohmann::json DropLedger::inventory() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& campaign : campaigns_) {
        nlohmann::json drops = nlohmann::json::array();
        for (const auto& drop : campaign.drops) {
            drops.push_back({{"id", drop.id},
                             {"name", drop.name},
                             {"requiredMinutesWatched", drop.required},
                             {"benefitEdges",
                              {{{"benefit", {{"name", drop.benefit_name}, {"imageAssetURL", drop.benefit_image}}}}}},
                             {"self",
                              {{"currentMinutesWatched", drop.minutes},
                               {"isClaimed", drop.claimed},
                               {"dropInstanceID", drop.finished() && !drop.claimed ? nlohmann::json(drop.id)
                                                                                   : nlohmann::json()}}}});
        }
        list.push_back({{"id", campaign.id},
                        {"name", campaign.name},
                        {"status", campaign.status},
                        {"game", {{"name", campaign.game}}},
                        {"endAt", campaign.end_at},
                        {"self", {{"isAccountConnected", campaign.connected}}},
                        {"accountLinkURL", campaign.link_url},
                        {"timeBasedDrops", std::move(drops)}});
    }
    return list;
}

const char* to_string(DropLedger::ClaimOutcome outcome) {
    switch (outcome) {
        case DropLedger::ClaimOutcome::claimed: return "claimed";
        case DropLedger::ClaimOutcome::refused: return "refused";
        case DropLedger::ClaimOutcome::not_connected: return "not_connected";
        case DropLedger::ClaimOutcome::not_finished: return "not_finished";
        case DropLedger::ClaimOutcome::already_claimed: return "already_claimed";
        case DropLedger::ClaimOutcome::unknown_drop: return "unknown_drop";
    }
    return "?";
}

}  // namespace lumbrake::testing
