// The one place where the worker's typed drops and campaigns become the panel's JSON, and where they
// are handed over to it.
#include "model/worker/panel_cards.h"

#include <cmath>
#include <utility>

#include "model/worker/browser_thread.h"
#include "model/worker/campaigns/earnable.h"
#include "model/worker/channels/target_games.h"

namespace lumbrake {

namespace {

using Json = nlohmann::ordered_json;

// A whole number of minutes as an integer, as Twitch writes them.
Json minutes_value(double minutes) {
    if (std::floor(minutes) == minutes && std::fabs(minutes) < 1e15) return static_cast<std::int64_t>(minutes);
    return minutes;
}

}  // namespace

Json drop_card_json(const DropCard& card, bool watched) {
    Json record = Json::object();
    record["game"] = card.game;
    record["name"] = shown_drop_name(card.name);
    record["pct"] = card.pct;
    record["cur"] = minutes_value(card.minutes);
    record["req"] = minutes_value(card.required);
    record["image"] = card.image;
    if (!card.connected) {
        record["connected"] = false;
        if (!card.link.empty()) record["link"] = card.link;
    }
    if (!card.can_finish) record["can_finish"] = false;
    if (!watched) record["watched"] = false;
    return record;
}

Json campaign_card_json(const Campaign& campaign, const TargetGames& targets, double now) {
    Json drops = Json::array();
    for (const Drop& drop : campaign.drops) {
        Json entry = {{"id", drop.id},
                      {"name", shown_drop_name(drop.name)},
                      {"image", drop.image},
                      {"cur", minutes_value(drop.minutes)},
                      {"req", minutes_value(drop.required)},
                      {"claimed", drop.claimed}};
        // Only what holds is said, so that the cards of the campaigns without either stay as they were.
        if (needs_subscription(drop)) entry["needs_subscription"] = true;
        if (drop.skipped) entry["skipped"] = true;
        drops.push_back(std::move(entry));
    }
    const bool target = !campaign.game.empty() && targets.contains(campaign.game);
    Json card = {{"id", campaign.id},
                 {"name", campaign.name},
                 {"game", campaign.game},
                 {"target", target},
                 {"status", campaign.status},
                 {"start", campaign.start_text},
                 {"end", campaign.end_text},
                 {"upcoming", is_upcoming(campaign, now)},
                 {"connected", campaign.connected},
                 {"link", campaign.link},
                 {"can_finish", can_finish(campaign, now)},
                 {"earnable", target && earnable_now(campaign, now)},
                 {"channels", campaign.channels},
                 {"drops", std::move(drops)}};
    if (all_skipped(campaign)) card["skipped"] = true;
    return card;
}

void BrowserThread::show_drops() {
    const auto& shown = desk_.shown();
    if (!shown) return;
    // Only the campaign of the game being watched earns minutes: the others' cards say how many they
    // still need, not when they would be done.
    const auto watched = watched_game();
    Json records = Json::array();
    for (const DropCard& card : *shown) {
        records.push_back(drop_card_json(card, !watched || watched->empty() || same_game(card.game, *watched)));
    }
    host.update_drops(std::move(records));
}

void BrowserThread::show_campaigns() {
    if (auto shown = book_.cards_to_show()) host.update_campaigns(std::move(shown->cards), shown->complete_list);
}

}  // namespace lumbrake
