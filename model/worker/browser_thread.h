#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/rules/earn_hours.h"
#include "model/worker/campaigns/campaign_book.h"
#include "model/worker/channels/channel_chooser.h"
#include "model/worker/channels/retry_backoff.h"
#include "model/worker/drops/drop_desk.h"
#include "model/worker/guarded.h"
#include "model/worker/news_wake.h"
#include "model/worker/page/page_hangs.h"
#include "model/worker/page/page_watch.h"
#include "model/worker/page/stopped_stream.h"
#include "model/worker/page/window_driver.h"
#include "model/worker/panel_cards.h"
#include "model/worker/twitch/gql_client.h"
#include "model/worker/twitch/refused_token.h"
#include "model/worker/worker_context.h"
#include "model/worker/worker_host.h"
#include "platform/lifetime_guard.h"
#include "platform/web_window.h"

namespace lumbrake {

namespace testing {
struct WorkerProbe;
}

using worker::AUTO_CLAIM_SCRIPT;

// The worker: drives the hidden Twitch window and talks to Twitch's GraphQL endpoint. A face over the
// parts it is made of (the window driver, the GraphQL client, the campaign book, the channel chooser,
// the drop desk), each owning its state: the face's own operations run the loop and carry out what
// the parts decide. Not a thread itself: the shell runs start_worker_loop on a thread of its own, the
// worker thread. Each field says at its declaration which threads touch it.
class BrowserThread {
public:
    BrowserThread(WorkerHost& host, WorkerContext context);

    BrowserThread(const BrowserThread&) = delete;
    BrowserThread& operator=(const BrowserThread&) = delete;

    WorkerHost& host;  // set at construction; the host itself is for any thread
    std::atomic<bool> is_running{true};  // any thread reads it; stop() clears it

    // What the worker watches, each read and replaced as a whole value: written by the worker
    // thread (the bridge only drops the channel, through drop_watched_channel), read by any thread.
    struct Watching {
        Guarded<std::vector<std::string>> active_games;  // the games with an earnable campaign
        Guarded<int> current_idx{0};                     // the latest game's place among the choices
        Guarded<std::optional<std::string>> current_channel;
        Guarded<std::optional<std::string>> current_game;
        // The game that the watched channel was chosen for (current_game is the one the latest
        // rotation looked for, which may have found no channel).
        Guarded<std::optional<std::string>> channel_game;
    };
    std::vector<std::string> active_games() const { return watching_.active_games.get(); }
    int current_idx() const { return watching_.current_idx.get(); }
    std::optional<std::string> current_channel() const { return watching_.current_channel.get(); }
    std::optional<std::string> current_game() const { return watching_.current_game.get(); }
    // The user no longer wants the watched channel's game: the worker's next pass chooses again. Any
    // thread.
    void drop_watched_channel() { watching_.current_channel.set(std::nullopt); }
    // The user's rules changed: when the watched channel is now one never watched, says so and drops
    // it, so that the worker's next pass chooses again. Any thread.
    void follow_skipped_channels();
    // The user changed the target games: a game added gets the campaigns list asked at once (with its
    // campaigns' details), not at the list's next turn. Any thread.
    void targets_changed();

    // Hands `text` to the host's log.
    void log(const std::string& text);

    // Posts one GraphQL query and returns the parsed answer, or no value when there is no worker
    // window or the request failed (after one log line). A 401 answer also marks the sign-in lost.
    // The request carries the identity of the site's page in the worker window (learnt from the page's
    // own requests) when there is one; when Twitch refuses such a request for its integrity, the
    // request is made again from inside the page, and so are the next ones for a while.
    std::optional<nlohmann::ordered_json> fetch_gql(const std::string& query);

    void start_worker_loop();
    void check_drops();
    // Asks for the campaigns list when it is due at `now` (monotonic seconds): at the first call after
    // the start or a sign-in, then every 15 minutes, sooner again after a failure (see CampaignBook).
    void refresh_campaigns(double now);
    void rotate_game();

