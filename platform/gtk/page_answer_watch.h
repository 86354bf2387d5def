#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include <glib.h>

#include "platform/web_window.h"

namespace lumbrake::platform::gtk {

// Watches whether a window's page answers: the scripts run in it that owe an answer (a script run
// waited for, or a probe of the watch's own) and what the engine says of its process. A page stops
// answering when a script owing an answer has gone unanswered for ANSWER_DELAY (from the moment it
// was sent), or when the engine says its process is unresponsive; it answers again when any script
// completes or the engine says its process is responsive again. A page that has not answered for
// UNANSWERED_PAGE_LIMIT is given up (the window ends its process).
//
// When no script has completed for PROBE_PERIOD and none is waited for, the watch sends a probe (a
// trivial script) through its owner, so that a page that gets only scripts nobody waits for is
// watched as well. It keeps one timer, set for the next moment at which something is due, and none
// while it is not watching (no page, or an ended one).
//
// Lives on the loop thread and is owned by the window's core. The hooks are called on the loop
// thread from the watch's timer and from engine_responsive(); they may call back into the watch.
class PageAnswerWatch {
public:
    using Clock = std::chrono::steady_clock;

    // How long a script owing an answer may wait before its page counts as not answering: longer
    // than a busy machine takes for a heavy page's scripts, far shorter than a caller's wait.
    static constexpr std::chrono::seconds ANSWER_DELAY{5};
    // How long the page may go without a completed script before the watch probes it.
    static constexpr std::chrono::seconds PROBE_PERIOD{5};

    // What a script run carries to its completion: the watched page it was sent to, and whether it
    // owes an answer. Completions of scripts sent to an earlier page, or while nothing was watched,
    // change nothing.
    struct Ticket {
        std::uint64_t page = 0;
        bool owes_answer = false;
    };

    struct Hooks {
        std::function<void(Ticket)> probe;           // sends a probe whose completion is answered(ticket)
        std::function<void()> stopped_answering;     // the page has just stopped answering
        std::function<void()> unanswered_too_long;   // UNANSWERED_PAGE_LIMIT has passed; the watch stopped
    };

    explicit PageAnswerWatch(Hooks hooks);
    ~PageAnswerWatch();

    PageAnswerWatch(const PageAnswerWatch&) = delete;
    PageAnswerWatch& operator=(const PageAnswerWatch&) = delete;

    // A new page is there (a load committed): watches it afresh, whatever was owed before.
    void watch();
    // No page to watch (its process ended, or it was ended): no probe, no timer until watch().
    void stop();

    // A script that owes an answer is being sent to the page.
    Ticket expect_answer();
    // A script that does not owe one (an async body may wait long for the network) is being sent;
    // its completion still counts as an answer.
    Ticket expect_nothing() const;
    // A script sent with `ticket` has completed, with a value or an error of its own.
    void answered(Ticket ticket);
    // The engine's view of the page's process has changed.
    void engine_responsive(bool responsive);

    // False from when the page stopped answering until it answers again; true while not watching.
    bool answering() const { return !unanswered_since_.has_value(); }

private:
    static gboolean on_timer(gpointer self);
    void tick();
    void settle_answer(Clock::time_point now);
    // Sets the timer for the next moment something is due, unless it is set for earlier.
    void schedule();
    void cancel_timer();

    Hooks hooks_;
    bool watching_ = false;
    std::uint64_t page_ = 0;                            // counts the pages watched (and stops)
    int owed_ = 0;                                      // scripts of this page owing an answer
    std::optional<Clock::time_point> waiting_since_;    // since when an answer is owed
    Clock::time_point last_answer_{};                   // the last completion (or the watch's start)
    std::optional<Clock::time_point> unanswered_since_; // set while the page is not answering
    guint timer_ = 0;
    Clock::time_point timer_due_{};
};

}  // namespace lumbrake::platform::gtk
