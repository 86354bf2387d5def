#pragma once

#include <nlohmann/json.hpp>

#include "model/worker/campaigns/campaigns.h"
#include "model/worker/drops/drop_card.h"

namespace lumbrake {

class TargetGames;

// A drop's card as the panel receives it: "game", "name", "pct", "cur", "req", "image", then
// "connected": false and "link" (when known) for a campaign not connected, "can_finish": false for a
// drop that cannot finish in time, and "watched": false for a drop whose game is not the watched one.
nlohmann::ordered_json drop_card_json(const DropCard& card, bool watched);

// A campaign's card on the panel's campaigns tab, with its drops (see WorkerHost::update_campaigns):
// "skipped": true after its other members when all that is left of it is skipped (see all_skipped),
// and on a drop "needs_subscription": true when Twitch gives it for subscribing, "skipped": true when
// the user never wants it.
nlohmann::ordered_json campaign_card_json(const Campaign& campaign, const TargetGames& targets, double now);

}  // namespace lumbrake