    // The worker window, made by the shell; none before.
    void set_worker_window(std::shared_ptr<platform::WebWindow> window) { window_.set_window(std::move(window)); }
    std::shared_ptr<platform::WebWindow> worker_window() const { return window_.window(); }
    // Whether the user sees the worker window; the panel's switch shows and hides it.
    bool is_visible() const { return window_.is_visible(); }
    void show_browser() { window_.show(); }
    void hide_browser() { window_.hide(); }
    void stop();
    // Stops this worker alone (its account is paused or removed): its loop ends at its next step, within
    // seconds, without ending the sleeps of anything else on the clock.
    void halt();
    void _auto_wake_trick() { window_.wake(); }

    // The closing handler of the worker window: the user's close only hides the window, as the
    // panel's switch does, so the worker keeps its window. Returns false (the close is cancelled).
    bool on_worker_window_closing();

    // Whether Twitch has stopped taking the sign-in (a 401 answer, or no user in the inventory while
    // the main loop runs); the main loop then goes back to the sign-in.
    bool sign_in_lost() const { return gql_.sign_in_lost(); }

    // The worker window's page process has ended: the window loads the current channel again (the
    // off-channel page before there is one), at once the first time (see ReloadBackoff), on a thread
    // of its own, and one line is logged. A channel whose page stopped answering again before it
    // played for long is set aside instead (see PageHangs).
    void page_process_ended(platform::PageEnd reason = platform::PageEnd::crashed);

    const WorkerContext& context() const { return context_; }

    // Whether the worker is still there, for handlers that may be called after it has gone.
    platform::LifetimeToken lifetime() const { return lifetime_.token(); }

    // The game that the watched channel was chosen for; none while no channel is watched.
    std::optional<std::string> watched_game() const;

    // Leaves the watched channel `login` for another one: the same pass chooses again, and `login` is
    // kept out of the channel choice for a while (see ChannelChooser). Worker thread only.
    void leave_channel(const std::string& login);

private:
    void sleep(double seconds);
    // Runs `step` `seconds` later through the context's timers, unless the worker has gone by then.
    void start_timer(double seconds, std::function<void()> step);
    // Logs `text` once per run.
    void log_once(const std::string& text);

    // --- The main loop (worker_loop.cpp) ---
    bool wait_for_sign_in();  // false when stopped while waiting
    // How the passes ended: the worker was stopped, Twitch no longer takes the sign-in, or the worker
    // rested outside the hours to earn and starts afresh.
    enum class PassesEnd { stopped, sign_in_lost, rested };
    PassesEnd run_passes();
    // Whether the worker page is signed in: its cookie holds a sign-in token that Twitch has not
    // turned down, or one that a check made now has shown Twitch takes (see RefusedToken).
    bool signed_in();
    // What Twitch says of the page's token when the drop check's question is made with it: it answers
    // with the user, says the token is bad (401, or no user without an error), or gives no answer that
    // says either (no answer, a time-out, a server error, a refusal for the request's integrity).
    enum class TokenCheck { taken, refused, unanswered };
    TokenCheck check_token();
    // Ticks or clears the panel's switch for the worker window; hands the script over without waiting
    // on the panel, and without going through the host's commands.
    void set_browser_switch(bool on);
    void run_claim_script();
    void after_rotation(double now, RetryBackoff& retry);
    // Sleeps `seconds`, ending early when news comes for the worker (false then): the target games
    // changed, a campaign's start passed, a channel's page to set aside.
    bool pause_for(double seconds);
    bool news_waiting();
    // Deals with the news: the campaigns list asked for a new target game, the games to earn again
    // after a start, a channel set aside; then leaves a channel of a game with nothing left to earn.
    void take_news(double now);
    // How a pause after a pass ended.
    enum class PauseEnd { slept, stream_stopped, news };
    // Sleeps `seconds`; while a page of the site is there, in steps, ending early when its stream has
    // stopped on a page load not asked about yet, or when news comes.
    PauseEnd pause_watching_stream(double seconds);

