// The campaigns list: every campaign that Twitch offers the user, begun or not, with the details of
// the target games' campaigns that the list leaves out; merged with the inventory's progress, it says
// which games have something to earn, and the panel shows it (see panel_cards).
#include <algorithm>
#include <map>
#include <set>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "model/worker/twitch/answer_reading.h"
#include "model/worker/browser_thread.h"
#include "model/worker/twitch/campaign_queries.h"
#include "model/worker/campaigns/earnable.h"
#include "model/worker/twitch/refusals.h"
#include "model/worker/channels/target_games.h"

namespace lumbrake {

namespace {

using answer::Json;

// The list is asked this often while it answers; after a failure again after a minute, then twice as
// long after each further failure, up to ten minutes.
constexpr double LIST_INTERVAL = 900;
constexpr double FIRST_RETRY = 60;
constexpr double LONGEST_RETRY = 600;
// A campaign's details are asked at most this often.
constexpr double DETAILS_SPACING = 1;

bool is_target(const std::string& game, const TargetGames& targets) {
    return !game.empty() && targets.contains(game);
}

}  // namespace

void BrowserThread::refresh_campaigns(double now) {
    if (list_due_at_ && now < *list_due_at_) return;
    if (ask_campaign_list()) {
        list_due_at_ = now + LIST_INTERVAL;
        list_retry_ = FIRST_RETRY;
        return;
    }
    if (!list_due_at_ || list_retry_ < FIRST_RETRY) list_retry_ = FIRST_RETRY;
    list_due_at_ = now + list_retry_;
    list_retry_ = std::min(list_retry_ * 2, LONGEST_RETRY);
}

bool BrowserThread::ask_campaign_list() {
    listed_targets_ = TargetGames(host.target_games()).names();
    const std::optional<Json> reply = gql_.ask(CAMPAIGNS_QUERY, {"currentUser", "dropCampaigns"}, true);
    if (!reply || !reply->is_object()) return false;
    const Json* data = answer::find_member(*reply, "data");
    if (data == nullptr || !data->is_object()) return false;
    const Json* user = answer::find_member(*data, "currentUser");
    if (user == nullptr) return false;
    if (user->is_null()) {
        // As for the inventory: twice, 30 seconds apart, is a sign-out.
        gql_.null_user(context_.clock->monotonic());
        return false;
    }
    try {
        answer::expect_map(*user, "currentUser");
        gql_.user_seen();
        bool skipped = false;
        std::vector<Campaign> listed = lumbrake::read_campaign_list(answer::find_member(*user, "dropCampaigns"),
                                                          [this, &skipped](const std::string& line) {
                                                              skipped = true;
                                                              log_once(line);
                                                          });
        // Complete: no error anywhere in the answer, no entry left out, and some campaign at all.
        const bool complete = !errors_of(*reply, {"currentUser", "dropCampaigns"}).partial && !skipped && !listed.empty();
        const Json* login = answer::find_member(*user, "login");
        read_details(login != nullptr && login->is_string() ? login->get<std::string>() : "", listed);
        listed_campaigns_ = std::move(listed);
        // The same cards as a complete list are handed over again: the host may be waiting for one.
        if (complete && !list_complete_) shown_campaigns_.reset();
        list_complete_ = complete;
    } catch (const std::exception& error) {
        log(std::string("⚠️ 解析掉寶活動列表時發生錯誤: ") + error.what());
        return false;
    }
    campaigns_changed();
    return true;
}

void BrowserThread::read_details(const std::string& login, std::vector<Campaign>& listed) {
    const TargetGames targets(host.target_games());
    const double now = context_.clock->now();
    std::map<std::string, Details> kept;
    for (Campaign& campaign : listed) {
        if (!campaign.partial || campaign.id.empty() || !is_target(campaign.game, targets)) continue;
        if (campaign.ends_at && *campaign.ends_at <= now) continue;
        auto known = details_.find(campaign.id);
        if (known == details_.end() || known->second.entry != campaign.entry) {
            if (login.empty() || !is_running) continue;
            if (details_asked_at_) {
                const double since = context_.clock->monotonic() - *details_asked_at_;
                if (since < DETAILS_SPACING) sleep(DETAILS_SPACING - since);
            }
            details_asked_at_ = context_.clock->monotonic();
            const std::optional<Json> reply = gql_.ask(campaign_details_query(login, campaign.id), {"user", "dropCampaign"}, false);
            if (!reply) continue;  // asked again with the next list
            Details details{campaign.entry, std::nullopt};
            try {
                const Json& user = answer::required_member(answer::required_member(*reply, "data"), "user");
                const Json& found = answer::required_member(user, "dropCampaign");
                if (!found.is_null()) details.campaign = read_campaign(found);
            } catch (const std::exception& error) {
                log_once("⚠️ 無法解析掉寶活動「" + campaign.name + "」的詳細資料: " + error.what());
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

void BrowserThread::campaigns_changed() {
    campaigns_ = merge_campaigns(listed_campaigns_, begun_campaigns_);
    std::set<std::string> in_progress;
    for (const Campaign& campaign : begun_campaigns_) in_progress.insert(campaign.id);
    claimed_rewards_.mark_claimed(campaigns_, in_progress);
    campaign_games_.clear();
    const double now = context_.clock->now();
    for (const Campaign& campaign : campaigns_) {
        if (!is_active(campaign, now) || campaign.game.empty()) continue;
        if (std::find(campaign_games_.begin(), campaign_games_.end(), campaign.game) == campaign_games_.end()) {
            campaign_games_.push_back(campaign.game);
        }
    }
    watching_.active_games.set(earnable_games(campaigns_, now));
    next_start_ = next_start(campaigns_, now);
    show_campaigns();
}

}  // namespace lumbrake
