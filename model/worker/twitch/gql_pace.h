#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <unordered_set>

#include "platform/clock.h"

namespace lumbrake {

// A turn that GqlPace did not give: its clock was interrupted (the program is quitting) or the
// caller's stop was requested. The request it was for fails like any other.
class TurnRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One pace for the GraphQL requests of every account, as Twitch limits requests per address: at
// most REQUESTS_PER_WINDOW turns begin in any WINDOW_SECONDS (a sliding window over the times the
// latest turns began, measured on the clock's monotonic time), and an account has at most one turn
// at a time. Turns are given first come, first served; the accounts are told apart by their ids.
//
// Any thread: the workers take turns from their own threads at once. A turn that must wait for the
// window sleeps on the clock; one that waits for its account's turn before it, or for the turns
// queued before it, waits for them to change, and looks at the clock at least every LOOK_EVERY of
// real time meanwhile (a clock tells its interrupt only to a wait on it). Once the clock is
// interrupted every wait ends, and that turn and every later one is refused.
class GqlPace {
public:
    static constexpr std::size_t REQUESTS_PER_WINDOW = 5;
    static constexpr double WINDOW_SECONDS = 1.0;
    static constexpr double LOOK_EVERY = 0.1;

    explicit GqlPace(std::shared_ptr<platform::Clock> clock);

    GqlPace(const GqlPace&) = delete;
    GqlPace& operator=(const GqlPace&) = delete;

    // An account's turn: its request may go out while the turn is held, and the account's next turn
    // waits until this one ends (when the turn is destroyed, or ended before). The pace must outlive it.
    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

        // When the turn began, on the clock's monotonic time.
        double began() const { return began_; }
        // Ends the turn now (once: later calls and the destructor do nothing).
        void end();

    private:
        friend class GqlPace;
        Turn(GqlPace* pace, std::string account, double began);

        GqlPace* pace_;
        std::string account_;
        double began_;
    };

    // Waits until the account `account` may send a request, within the pace, and gives its turn.
    // Raises TurnRefused when the clock's interrupt, or a stop requested on `also_ends`, ends the
    // wait (or came before it): nothing is held then.
    [[nodiscard]] Turn take_turn(const std::string& account, std::stop_token also_ends = {});

private:
    void end_turn(const std::string& account);
    // Waits for a change of the turns (or a stop, or LOOK_EVERY), then looks at the clock; the lock
    // must be held.
    void wait_for_change(std::unique_lock<std::mutex>& lock, const std::stop_token& also_ends);
    // Whether the clock's sleeps have been interrupted (noted once seen); the lock must be held.
    bool interrupted_locked();
    // Raises TurnRefused when the turn may not be given; the lock must be held.
    void refuse_if_ended(const std::stop_token& also_ends);

    const std::shared_ptr<platform::Clock> clock_;

    std::mutex mutex_;  // guards everything below
    std::condition_variable_any changed_;
    std::uint64_t changes_ = 0;               // counts the changes that waiters wait for
    std::unordered_set<std::string> busy_;    // accounts with a turn, or waiting in the queue for one
    std::deque<std::uint64_t> queue_;         // the tickets of the turns waiting for the window, in order
    std::uint64_t next_ticket_ = 0;
    std::deque<double> began_;                // when the latest turns began (within the window), oldest first
    bool interrupted_ = false;
};

}  // namespace lumbrake