    // --- Resting (resting.cpp) ---
    // The hours to earn as the user set them; a text that cannot be read (a file edited by hand) is
    // always, said once in the log.
    EarnHours earn_hours();
    // Whether the wall clock is outside the hours to earn now.
    bool outside_hours();
    // Outside the hours: leaves the channel, ends the page's engine process (about:blank in a new one),
    // says on the panel when work resumes, and waits, making no request, until the hours start again
    // (or the worker is stopped); then loads the site's page afresh. The wall clock is looked at every
    // minute at most, so that a clock set or a machine woken from sleep finds the next start.
    void rest_outside_hours();
    // Whether none of the target games has anything to earn now, by a campaigns list that was read, and
    // none waits for its claims.
    bool nothing_earnable() const;
    // Nothing to earn: as the user chose ("rest" or "points"), the worker leaves the channel and ends
    // its page, or watches the first live channel of the idle channels (resting when none is live),
    // until a campaigns list (asked at its rhythm, on a site page loaded for it and ended after) or a
    // campaign's start makes something earnable; the hours ending or the worker stopped end it too.
    // True when there is something to earn again: the site's page is loaded afresh.
    bool idle_until_earnable();
    // The first live channel of the idle channels; none when none is (or "points" is not chosen).
    std::optional<std::string> live_idle_channel();
    // Ends the page's engine process: the window shows about:blank in a new one. No channel is watched.
    void end_page();
    // Sleeps `seconds` while resting, ending early when the worker is stopped or news comes; false then.
    bool rest_for(double seconds);

    // --- The drop check (drop_check.cpp) ---
    // Visits the drops inventory to claim the drops that stay finished but unclaimed (see
    // FinishedDrops), then loads the channel again.
    void claim_finished_drops(double now, const std::vector<DropCard>& cards);
    // After a list or inventory: the games with an earnable campaign, and the campaigns on the panel.
    void campaigns_changed();
    // Hands the campaigns and the latest drop cards to the panel (panel_cards.cpp); drops of a game
    // other than the watched channel's are marked as not progressing.
    void show_campaigns();
    void show_drops();

    // --- Watching the channel (channel_watch.cpp) ---
    // After each drop check: leaves a channel that is offline or on another game, and reloads, then
    // leaves, one on which the drops of its game earn no minutes.
    void watch_channel(double now);
    // Whether Twitch's view of the channel's stream says it is gone (not live on `game`); a failed
    // question changes nothing.
    bool channel_gone(const std::string& channel, const std::optional<std::string>& game);
    // Leaves `channel` (the same pass then rotates) when Twitch says it is gone; true when it did.
    bool leave_if_gone(const std::string& channel);
    // Leaves the watched channel when nothing of its game can be earned while another target game has
    // drops that can; true when it did.
    bool leave_if_nothing_to_earn();
    // Leaves the watched channel when the user never watches it (a rule change that came while a
    // rotation chose it); true when it did.
    bool leave_if_skipped(const std::string& channel);
    // The stall and counting watches on the latest check's cards: reloads, then leaves, a channel
    // whose drops earn no minutes; tells minutes that Twitch does not count (only a channel chosen by
    // its drops tag earns minutes at all, so only such a one counts).
    void watch_progress(double now, const std::string& channel, const std::string& game);
    // Whether the worker window shows the page of the channel `login` now (false when it cannot be read).
    bool shows_channel_page(const std::string& login);
    // The state of the watched channel's page when its stream has stopped for long enough to ask
    // about the channel at once; no value while it plays (or is no channel page). Reads the page's
    // state, unless it is given.
    std::optional<PageState> stopped_stream();
    std::optional<PageState> stopped_stream(std::optional<PageState> state);
    // The stream stopped: asks about the channel once for the page load; leaves a channel that is no
    // longer live on its game, else deals with it as live_stream_stopped says.
    void stream_stopped_at();
    // After a drop check, which asked about the channel: a page that has stopped is not asked about
    // again for its load, and is dealt with as live_stream_stopped says when the channel is live.
    void stopped_at_check();
    // The channel is live on its game but its page has stopped: loaded again once, then set aside when
    // its page did not play on two loads in a row.
    void live_stream_stopped(const std::string& channel, const PageState& state);
    // After a look at the watched channel's page: a load that has played long enough ends the count of
    // its channel's failed loads and hangs.
    void note_page_played(const PageState& state);

