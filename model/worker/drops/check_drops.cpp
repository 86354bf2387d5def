#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "model/worker/twitch/answer_reading.h"
#include "model/worker/campaigns/campaigns.h"
#include "model/worker/browser_thread.h"
#include "model/worker/campaigns/drop_timing.h"
#include "model/worker/twitch/gql_queries.h"
#include "model/worker/panel_cards.h"
#include "model/worker/twitch/refusals.h"
#include "model/worker/worker_texts.h"

namespace lumbrake {

namespace {

using answer::AnswerError;
using answer::Json;

const std::string NAMELESS_DROP = "未知掉寶";
const std::string DEFAULT_GAME = "Twitch";

// Progress in whole percent: the quotient first, then times 100, truncated toward zero, at most 100.
std::int64_t percent(const Json& cur, const Json& req) {
    const double watched = answer::expect_number(cur, "currentMinutesWatched");
    if (req.is_null()) throw AnswerError("requiredMinutesWatched is null");
    const double required = answer::expect_number(req, "requiredMinutesWatched");
    if (required == 0.0) throw AnswerError("division by zero: requiredMinutesWatched is 0");
    // Below zero either gives no percentage a card can show (and far below, none JSON can write).
    if (required < 0.0) throw AnswerError("requiredMinutesWatched is below zero");
    if (watched < 0.0) throw AnswerError("currentMinutesWatched is below zero");
    const double pct = std::trunc(watched / required * 100.0);
    return pct > 100.0 ? 100 : static_cast<std::int64_t>(pct);
}

// The text members of a card are texts; anything else in their place is a malformed answer.
const Json& text_value(const Json& value, const std::string& what) {
    answer::expect_text(value, what);
    return value;
}

// The first benefit of a drop's non-empty benefit edges (an empty map when the edge has none).
Json first_benefit(const Json& edges) {
    const Json& first = answer::expect_list(edges, "benefitEdges").front();
    const Json* benefit = answer::find_member(first, "benefit");
    if (benefit == nullptr) return Json::object();
    if (benefit->is_null()) throw AnswerError("benefit is null");
    return *benefit;
}

// The name a drop is shown with: its first benefit's name when present, else its own name (null when
// it is null), "未知掉寶" when it has none.
Json drop_name(const Json& drop) {
    const Json* own_name = answer::find_member(drop, "name");
    Json name = own_name == nullptr ? Json(NAMELESS_DROP) : *own_name;
    if (!name.is_null()) text_value(name, "the drop's name");
    if (const Json* edges = answer::tested_member(drop, "benefitEdges")) {
        const Json benefit = first_benefit(*edges);
        if (const Json* benefit_name = answer::tested_member(benefit, "name")) {
            name = text_value(*benefit_name, "the benefit's name");
        }
    }
    return name;
}

std::string drop_id(const Json& drop) {
    const Json* id = answer::find_member(drop, "id");
    return id != nullptr && id->is_string() ? id->get<std::string>() : "";
}

// The drop's own name, "" when it has none: with its game, what tells a drop without an id.
std::string own_name(const Json& drop) {
    const Json* name = answer::find_member(drop, "name");
    return name != nullptr && name->is_string() ? name->get<std::string>() : "";
}

// The card of one unclaimed drop whose progress has been checked.
DropCard drop_card(const std::string& game_name, const Json& drop, const Json& self_drop) {
    const Json* req_member = answer::find_member(drop, "requiredMinutesWatched");
    const Json req = req_member == nullptr ? Json(1) : *req_member;
    const Json& cur = answer::required_member(self_drop, "currentMinutesWatched");
    DropCard card;
    card.pct = percent(cur, req);
    card.minutes = cur.get<double>();
    card.required = req.get<double>();

    const Json name = drop_name(drop);
    if (name.is_string()) card.name = name.get<std::string>();
    if (const Json* edges = answer::tested_member(drop, "benefitEdges")) {
        const Json benefit = first_benefit(*edges);
        if (const Json* image = answer::tested_member(benefit, "imageAssetURL")) {
            card.image = text_value(*image, "imageAssetURL").get<std::string>();
        }
    }
    card.game = game_name;
    // Kept for matching claims by drop; the panel's cards do not show them.
    card.id = drop_id(drop);
    card.drop_name = own_name(drop);
    return card;
}

// Whether a drop can be earned by watching: its required minutes are missing (taken as 1) or above
// zero. Subscription drops, and drops earned some other way, require 0 minutes, or none at all.
bool earned_by_watching(const Json& drop) {
    const Json* req = answer::find_member(drop, "requiredMinutesWatched");
    if (req == nullptr) return true;
    return !req->is_null() && answer::expect_number(*req, "requiredMinutesWatched") != 0.0;
}

// Whether a drop is listed: it has progress, is not claimed, and has minutes watched (0 or more).
bool is_listed(const Json& self_drop) {
    const Json& claimed = answer::required_member(self_drop, "isClaimed");
    if (!claimed.is_null() && !claimed.is_boolean()) {
        throw AnswerError("isClaimed is " + answer::kind_of(claimed) + ", not a boolean");
    }
    if (claimed.is_boolean() && claimed.get<bool>()) return false;
    const Json* cur = answer::find_member(self_drop, "currentMinutesWatched");
    if (cur == nullptr) return false;
    if (cur->is_null()) throw AnswerError("currentMinutesWatched is null");
    return answer::expect_number(*cur, "currentMinutesWatched") >= 0.0;
}

std::string campaign_game(const Json& campaign) {
    const Json* game = answer::tested_member(campaign, "game");
    if (game == nullptr) return DEFAULT_GAME;
    return answer::expect_text(answer::required_member(*game, "name"), "the game's name");
}

std::string drop_label(const Json& drop) {
    const Json name = drop_name(drop);
    return name.is_string() ? name.get<std::string>() : NAMELESS_DROP;
}

// What a campaign says of itself beyond its drops. Members that are missing or of another kind are
// taken as Twitch's usual: connected, no link, no known end.
struct CampaignTerms {
    std::string label;  // how the log names it: its name, else its id, else its game
    bool connected = true;
    std::string link;
    std::optional<double> ends_at;
};

std::string text_or_empty(const Json& parent, const std::string& key) {
    const Json* value = answer::find_member(parent, key);
    return value != nullptr && value->is_string() ? value->get<std::string>() : "";
}

CampaignTerms campaign_terms(const Json& campaign, const std::string& game_name) {
    CampaignTerms terms;
    terms.label = text_or_empty(campaign, "name");
    if (terms.label.empty()) terms.label = text_or_empty(campaign, "id");
    if (terms.label.empty()) terms.label = game_name;
    if (const Json* self = answer::find_member(campaign, "self"); self != nullptr && self->is_object()) {
        const Json* connected = answer::find_member(*self, "isAccountConnected");
        if (connected != nullptr && connected->is_boolean()) terms.connected = connected->get<bool>();
    }
    terms.link = text_or_empty(campaign, "accountLinkURL");
    terms.ends_at = epoch_of_rfc3339(text_or_empty(campaign, "endAt"));
    return terms;
}

// Notes what keeps a drop from being earned or claimed on its card: a campaign not connected (with
// the address where the account is linked) and a drop that cannot finish before its campaign ends.
void mark_blocked(DropCard& card, const CampaignTerms& terms, double now) {
    card.connected = terms.connected;
    card.link = terms.link;
    card.can_finish = can_finish_in_time(card.minutes, card.required, terms.ends_at, now);
}

}  // namespace

// Reads every campaign of the inventory: adds the cards of the listed drops of active campaigns to
// `found.cards`, the keys of their claimed drops to `found.claimed`. A drop
// that cannot be earned by watching, or that cannot be read, is left out, and `note` is told why; a
// campaign that cannot be read fails the whole pass.
void BrowserThread::read_campaigns(const Json& inventory, double now, CheckedDrops& found) {
    const Json* campaigns = answer::tested_member(inventory, "dropCampaignsInProgress");
    if (campaigns == nullptr) return;
    for (const Json& campaign : answer::expect_list(*campaigns, "dropCampaignsInProgress")) {
        const Json& status = answer::required_member(campaign, "status");
        if (status != "ACTIVE") continue;
        const std::string game_name = campaign_game(campaign);
        const CampaignTerms terms = campaign_terms(campaign, game_name);

        const Json* drops = answer::find_member(campaign, "timeBasedDrops");
        if (drops == nullptr) continue;
        std::size_t position = 0;
        bool listed_any = false;
        for (const Json& drop : answer::expect_list(*drops, "timeBasedDrops")) {
            ++position;
            try {
                const Json* self_drop = answer::tested_member(drop, "self");
                if (self_drop == nullptr) continue;
                if (!is_listed(*self_drop)) {
                    const Json* claimed = answer::find_member(*self_drop, "isClaimed");
                    if (claimed != nullptr && claimed->is_boolean() && claimed->get<bool>()) {
                        found.claimed.insert(ClaimConfirmations::key_of(drop_id(drop), game_name, own_name(drop)));
                    }
                    continue;
                }
                if (!earned_by_watching(drop)) {
                    log_once("💡 掉寶 [" + drop_label(drop) + "] (" + game_name + ") 需要訂閱或無法靠觀看取得，不列入進度。");
                    continue;
                }
                DropCard card = drop_card(game_name, drop, *self_drop);
                mark_blocked(card, terms, now);
                found.cards.push_back(std::move(card));
                listed_any = true;
            } catch (const std::exception& error) {
                log_once("⚠️ 略過 [" + game_name + "] 第 " + std::to_string(position) + " 個無法解析的掉寶: " + error.what());
            }
        }
        if (!terms.connected && listed_any) found.unconnected.push_back({game_name, terms.label, terms.link});
    }
}

void BrowserThread::check_drops() {
    check_worked_ = false;
    const std::optional<Json> reply = gql_.ask(INVENTORY_QUERY, INVENTORY_PATH, true);
    if (!reply || answer::is_absent(&*reply) || !reply->is_object()) return;
    const Json* data = answer::find_member(*reply, "data");
    // No data, or data that is no map: no answer this check can read; the next check comes as usual.
    if (data == nullptr || !data->is_object()) return;
    const Json* current_user = answer::tested_member(*data, "currentUser");
    if (current_user == nullptr) {
        // Twitch answers a token that it no longer takes with no user; once may be a passing fault.
        if (const Json* user = answer::find_member(*data, "currentUser"); user != nullptr && user->is_null()) {
            gql_.null_user(context_.clock->monotonic());
        }
        return;
    }
    gql_.user_seen();

    try {
        CheckedDrops found;
        const Json& inventory = answer::required_member(*current_user, "inventory");
        std::vector<Campaign> begun;
        const Json* rewards = nullptr;
        if (answer::is_present(&inventory)) {
            read_campaigns(inventory, context_.clock->now(), found);
            // What cannot be read of it has been told by the cards' reading.
            begun = read_campaign_list(answer::find_member(inventory, "dropCampaignsInProgress"),
                                       [](const std::string&) {});
            rewards = answer::find_member(inventory, "gameEventDrops");
        }

        book_.take_inventory(std::move(begun), rewards);
        campaigns_changed();
        fresh_drops_ = found.cards;
        shown_drops_ = found.cards;
        show_drops();
        check_worked_ = true;
        log("已更新掉寶進度！");
        for (const auto& claim : claims_.confirmed(found.cards, found.claimed)) {
            log(drop_claimed_text(claim.name));
            notify_drop_claimed(claim.name, claim.image);
        }
        for (const auto& campaign : found.unconnected) tell_not_connected(campaign);
    } catch (const std::exception& error) {
        log(std::string("⚠️ 解析掉寶進度時發生錯誤: ") + error.what());
    }
}

void BrowserThread::log_once(const std::string& text) {
    if (!logged_once_.insert(text).second) return;
    log(text);
}

}  // namespace lumbrake
