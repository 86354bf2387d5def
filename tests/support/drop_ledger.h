#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumbrake::testing {

// The drop campaigns of a Twitch stand-in and the minutes they have earned, as Twitch counts them:
// minutes come only from the playback reports of a channel page, one for each `seconds_per_minute` of
// video that one page load advanced while it counted (live, on the campaign's game, signed in); what a
// load watched short of a whole minute is lost with it. Of a game's campaigns one progresses at a time:
// the first in the scenario's order that is active, connected and not yet finished; each of its drops
// gets the minutes, up to its requirement. Not thread-safe: the stand-in calls it under its own lock.
//
// Campaigns as a scenario gives them: [{"id", "name", "game", "status" (default "ACTIVE"), "endAt",
// "isAccountConnected" (default true), "accountLinkURL", "drops": [{"id", "name", "required",
// "benefit": {"name", "image"}, "claim_fails", "minutes" (already watched, default 0), "claimed"}]}].
class DropLedger {
public:
    DropLedger(const nlohmann::json& campaigns, double seconds_per_minute);

    struct Drop {
        std::string id;
        std::string name;
        int required = 0;
        int minutes = 0;
        bool claimed = false;
        bool claim_fails = false;
        std::string benefit_name;
        std::string benefit_image;
        bool finished() const { return minutes >= required; }
    };
    struct Campaign {
        std::string id;
        std::string name;
        std::string game;
        std::string status;
        std::string end_at;
        bool connected = true;
        std::string link_url;
        std::vector<Drop> drops;
        bool finished() const;
    };

    // A playback report of the page load `page`: its video has advanced `advanced_ms` in all since the
    // load. The advance since its last report counts for `game` when `counts`. Returns the minutes that
    // this report credited.
    int report(const std::string& page, const std::string& game, std::int64_t advanced_ms, bool counts);

    enum class ClaimOutcome { claimed, refused, not_connected, not_finished, already_claimed, unknown_drop };
    ClaimOutcome claim(const std::string& drop_id);

    // Minutes of a drop (-1 for an unknown one).
    int minutes(const std::string& drop_id) const;
    // Finished drops not yet claimed, of one game ("" for all).
    std::vector<std::pair<const Campaign*, const Drop*>> claimable(const std::string& game) const;
    const std::vector<Campaign>& campaigns() const { return campaigns_; }
    // The inventory's dropCampaignsInProgress as Twitch answers it.
    nlohmann::json inventory() const;

private:
    struct Load {
        std::int64_t last_advanced_ms = 0;
        std::map<std::string, std::int64_t> counted_ms;  // by game
        std::map<std::string, int> credited;             // whole minutes given, by game
    };
    int credit(const std::string& game, int minutes);

    std::vector<Campaign> campaigns_;
    std::int64_t minute_ms_;
    std::map<std::string, Load> loads_;
};

const char* to_string(DropLedger::ClaimOutcome outcome);

}  // namespace lumbrake::testing