    // --- The rotation (rotation.cpp) ---
    // One rotation, in three steps: the next target game (from the chooser), a channel for it, and
    // the switch to it. The next game; none (after telling the panel) when there is no target game.
    std::optional<std::string> choose_game();
    // The target games with drops in progress of which some can be earned, in the user's order.
    std::vector<std::string> earnable_targets() const;
    // Makes `channel` the watched one, tells the panel and loads its page.
    void switch_channel(const std::string& game, const ChannelChooser::Channel& channel);
    // While only channels set aside are live: the panel shows the worker resting, unless it watches one.
    void show_resting(const std::string& game, const std::string& note);
    std::string channel_page_url(const std::string& login) const;
    // Where a channel's page is loaded: in the page's engine process, or in a new one. A new channel
    // gets a new process, so that what the old one gathered over hours of pages is let go.
    enum class PageProcess { kept, new_one };
    // Loads the channel's page and runs the wake routine a moment later.
    void load_channel(const std::string& login, PageProcess process = PageProcess::kept);
    // Loads the off-channel page when the window shows a channel's page (or a channel was `watching`
    // until now): nothing plays there then.
    void leave_channel_page(bool watching = false);
    // A channel whose page will not play: set aside (see SetAsideChannels) and left; the panel and
    // the log say until when.
    void set_channel_aside(const std::string& channel);

    // --- The page (page_recovery.cpp) ---
    // Loads the worker window's page again: the watched channel's, else the off-channel page. Raises
    // when the window cannot load now.
    void load_current_page();
    void reload_page(platform::PageEnd reason);

    // --- Notices (desktop_notices.cpp) ---
    // Desktop notifications (nothing when the program has no notifier, or it fails), each also handed
    // to the host for the webhook, with the picture that goes with it (a reward's image) when there is one.
    void notify_sign_in_needed();
    void notify(const std::string& title, const std::string& body, const std::string& image = "");

    friend struct testing::WorkerProbe;  // sets a state to start from, in the unit tests

    WorkerContext context_;  // set at construction; its parts are for any thread
    Watching watching_;      // see Watching

    // The parts the worker is made of.
    // The worker window: shown, hidden, woken and its page watched. Any thread (see WindowDriver).
    WindowDriver window_;
    // Twitch's GraphQL endpoint, with the worker window's sign-in and page identity. Worker thread.
    GqlClient gql_;
    // What Twitch offers the user: the campaigns list, the campaigns in progress, what can be earned.
    // Worker thread.
    CampaignBook book_;
    // Which game and channel to watch next, and the channels kept out. Worker thread.
    ChannelChooser chooser_;
    // The drop checks' cards, claims, finished drops, stall and counting watches, and what of them is
    // told. Worker thread.
    DropDesk desk_;

    // Worker thread only: the loop's own.
    std::set<std::string> logged_once_;
    bool channel_drops_tagged_ = false;  // whether the watched channel was chosen by its drops tag
    bool check_worked_ = false;       // whether the latest drop check read the user's campaigns
    RefusedToken refused_token_;      // the token Twitch turned down, until it takes one
    StoppedStream stops_;             // what was done about the watched page's stops
    bool channel_live_ = false;       // whether Twitch's latest answer called the channel live on its game
    bool campaigns_known_ = false;    // whether a campaigns list was read since the passes began
    std::string unreadable_hours_;    // the hours text last said to be unreadable

    // Any thread: news for the worker, which cuts its pause short, and the pages that stopped answering.
    std::atomic<bool> targets_changed_{false};
    // Whether the window shows a channel's page: set by the loop, read by the wake routine's timer too.
    std::atomic<bool> on_channel_page_{false};
    Guarded<std::optional<std::string>> hung_channel_;  // a channel whose page hung again, to set aside
    NewsWake news_wake_;
    PageHangs page_hangs_;

    // Any thread. Ends with the worker, so that a timer that fires afterwards does nothing; declared last, it ends
    // (and waits for a timer's step still running) before anything above goes.
    platform::LifetimeGuard lifetime_;
};

}  // namespace lumbrake
