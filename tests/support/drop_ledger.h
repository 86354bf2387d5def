#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumbrake::testing {

// The drop campaigns of a Twitch stand-in and the minutes they have earned, as Twitch counts them:
// minutes come only from the playback reports of a channel page, one for each `seconds_per_minute` of
// video that one page load advanced while it counted (live, signed in); what a load watched short of a
// whole minute is lost with it. A minute counts at once for every campaign that counts on the channel
// then (see Campaign::counts_on); each of its drops gets it, up to its requirement. Not thread-safe: the
// stand-in calls it under its own lock.
//
// What the viewer holds, as Twitch keeps it: each drop gives a reward (its benefit, with an id that two
// drops, also of two campaigns, may share). A claim awards the drop's reward at that moment. The
// inventory lists a campaign in `dropCampaignsInProgress` only while it has something left: once begun
// and until every drop of it is claimed (the campaigns list still offers it after that). The rewards
// awarded stay in the inventory's `gameEventDrops`: one entry per reward id, with the latest award and
// how many times it was awarded, so that a reward that repeats across campaigns looks the same there.
//
// Campaigns as a scenario gives them: [{"id", "name", "game" (a name, or null for a campaign of no game),
// "status" (default "ACTIVE"), "startAt" (default: a day before the ledger was made), "endAt",
// "isAccountConnected" (default true), "accountLinkURL", "channels" (the logins it names; none: every
// channel of its game), "list_details" (default true; false: the campaigns list leaves out its allow and
// its drops), "begun" (default false; true: in the inventory from the start, as a campaign watched
// before), "drops": [{"id", "name", "required", "benefit": {"id" (default "b-" + the drop's id), "name",
// "image"}, "claim_fails", "minutes" (already watched, default 0), "claimed" (claimed before the ledger
// was made), "claimed_at" (when a drop "claimed" was awarded; default a minute after its campaign's
// start)}]}]. Times are written as Twitch writes them ("2026-12-17T20:00:00Z"); a "claimed_at" that is
// not one raises std::invalid_argument.
class DropLedger {
public:
    using Time = std::chrono::system_clock::time_point;

    DropLedger(const nlohmann::json& campaigns, double seconds_per_minute, Time now = std::chrono::system_clock::now());

    struct Drop {
        std::string id;
        std::string name;
        int required = 0;
        int minutes = 0;
        bool claimed = false;
        bool claim_fails = false;
        std::string benefit_id;
        std::string benefit_name;
        std::string benefit_image;
        std::optional<Time> awarded_at;  // when its reward was awarded: set once it is claimed
        bool finished() const { return minutes >= required; }
    };
    struct Campaign {
        std::string id;
        std::string name;
        std::string game;  // "" for a campaign of no game (a reward campaign)
        std::string status;
        std::string start_at;
        std::string end_at;
        std::optional<Time> starts;
        std::optional<Time> ends;
        bool connected = true;
        std::string link_url;
        std::vector<std::string> channels;  // the logins it names; empty: every channel
        bool list_details = true;
        bool begun = false;
        std::vector<Drop> drops;

        bool finished() const;
        bool all_claimed() const;
        // Whether a minute watched on `login` while it streams `game` at `now` may count for it: ACTIVE,
        // connected, between its start and its end, of that game (or of no game) and allowing the channel.
        bool counts_on(const std::string& login, const std::string& game, Time now) const;
        // Whether the inventory lists it in progress: begun before, or with a minute or a claim since,
        // and with a drop not yet claimed.
        bool in_inventory() const;
    };

    // A playback report of the page load `page` of channel `login`, which streams `game`: its video has
    // advanced `advanced_ms` in all since the load. The advance since its last report counts when
    // `counts`. Returns the minutes that this report earned (a minute that advanced several campaigns
    // once).
    int report(const std::string& page, const std::string& login, const std::string& game, std::int64_t advanced_ms,
               bool counts, Time now);

    enum class ClaimOutcome { claimed, refused, not_connected, not_finished, already_claimed, unknown_drop };
    // A claim taken awards the drop's reward at `now`.
    ClaimOutcome claim(const std::string& drop_id, Time now = std::chrono::system_clock::now());

    // Minutes of a drop (-1 for an unknown one).
    int minutes(const std::string& drop_id) const;
    // Counted playback (live, signed in) on a channel for which no campaign counted at the time, in
    // minutes: time that could not earn whatever was left to earn.
    double minutes_for_nothing() const;
    // Finished drops not yet claimed: all of them, or those offered on a channel streaming `game` (the
    // game's campaigns, and campaigns of no game that name the channel).
    std::vector<std::pair<const Campaign*, const Drop*>> claimable() const;
    std::vector<std::pair<const Campaign*, const Drop*>> claimable_on(const std::string& login,
                                                                     const std::string& game) const;
    const std::vector<Campaign>& campaigns() const { return campaigns_; }
    // The inventory's dropCampaignsInProgress as Twitch answers it: only campaigns begun and not wholly
    // claimed.
    nlohmann::json inventory() const;
    // The inventory's gameEventDrops: the rewards awarded, one entry per reward id in the order the
    // campaigns give them, {"id", "name", "imageURL", "lastAwardedAt" (the latest award), "totalCount"
    // (the awards)}, the name and picture those of the latest award.
    nlohmann::json game_event_drops() const;
    // The campaigns list (currentUser.dropCampaigns): every campaign, begun or not, without allow and
    // timeBasedDrops for those that leave them to their details.
    nlohmann::json campaigns_list() const;
    // One campaign with its allow and its drops (user.dropCampaign); null for an unknown id.
    nlohmann::json campaign_details(const std::string& id) const;

private:
    struct Load {
        std::int64_t last_advanced_ms = 0;
        std::map<std::string, std::int64_t> counted_ms;  // by game
        std::map<std::string, int> credited;             // whole minutes given, by game
    };
    int credit(const std::string& login, const std::string& game, int minutes, Time now);
    nlohmann::json campaign_entry(const Campaign& campaign, bool details) const;

    std::vector<Campaign> campaigns_;
    std::int64_t minute_ms_;
    std::map<std::string, Load> loads_;
    std::int64_t for_nothing_ms_ = 0;
};

const char* to_string(DropLedger::ClaimOutcome outcome);

// A time as Twitch writes it, in UTC: "2026-12-17T20:00:00Z"; and back (no value when it is not one).
std::string twitch_time(DropLedger::Time time);
std::optional<DropLedger::Time> parse_twitch_time(const std::string& text);
// The ids that the stand-in gives a game and a channel's user, the same in every answer, and the name
// it shows for a channel (its login, capitalised).
std::string game_id(const std::string& game);
std::string user_id(const std::string& login);
std::string display_name(const std::string& login);

}  // namespace lumbrake::testing
