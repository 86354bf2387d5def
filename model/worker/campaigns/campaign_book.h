#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/worker/campaigns/campaigns.h"
#include "model/worker/campaigns/claimed_rewards.h"
#include "model/worker/channels/skip_list.h"
#include "model/worker/twitch/twitch_questions.h"
#include "platform/clock.h"

namespace lumbrake {

// What Twitch offers the user: the campaigns list, begun or not (with the details of the target games'
// campaigns that the list leaves out, asked at most one a second and kept until the campaign ends or
// its entry in the list changes), the inventory's campaigns in progress and the rewards given, and the
// two merged: which campaigns are active, which can be earned, which are finished, when the next one
// starts. Its rhythm: the list at the first refresh (and at once after a sign-in or a target game
// added), then every 15 minutes; after a failure again after a minute, then twice as long after each
// further failure, up to ten. Worker thread only.
class CampaignBook {
public:
    static constexpr double LIST_INTERVAL = 900;
    static constexpr double FIRST_RETRY = 60;
    static constexpr double LONGEST_RETRY = 600;
    static constexpr double DETAILS_SPACING = 1;

    struct Parts {
        std::shared_ptr<platform::Clock> clock;
        TwitchQuestions& twitch;
        std::function<void(const std::string&)> log;
        std::function<void(const std::string&)> log_once;  // a line said once a run
        std::function<std::string()> target_games;         // the user's target games text
        std::function<bool()> running;                     // false once the worker is stopped
        // Who the list is for: the user's login and display name, as each list gives them.
        std::function<void(const std::string& login, const std::string& display_name)> user_named = {};
        // The user's drops never wanted, as the setting's text (none: nothing is skipped).
        std::function<std::string()> skip_drops = {};
    };
    explicit CampaignBook(Parts parts);

    // Asks for the campaigns list (and the details it leaves out) when it is due at `now` (monotonic
    // seconds), and follows the drops never wanted. True when the campaigns changed: a list was read,
    // or those drops are others than before.
    bool refresh(double now);
    // Marks the drops never wanted anew when the user's list of them changed since the last merge; true
    // when it did (what is earnable may have changed).
    bool follow_skips();
    // A new sign-in, maybe of another user: the list is asked at once and the rewards known go.
    void signed_in_anew();
    // A target game was added: the list is asked at the next refresh. False when every target game was
    // asked for with the latest list already.
    bool target_added();
    // The drop check's campaigns in progress, and the inventory's rewards given (its gameEventDrops;
    // nullptr when it says nothing of them). The drops seen claimed among them are kept.
    void take_inventory(std::vector<Campaign> begun, const nlohmann::ordered_json* rewards);
    // Works out again what is active and earnable now (a campaign's start has passed).
    void recompute();

    // The list's campaigns with the inventory's progress, followed by the inventory's campaigns that
    // the list does not hold; a finished one has its drops claimed, and the drops that the user never
    // wants (by their reward's, their own or their campaign's name) are marked skipped.
    const std::vector<Campaign>& campaigns() const { return merged_; }
    // The games (as Twitch writes them) with a campaign active now, in the campaigns' order.
    const std::vector<std::string>& active_games() const { return active_games_; }
    // The games with a campaign earnable now.
    std::vector<std::string> earnable_games() const;
    // The campaigns earnable now of `game`, and those of no game that name channels.
    std::vector<const Campaign*> earnable_of(const std::string& game) const;
    std::vector<const Campaign*> earnable_without_game() const;
    // Whether the unclaimed drops of `game` that are earned by watching (and not skipped) are all
    // finished, waiting for their claim.
    bool waits_for_claims(const std::string& game) const;
    // The next start (wall clock) of a campaign or drop that has not ended: when more may be earnable.
    std::optional<double> next_start() const { return next_start_; }
    // When the campaigns list is asked next (monotonic seconds); none: at the next refresh.
    std::optional<double> list_due_at() const { return list_due_at_; }

    // The campaigns tab's cards, when they differ from the ones handed over last (which they become),
    // with whether they hold a campaigns list that Twitch answered completely.
    struct Cards {
        nlohmann::ordered_json cards;
        bool complete_list = false;
    };
    std::optional<Cards> cards_to_show();

private:
    bool ask_list();
    void read_details(const std::string& login, std::vector<Campaign>& listed);
    void merge();
    std::vector<std::string> target_names() const;
    SkipList skip_list() const;

    struct Details {
        std::string entry;                 // the list's entry that they were asked for
        std::optional<Campaign> campaign;  // none when Twitch knows no such campaign
    };

    Parts parts_;
    std::vector<Campaign> listed_;  // the latest list, with the details it left out
    std::vector<Campaign> begun_;   // the latest inventory's campaigns in progress
    std::vector<Campaign> merged_;
    std::vector<std::string> active_games_;
    ClaimedRewards claimed_rewards_;  // what tells a campaign no longer in progress finished
    std::map<std::string, Details> details_;  // by campaign id
    std::optional<double> details_asked_at_;  // monotonic
    std::optional<double> list_due_at_;       // monotonic; none: at the next refresh
    double list_retry_ = 0;                   // the wait after the next failed list
    bool list_complete_ = false;              // whether the latest list read was answered completely
    std::vector<std::string> listed_targets_;  // the target games the latest list was asked for
    std::optional<double> next_start_;        // wall clock
    std::optional<nlohmann::ordered_json> shown_;  // the cards handed over last
    std::string skips_merged_;                 // the key of the drops never wanted at the last merge
};

}  // namespace lumbrake
