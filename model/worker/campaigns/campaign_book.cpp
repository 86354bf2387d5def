// The campaigns list: every campaign that Twitch offers the user, begun or not, with the details of
// the target games' campaigns that the list leaves out; merged with the inventory's progress, it says
// which games have something to earn, and the panel shows it.
#include "model/worker/campaigns/campaign_book.h"

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

#include "model/language/tr.h"
#include "model/worker/campaigns/earnable.h"
#include "model/worker/channels/skip_list.h"
#include "model/worker/channels/target_games.h"
#include "model/worker/panel_cards.h"
#include "model/worker/twitch/answer_reading.h"
#include "model/worker/twitch/campaign_queries.h"

namespace lumbrake {

namespace {

using answer::Json;

const AnswerPath LIST_PATH = {"currentUser", "dropCampaigns"};
const AnswerPath DETAILS_PATH = {"user", "dropCampaign"};

bool is_target(const std::string& game, const TargetGames& targets) {
    return !game.empty() && targets.contains(game);
}

}  // namespace

CampaignBook::CampaignBook(Parts parts) : parts_(std::move(parts)) {}

std::vector<std::string> CampaignBook::target_names() const { return TargetGames(parts_.target_games()).names(); }

bool CampaignBook::refresh(double now) {
    const bool skips_changed = follow_skips();
    if (list_due_at_ && now < *list_due_at_) return skips_changed;
    if (ask_list()) {
        list_due_at_ = now + LIST_INTERVAL;
        list_retry_ = FIRST_RETRY;
        return true;
    }
    // list_retry_ holds the wait for the coming failure: three failures in a row wait FIRST_RETRY,
    // then twice and then four times that, capped at LONGEST_RETRY. A cleared due time, as after a
    // sign-in or a new target, starts the series over.
    if (!list_due_at_ || list_retry_ < FIRST_RETRY) list_retry_ = FIRST_RETRY;
    list_due_at_ = now + list_retry_;
    list_retry_ = std::min(list_retry_ * 2, LONGEST_RETRY);
    return skips_changed;
}

SkipList CampaignBook::skip_list() const { return parts_.skip_drops ? SkipList(parts_.skip_drops()) : SkipList(); }

// The key compared is that of the skips used in the last merge, so an edit of the skip list shows
// up here and the drops are marked again without a request to Twitch.
bool CampaignBook::follow_skips() {
    if (skip_list().key() == skips_merged_) return false;
    merge();
    return true;
}

void CampaignBook::signed_in_anew() {
    list_due_at_.reset();
    claimed_rewards_.forget();
}

// Compares the present targets with those noted when the list was last asked for. A new target
// brings the list forward, because read_details fetches details for target games alone; a removed
// target changes nothing here. The answer stays true until ask_list notes the targets again.
bool CampaignBook::target_added() {
    const std::vector<std::string> targets = target_names();
    const bool added = std::any_of(targets.begin(), targets.end(), [this](const std::string& target) {
        return std::none_of(listed_targets_.begin(), listed_targets_.end(),
                            [&](const std::string& listed) { return same_game(listed, target); });
    });
    if (added) list_due_at_.reset();
    return added;
}

bool CampaignBook::ask_list() {
    // Noted before the request, so a target added while the request or the waits in read_details
    // run still counts as new in target_added.
    listed_targets_ = target_names();
    const std::optional<Json> reply = parts_.twitch.ask(CAMPAIGNS_QUERY, LIST_PATH, true);
    if (!reply || !reply->is_object()) return false;
    const Json* data = answer::find_member(*reply, "data");
    if (data == nullptr || !data->is_object()) return false;
    const Json* user = answer::find_member(*data, "currentUser");
    if (user == nullptr) return false;
    if (user->is_null()) {
        // As for the inventory: twice, 30 seconds apart, is a sign-out.
        parts_.twitch.null_user(parts_.clock->monotonic());
        return false;
    }
    try {
        answer::expect_map(*user, "currentUser");
        parts_.twitch.user_seen();
        bool skipped = false;
        std::vector<Campaign> listed = read_campaign_list(answer::find_member(*user, "dropCampaigns"),
                                                          [this, &skipped](const std::string& line) {
                                                              skipped = true;
                                                              parts_.log_once(line);
                                                          });
        // Complete: no error anywhere in the answer, no entry left out, and some campaign at all.
        const bool complete = !errors_of(*reply, LIST_PATH).partial && !skipped && !listed.empty();
        const Json* login = answer::find_member(*user, "login");
        const std::string user_login = login != nullptr && login->is_string() ? login->get<std::string>() : "";
        if (parts_.user_named && !user_login.empty()) {
            const Json* display = answer::find_member(*user, "displayName");
            parts_.user_named(user_login, display != nullptr && display->is_string() ? display->get<std::string>() : user_login);
        }
        read_details(user_login, listed);
        // Replaced after the reading has succeeded: an exception above leaves the previous list in
        // place, and later merges go on using it.
        listed_ = std::move(listed);
        // The same cards as a complete list are handed over again: the host may be waiting for one.
        if (complete && !list_complete_) shown_.reset();
        list_complete_ = complete;
    } catch (const std::exception& error) {
        parts_.log(tr("⚠️ 解析掉寶活動列表時發生錯誤: {1}", error.what()));
        return false;
    }
    merge();
    return true;
}

void CampaignBook::read_details(const std::string& login, std::vector<Campaign>& listed) {
    const TargetGames targets(parts_.target_games());
    const double now = parts_.clock->now();
    std::map<std::string, Details> kept;
    for (Campaign& campaign : listed) {
        if (!campaign.partial || campaign.id.empty() || !is_target(campaign.game, targets)) continue;
        if (campaign.ends_at && *campaign.ends_at <= now) continue;
        auto known = details_.find(campaign.id);
        // The list's entry serves as the version of the details: an equal entry reuses those held
        // from an earlier list, a changed one asks again.
        if (known == details_.end() || known->second.entry != campaign.entry) {
            if (login.empty() || !parts_.running()) continue;
            if (details_asked_at_) {
                const double since = parts_.clock->monotonic() - *details_asked_at_;
                // details_asked_at_ outlives the call, so the spacing holds across lists too. If a
                // quarter of DETAILS_SPACING has passed since the last question, the thread sleeps
                // the other three quarters.
                if (since < DETAILS_SPACING) parts_.clock->sleep(DETAILS_SPACING - since);
            }
            details_asked_at_ = parts_.clock->monotonic();
            const std::optional<Json> reply =
                parts_.twitch.ask(campaign_details_query(login, campaign.id), DETAILS_PATH, false);
            if (!reply) continue;  // asked again with the next list
            // A null dropCampaign leaves the campaign empty, and that result is kept as well: the
            // question is not repeated while the entry stays the same.
            Details details{campaign.entry, std::nullopt};
            try {
                const Json& user = answer::required_member(answer::required_member(*reply, "data"), "user");
                const Json& found = answer::required_member(user, "dropCampaign");
                if (!found.is_null()) details.campaign = read_campaign(found);
            } catch (const std::exception& error) {
                parts_.log_once(tr("⚠️ 無法解析掉寶活動「{1}」的詳細資料: {2}", campaign.name, error.what()));
                continue;
            }
            known = details_.insert_or_assign(campaign.id, std::move(details)).first;
        }
        kept.insert(*known);
        if (known->second.campaign) {
            Campaign whole = *known->second.campaign;
            whole.entry = campaign.entry;
            campaign = std::move(whole);
        }
    }
    // Details of campaigns gone from the list, ended or of games no longer targets go.
    details_ = std::move(kept);
}

// The claims go into claimed_rewards_ before merge runs, since merge marks drops from it; the
// other way round, a reward just claimed could show as unclaimed until the next merge.
void CampaignBook::take_inventory(std::vector<Campaign> begun, const Json* rewards) {
    for (const Campaign& campaign : begun) {
        for (const Drop& drop : campaign.drops) {
            if (drop.claimed) claimed_rewards_.saw_claimed(drop.id);
        }
    }
    claimed_rewards_.read_awards(rewards);
    begun_ = std::move(begun);
    merge();
}

void CampaignBook::recompute() { merge(); }

// Rebuilds what is derived from listed_ and begun_: the merged drops with their claimed and
// skipped marks, the active games and the next start. Replacing merged_ invalidates the pointers
// that earnable_of and earnable_without_game gave out.
void CampaignBook::merge() {
    merged_ = merge_campaigns(listed_, begun_);
    std::set<std::string> in_progress;
    for (const Campaign& campaign : begun_) in_progress.insert(campaign.id);
    claimed_rewards_.mark_claimed(merged_, in_progress);
    const SkipList skips = skip_list();
    // Key and marks come from the same reading of the skip list, so an edit made meanwhile still
    // differs at the next follow_skips.
    skips_merged_ = skips.key();
    for (Campaign& campaign : merged_) {
        const bool whole = skips.contains(campaign.name);
        for (Drop& drop : campaign.drops) {
            drop.skipped = whole || skips.contains(drop.name) || skips.contains(drop.own_name);
        }
    }
    active_games_.clear();
    const double now = parts_.clock->now();
    for (const Campaign& campaign : merged_) {
        if (!is_active(campaign, now) || campaign.game.empty()) continue;
        if (std::find(active_games_.begin(), active_games_.end(), campaign.game) == active_games_.end()) {
            active_games_.push_back(campaign.game);
        }
    }
    next_start_ = lumbrake::next_start(merged_, now);
}

std::vector<std::string> CampaignBook::earnable_games() const {
    // The qualified name reaches the free function; a plain earnable_games would find this member,
    // which takes no arguments.
    return lumbrake::earnable_games(merged_, parts_.clock->now());
}

// Earnable is judged at the time of the call, not of the last merge. The pointers lead into
// merged_ and are good until the next merge.
std::vector<const Campaign*> CampaignBook::earnable_of(const std::string& game) const {
    std::vector<const Campaign*> found;
    const double now = parts_.clock->now();
    for (const Campaign& campaign : merged_) {
        if (!campaign.game.empty() && same_game(campaign.game, game) && earnable_now(campaign, now)) {
            found.push_back(&campaign);
        }
    }
    return found;
}

std::vector<const Campaign*> CampaignBook::earnable_without_game() const {
    std::vector<const Campaign*> found;
    const double now = parts_.clock->now();
    for (const Campaign& campaign : merged_) {
        if (campaign.game.empty() && !campaign.channels.empty() && earnable_now(campaign, now)) found.push_back(&campaign);
    }
    return found;
}

// True when the game's active campaigns have fully watched drops left to claim and none left to
// watch. Two drops at 60 of 60 and 30 of 60 minutes give false at the second; with the second
// claimed, skipped or tied to a subscription, the first alone gives true. With all drops claimed
// the answer is false, as nothing waits.
bool CampaignBook::waits_for_claims(const std::string& game) const {
    const double now = parts_.clock->now();
    bool finished_any = false;
    for (const Campaign& campaign : merged_) {
        if (campaign.game.empty() || !same_game(campaign.game, game) || !is_active(campaign, now)) continue;
        for (const Drop& drop : campaign.drops) {
            if (drop.claimed || drop.skipped || needs_subscription(drop)) continue;
            if (drop.minutes < drop.required) return false;
            finished_any = true;
        }
    }
    return finished_any;
}

std::optional<CampaignBook::Cards> CampaignBook::cards_to_show() {
    const TargetGames targets(parts_.target_games());
    const double now = parts_.clock->now();
    Json cards = Json::array();
    for (const Campaign& campaign : merged_) cards.push_back(campaign_card_json(campaign, targets, now));
    // Nothing is handed over while the cards equal the last ones; targets and time shape them too,
    // so they can differ without a new merge. ask_list clears shown_ to let equal cards through
    // once the list becomes complete.
    if (shown_ && *shown_ == cards) return std::nullopt;
    shown_ = cards;
    return Cards{std::move(cards), list_complete_};
}

}  // namespace lumbrake
