#pragma once

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "model/webhook/notice.h"
#include "platform/web_window.h"

namespace lumbrake {

// What the worker needs of the program around it: the panel's log, channel and drops, the user's
// target games, and the panel window. The bridge implements it; the worker knows nothing else of it.
// Every operation may be called from any thread.
class WorkerHost {
public:
    virtual ~WorkerHost() = default;

    // Adds a time-stamped line to the panel's log.
    virtual void add_log(const std::string& text) = 0;
    // Shows the watched channel and the game it was chosen for (empty when none), with one line of
    // what the worker is doing about it when it is not plain watching (empty when it is).
    virtual void update_channel(const std::string& channel_name, const std::string& game_tag,
                                const std::string& note = "") = 0;
    // Replaces that line alone; the channel and its game stay as they are shown.
    virtual void update_channel_note(const std::string& note) = 0;
    // Shows the latest drop records.
    virtual void update_drops(nlohmann::ordered_json items) = 0;
    // Shows every drop campaign that Twitch offers the user, begun or not, on the panel's campaigns
    // tab. Each element is a map:
    //   "id", "name"         the campaign's id and name
    //   "game"               the game's name as Twitch writes it; "" for a campaign of no game
    //   "target"             whether the game is one of the user's target games
    //   "status"             Twitch's status ("ACTIVE", "UPCOMING", "EXPIRED", ...)
    //   "start", "end"       Twitch's startAt and endAt (RFC 3339 texts, "" when unknown)
    //   "upcoming"           true when it starts later
    //   "connected"          false when the game's account must be linked first
    //   "link"               where that account is linked ("" when Twitch names no place)
    //   "can_finish"         false when some unclaimed drop cannot be finished before the end
    //   "earnable"           whether the worker can earn it now
    //   "channels"           the logins of the channels it counts on; empty when it counts on any
    //   "drops"              [{"id", "name", "image", "cur", "req", "claimed"}], in Twitch's order,
    //                        with "needs_subscription": true on a drop given for subscribing and
    //                        "skipped": true on one the user never wants
    //   "skipped"            true (only then present) when all that is left of it is skipped
    // The list is in Twitch's order; the page groups it. `complete_list` is true when the cards
    // include a campaigns list that Twitch answered completely: no error in the answer, no entry left
    // out as unreadable, at least one campaign (false, say, for the inventory's campaigns before any
    // such list came).
    virtual void update_campaigns(nlohmann::ordered_json campaigns, bool complete_list) = 0;
    // How the worker chooses the next game, as the user set it: "rotate", "list" or "ending"
    // (any other stored value reads as "rotate").
    virtual std::string game_order() const = 0;
    // The user's target games text, as the panel last saved it.
    virtual std::string target_games() const = 0;
    // The panel window, or none before it is made.
    virtual std::shared_ptr<platform::WebWindow> panel_window() const = 0;
    // Carries a notice that the desktop also shows beyond the desktop (the user's webhook, when one
    // is set). Returns at once.
    virtual void send_notice(const Notice& notice) = 0;

    // The user's own rules, as the panel last saved them (see the settings table): the hours to earn,
    // the channels never watched, the drops never wanted, what to do with nothing to earn and the
    // channels watched then. Defaults: the rules as if never set.
    virtual std::string earn_hours() const { return ""; }
    virtual std::string skip_channels() const { return ""; }
    virtual std::string skip_drops() const { return ""; }
    virtual std::string when_idle() const { return "rest"; }
    virtual std::string idle_channels() const { return ""; }

    // How the worker's notices name its account ("" when there is only one account).
    virtual std::string label() const { return ""; }
    // The worker's window is shown for a sign-in (true), or no longer (false).
    virtual void sign_in_needed(bool /*needed*/) {}
    // Twitch answered for the user `login`, whose name is `display_name`.
    virtual void signed_in_as(const std::string& /*login*/, const std::string& /*display_name*/) {}
};

}  // namespace lumbrake
