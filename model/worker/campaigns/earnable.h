#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/worker/campaigns/campaigns.h"

namespace lumbrake {

// What can be earned of a campaign at `now` (seconds since the epoch).

// Whether it starts later.
bool is_upcoming(const Campaign& campaign, double now);
// Whether it runs at `now`: Twitch calls it active, or called it upcoming and its start has passed
// since (the list says so only at its next turn); and it has not ended.
bool is_active(const Campaign& campaign, double now);
// Whether Twitch asks for the game's account to be linked first (a campaign not connected that names
// no place to link needs none).
bool needs_link(const Campaign& campaign);
// Whether every unclaimed drop earned by watching and not skipped can still be finished before it ends.
bool can_finish(const Campaign& campaign, double now);
// Whether watching now earns it something: it is active (status ACTIVE, between its start and end),
// needs no link, and has an unclaimed drop earned by watching, begun and not ended, whose remaining
// minutes fit before its end; a drop given for a subscription, or one the user skipped, is none.
// Whether its game is a target, and whether a channel it names is live, are the caller's questions.
bool earnable_now(const Campaign& campaign, double now);
// Whether the user skipped all that is left of it: some unclaimed drop is skipped, and every other
// unclaimed drop is one given for a subscription.
bool all_skipped(const Campaign& campaign);

// The games (never "") with a campaign earnable now, in the campaigns' order, each once.
std::vector<std::string> earnable_games(const std::vector<Campaign>& campaigns, double now);

// The next start after `now` of a campaign, or of a drop of a campaign, that has not ended: when more
// may become earnable. No value when none starts later.
std::optional<double> next_start(const std::vector<Campaign>& campaigns, double now);

}  // namespace lumbrake
