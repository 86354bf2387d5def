#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/worker/campaigns/campaigns.h"
#include "model/worker/drops/claim_confirmations.h"
#include "model/worker/drops/counting_watch.h"
#include "model/worker/drops/drop_card.h"
#include "model/worker/drops/finished_drops.h"
#include "model/worker/drops/progress_watch.h"

namespace lumbrake {

// The drops as the drop checks find them in the user's inventory: the cards of the unclaimed drops
// (for the panel and the watches after each check), the claims Twitch confirms (not the buttons
// clicked), the finished drops that wait for their claim (when the drops inventory is visited for
// them, when the user is asked to claim them by hand), whether the watched channel's drops earn
// minutes (the stall watch) and whether Twitch credits what plays (the counting watch); and what of it
// is told to the user, each once: claims, campaigns whose account must be linked, drops to claim by
// hand, minutes not counted. Worker thread only.
class DropDesk {
public:
    struct Parts {
        std::function<void(const std::string&)> log;
        std::function<void(const std::string&)> log_once;  // a line said once a run
        // A notice for the desktop (and the webhook): title, body, picture.
        std::function<void(const std::string& title, const std::string& body, const std::string& image)> notify;
    };
    explicit DropDesk(Parts parts);

    // A campaign of the inventory with listed drops whose game account must be linked first.
    struct NotConnected {
        std::string game;
        std::string campaign;  // its name, else its id, else its game
        std::string link;      // where the game's account is linked; may be empty
    };
    // What one drop check read of the inventory.
    struct Inventory {
        std::vector<Campaign> begun;     // the campaigns in progress
        std::vector<DropCard> cards;     // the unclaimed drops of active campaigns, earned by watching
        std::set<std::string> claimed;   // ClaimConfirmations keys of the drops seen claimed
        std::vector<NotConnected> unconnected;
    };
    // Reads the inventory (a map) at `now` (seconds since the epoch). A drop that cannot be earned by
    // watching, or that cannot be read, is left out with one line (once a run), and so is a campaign
    // that cannot be read. Raises answer::AnswerError when the campaigns in progress are not a list.
    Inventory read(const nlohmann::ordered_json& inventory, double now);
    // A check that worked: its cards are kept (for the panel and the watches after it).
    void take(const Inventory& checked);
    // The claims that the check confirms (see ClaimConfirmations).
    std::vector<ClaimConfirmations::Claim> confirmed(const Inventory& checked);
    // Tells the claims confirmed and the campaigns whose account must be linked (each once a run).
    void tell(const Inventory& checked, const std::vector<ClaimConfirmations::Claim>& claims);

    // A claim button was clicked (on a channel page or in the inventory).
    void clicked() { claims_.clicked(); }
    // The cards on the panel, once there are.
    const std::optional<std::vector<DropCard>>& shown() const { return shown_; }
    // The cards of the latest check that the watches have not looked at yet.
    const std::optional<std::vector<DropCard>>& fresh() const { return fresh_; }

    // The watched channel's drops after a check on a channel of `game`: the minutes of its drops in
    // the latest check's cards that can still rise (a finished drop waits for its claim), taken once;
    // no value when the check gave no new figures.
    std::optional<ProgressWatch::Minutes> take_minutes(const std::string& game);
    // Whether those minutes stand still on `channel` (see ProgressWatch).
    ProgressWatch::Verdict stall(double now, const std::string& channel, const ProgressWatch::Minutes& minutes);
    // Whether Twitch credits them: page load `load` of `channel` has played `played` seconds. Told once
    // when two channels in a row played 15 minutes without a minute credited (see CountingWatch).
    void watch_counting(const std::string& channel, const std::string& load, double played,
                        const ProgressWatch::Minutes& minutes);
    // The watched channel was left, or changed: the watches start afresh, the fresh cards go.
    void channel_left();
    // Another channel is watched now: the stall watch starts afresh.
    void channel_switched() { progress_.reset(); }
    // The cards of the latest check are no longer fresh (no channel to watch them).
    void forget_fresh() { fresh_.reset(); }
    // A new sign-in: nothing is fresh, and the finished drops are seen anew.
    void signed_in_anew();

    // The finished drops in `cards` (a check's) for which the drops inventory is to be visited at `now`
    // (see FinishedDrops); those that stayed unclaimed after the visits are told to claim by hand.
    std::vector<std::string> visit_due(double now, const std::vector<DropCard>& cards);

private:
    void tell_not_connected(const NotConnected& campaign);

    Parts parts_;
    std::optional<std::vector<DropCard>> fresh_;  // the cards of the latest check, until watched
    std::optional<std::vector<DropCard>> shown_;  // the cards on the panel
    FinishedDrops finished_drops_;
    ClaimConfirmations claims_;
    ProgressWatch progress_;
    CountingWatch counting_;
    std::set<std::string> told_not_connected_;  // campaigns told of in this run
};

}  // namespace lumbrake
