/*
 * Turns the inventory answer of a drop check into cards, claims and notices, and feeds the watches
 * that judge progress. read() only builds an Inventory; take() then stores its cards, confirmed()
 * compares it with the check before, and tell() reports the outcome. The cards are held twice:
 * shown_ stays until the next check, while fresh_ is used up by take_minutes(), whose minutes go
 * on to stall() and watch_counting(). Notices go out through the functions in Parts.
 */
#include "model/worker/drops/drop_desk.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <map>
#include <utility>

#include "model/language/tr.h"
#include "model/worker/campaigns/drop_timing.h"
#include "model/worker/channels/target_games.h"
#include "model/worker/twitch/answer_reading.h"
#include "model/worker/worker_texts.h"

namespace lumbrake {

namespace {

using answer::Json;

constexpr const char* NOT_CONNECTED_TITLE = N_("⚠️ 需先連結遊戲帳號");
const std::string INVENTORY_ADDRESS = "https://www.twitch.tv/drops/inventory";
constexpr const char* CLAIM_BY_HAND_TITLE = N_("⚠️ 掉寶需要手動領取");
constexpr const char* NOT_COUNTED_TITLE = N_("⚠️ Twitch 沒有計算觀看時間");
constexpr const char* NOT_COUNTED_BODY = N_("請確認廣告阻擋或 DNS 過濾沒有封鎖 spade.twitch.tv");
// The log's line: the notice's title and body in one.
constexpr const char* NOT_COUNTED_LINE = N_("⚠️ Twitch 沒有計算觀看時間：請確認廣告阻擋或 DNS 過濾沒有封鎖 spade.twitch.tv");
constexpr const char* DROP_CLAIMED_TITLE = N_("🎟️ 已領取 Twitch 掉寶");

std::string not_connected_body(const std::string& game, const std::string& campaign, const std::string& link) {
    if (link.empty()) return tr("[{1}] 的掉寶活動「{2}」需先連結遊戲帳號才能領取", game, campaign);
    return tr("[{1}] 的掉寶活動「{2}」需先連結遊戲帳號才能領取：{3}", game, campaign, link);
}

std::string claim_by_hand_body(const std::string& name) {
    return tr("掉寶 [{1}] 在掉寶庫存頁面領取三次仍未成功，請自行到 {2} 領取。", shown_drop_name(name), INVENTORY_ADDRESS);
}

std::string not_by_watching(const std::string& drop, const std::string& game) {
    return tr("💡 掉寶 [{1}] ({2}) 需要訂閱或無法靠觀看取得，不列入進度。", shown_drop_name(drop), game);
}

// Progress in whole percent: the quotient first, then times 100, truncated toward zero, at most 100.
std::int64_t percent(double watched, double required) {
    // Truncation keeps 59.5 of 60 minutes at 99, so DropCard::finished() holds only when the full
    // time is reached; equal figures divide to exactly 1 and give 100. `required` must not be
    // zero.
    const double pct = std::trunc(watched / required * 100.0);
    // The cap is applied before the cast, since converting a double too large for the integer type
    // is undefined.
    return pct > 100.0 ? 100 : static_cast<std::int64_t>(pct);
}

// How the log names a campaign: its name, else its id, else its game.
std::string label_of(const Campaign& campaign) {
    if (!campaign.name.empty()) return campaign.name;
    if (!campaign.id.empty()) return campaign.id;
    return shown_game(campaign);
}

// The card of an unclaimed drop in progress, earned by watching, with what keeps it back: a campaign
// not connected (and where the account is linked), and a drop that cannot finish before its campaign
// ends.
DropCard card_of(const Campaign& campaign, const Drop& drop, double now) {
    DropCard card;
    card.id = drop.id;
    card.game = shown_game(campaign);
    card.name = drop.name;
    card.drop_name = drop.own_name;
    card.image = drop.image;
    card.minutes = drop.minutes;
    card.required = drop.required;
    card.pct = percent(drop.minutes, drop.required);
    card.connected = campaign.connected;
    card.link = campaign.link;
    card.can_finish = can_finish_in_time(drop.minutes, drop.required, campaign.ends_at, now);
    return card;
}

}  // namespace

// All three functions must be set: they are called without a check, and an empty std::function
// throws std::bad_function_call.
DropDesk::DropDesk(Parts parts) : parts_(std::move(parts)) {}

DropDesk::Inventory DropDesk::read(const Json& inventory, double now) {
    Inventory found;
    const Json* campaigns = answer::tested_member(inventory, "dropCampaignsInProgress");
    if (campaigns == nullptr) return found;
    std::size_t at = 0;
    for (const Json& element : answer::expect_list(*campaigns, "dropCampaignsInProgress")) {
        ++at;
        // What is told of the drops left out, in their order.
        std::map<std::size_t, std::string> told;
        Campaign campaign;
        try {
            // The reasons are only collected here, because the game's name that their log lines
            // need is known once the whole campaign has been read.
            campaign = read_campaign(element, [&](std::size_t position, const std::string& why) { told[position] = why; });
        } catch (const std::exception& error) {
            parts_.log_once(tr("⚠️ 略過第 {1} 個無法解析的掉寶活動: {2}", at, error.what()));
            // One unreadable campaign costs only itself; `at` has already counted it, so the
            // positions told for later ones stay true to the list.
            continue;
        }
        const std::string game = shown_game(campaign);
        // Must run before the loop below, which puts finished lines into the same map; those would
        // otherwise be wrapped a second time.
        for (auto& [position, why] : told) why = tr("⚠️ 略過 [{1}] 第 {2} 個無法解析的掉寶: {3}", game, position, why);
        bool listed_any = false;
        for (const Drop& drop : campaign.drops) {
            // Leaves only the drop loop: an inactive campaign gives no cards or claims but is
            // still added to `begun`.
            if (campaign.status != "ACTIVE") break;
            if (drop.claimed) {
                // Built from the same id, game and own name that card_of() puts on a card, so a
                // drop claimed now matches the card it had in an earlier check.
                found.claimed.insert(ClaimConfirmations::key_of(drop.id, game, drop.own_name));
                continue;
            }
            if (!drop.in_progress) continue;
            if (needs_subscription(drop)) {
                // Subscription drops, and drops earned some other way.
                told[drop.position] = not_by_watching(drop.name, game);
                continue;
            }
            found.cards.push_back(card_of(campaign, drop, now));
            listed_any = true;
        }
        // A campaign that is not active has nothing to show, and nothing to say of its drops.
        if (campaign.status == "ACTIVE") {
            for (const auto& [position, line] : told) parts_.log_once(line);
            // A campaign without a card is passed over, so nobody is asked to link an account for
            // drops that are all claimed or left out.
            if (!campaign.connected && listed_any) found.unconnected.push_back({game, label_of(campaign), campaign.link});
        }
        // The move comes last, as the lines above still read the campaign.
        found.begun.push_back(std::move(campaign));
    }
    return found;
}

void DropDesk::take(const Inventory& checked) {
    fresh_ = checked.cards;
    shown_ = checked.cards;
}

std::vector<ClaimConfirmations::Claim> DropDesk::confirmed(const Inventory& checked) {
    // Replaces the list kept from the previous check, so a second call with the same inventory
    // would compare it with itself.
    return claims_.confirmed(checked.cards, checked.claimed);
}

void DropDesk::tell(const Inventory& checked, const std::vector<ClaimConfirmations::Claim>& claims) {
    for (const auto& claim : claims) {
        const std::string text = drop_claimed_text(shown_drop_name(claim.name));
        parts_.log(text);
        parts_.notify(tr(DROP_CLAIMED_TITLE), text, claim.image);
    }
    for (const auto& campaign : checked.unconnected) tell_not_connected(campaign);
}

void DropDesk::tell_not_connected(const NotConnected& campaign) {
    // The link is not part of the key, so a campaign whose link changes is not told again.
    if (!told_not_connected_.insert(campaign.game + '\n' + campaign.campaign).second) return;
    const std::string body = not_connected_body(campaign.game, campaign.campaign, campaign.link);
    parts_.log("⚠️ " + body);
    parts_.notify(tr(NOT_CONNECTED_TITLE), body, "");
}

std::optional<ProgressWatch::Minutes> DropDesk::take_minutes(const std::string& game) {
    // Empties fresh_ even when no card fits the game. A second call before the next take() gives
    // no value, which differs from an empty list: new figures, but none that can rise.
    const std::optional<std::vector<DropCard>> cards = std::exchange(fresh_, std::nullopt);
    if (!cards) return std::nullopt;
    ProgressWatch::Minutes minutes;
    for (const DropCard& card : *cards) {
        // A drop at 60 of 60 minutes is skipped, since its standing still would look like a stall;
        // one at 59 of 60 is kept.
        if (!same_game(card.game, game) || card.minutes >= card.required) continue;
        minutes.emplace_back(card.name, card.minutes);
    }
    return minutes;
}

ProgressWatch::Verdict DropDesk::stall(double now, const std::string& channel, const ProgressWatch::Minutes& minutes) {
    return progress_.observe(now, channel, minutes);
}

void DropDesk::watch_counting(const std::string& channel, const std::string& load, double played,
                              const ProgressWatch::Minutes& minutes) {
    if (!counting_.observe(channel, load, played, minutes)) return;
    parts_.log(tr(NOT_COUNTED_LINE));
    parts_.notify(tr(NOT_COUNTED_TITLE), tr(NOT_COUNTED_BODY), "");
}

// counting_ is left alone on purpose: its verdict spans two channels in a row and would never be
// reached if each change cleared it.
void DropDesk::channel_left() {
    fresh_.reset();
    progress_.reset();
}

// shown_ is not cleared, so shown() goes on giving the earlier cards until the next take().
void DropDesk::signed_in_anew() {
    fresh_.reset();
    finished_drops_.forget_sightings();
}

// Takes the cards of one check for both questions: the drops to claim by hand are logged and
// notified here, while those due for a visit are returned to the caller.
std::vector<std::string> DropDesk::visit_due(double now, const std::vector<DropCard>& cards) {
    for (const std::string& name : finished_drops_.to_claim_by_hand(cards)) {
        const std::string body = claim_by_hand_body(name);
        parts_.log("⚠️ " + body);
        parts_.notify(tr(CLAIM_BY_HAND_TITLE), body, "");
    }
    return finished_drops_.due(now, cards);
}

}  // namespace lumbrake
