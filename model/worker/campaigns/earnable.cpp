/*
 * Tells what can be earned of campaigns at a given moment, from their dates, status, account link
 * and drops. The campaign as a whole is judged first, and only then are its drops searched for one
 * that can still be finished. Nothing is remembered, so an answer holds only for the `now` it was
 * asked with.
 */
#include "model/worker/campaigns/earnable.h"

#include <algorithm>
#include <optional>

#include "model/worker/campaigns/drop_timing.h"

namespace lumbrake {

namespace {

// The earlier of two ends, either of which may be unknown.
std::optional<double> earlier(std::optional<double> a, std::optional<double> b) {
    // An unknown end sets no limit, so the other one decides; with both unknown there is no value.
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// Unclaimed, earned by watching, wanted, and short of its minutes. A drop given for a subscription or
// one the user skipped is never waited for, so it keeps no other drop of its campaign back.
bool waits_for_minutes(const Drop& drop) {
    return !drop.claimed && !drop.skipped && !needs_subscription(drop) && drop.minutes < drop.required;
}

bool drop_earnable(const Campaign& campaign, const Drop& drop, double now) {
    if (!waits_for_minutes(drop)) return false;
    // A drop without a start of its own counts as begun.
    if (drop.starts_at && *drop.starts_at > now) return false;
    const std::optional<double> ends = earlier(campaign.ends_at, drop.ends_at);
    if (ends && *ends <= now) return false;
    return can_finish_in_time(drop.minutes, drop.required, ends, now);
}

}  // namespace

bool is_upcoming(const Campaign& campaign, double now) {
    // A known start outweighs the status, which may be out of date.
    if (campaign.starts_at) return *campaign.starts_at > now;
    return campaign.status == "UPCOMING";
}

bool is_active(const Campaign& campaign, double now) {
    // An upcoming campaign without a start has nothing to show that it began, so it stays
    // inactive.
    const bool begun = campaign.status == "ACTIVE" || (campaign.status == "UPCOMING" && campaign.starts_at);
    if (!begun || is_upcoming(campaign, now)) return false;
    return !campaign.ends_at || *campaign.ends_at > now;
}

bool needs_link(const Campaign& campaign) { return !campaign.connected && !campaign.link.empty(); }

bool can_finish(const Campaign& campaign, double now) {
    // Drops that wait for no minutes pass, so a campaign without drops can finish too. Unlike in
    // drop_earnable, a drop's start plays no part.
    return std::all_of(campaign.drops.begin(), campaign.drops.end(), [&](const Drop& drop) {
        return !waits_for_minutes(drop) ||
               can_finish_in_time(drop.minutes, drop.required, earlier(campaign.ends_at, drop.ends_at), now);
    });
}

bool earnable_now(const Campaign& campaign, double now) {
    if (!is_active(campaign, now) || needs_link(campaign)) return false;
    return std::any_of(campaign.drops.begin(), campaign.drops.end(),
                       [&](const Drop& drop) { return drop_earnable(campaign, drop, now); });
}

bool all_skipped(const Campaign& campaign) {
    bool skipped_any = false;
    for (const Drop& drop : campaign.drops) {
        if (drop.claimed) continue;
        // Tested before the subscription, so a skipped subscription drop counts as skipped too.
        // Any other unclaimed drop ends the search, even one with its minutes full. When every
        // drop is claimed, the result is false.
        if (drop.skipped) {
            skipped_any = true;
        } else if (!needs_subscription(drop)) {
            return false;
        }
    }
    return skipped_any;
}

std::optional<double> next_start(const std::vector<Campaign>& campaigns, double now) {
    std::optional<double> next;
    const auto consider = [&](std::optional<double> start) {
        // Strictly later than `now`: at 100, starts of 90, 300 and 200 give 200.
        if (start && *start > now && (!next || *start < *next)) next = start;
    };
    for (const Campaign& campaign : campaigns) {
        // An ended campaign is passed over along with its drops, whatever starts they name.
        if (campaign.ends_at && *campaign.ends_at <= now) continue;
        consider(campaign.starts_at);
        for (const Drop& drop : campaign.drops) consider(drop.starts_at);
    }
    return next;
}

std::vector<std::string> earnable_games(const std::vector<Campaign>& campaigns, double now) {
    std::vector<std::string> games;
    for (const Campaign& campaign : campaigns) {
        if (campaign.game.empty() || !earnable_now(campaign, now)) continue;
        // The search through the names already found keeps the campaigns' order, which a set would
        // lose.
        if (std::find(games.begin(), games.end(), campaign.game) == games.end()) games.push_back(campaign.game);
    }
    return games;
}

}  // namespace lumbrake
