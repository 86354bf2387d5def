#pragma once

#include <optional>
#include <string>

namespace lumbrake {

// How long the main loop waits before it searches for a channel again after a search found none:
// 5 seconds, doubled after each further failure up to 5 minutes, back to 5 seconds after a success
// or once the user has changed the target games. Twitch limits requests per address, and a search
// every 5 seconds through a whole night is what gets a user limited.
class RetryBackoff {
public:
    static constexpr int FIRST_DELAY = 5;
    static constexpr int LONGEST_DELAY = 300;

    // Whether the next search should still wait at `now`; `targets` is the target games text, whose
    // change ends the wait at once.
    bool waiting(double now, const std::string& targets) const;

    // A search at `now` found no channel. Gives the delay before the next one when it differs from the
    // delay announced before (each step is announced once), else no value.
    std::optional<int> failed(double now, const std::string& targets);

    // A search found a channel.
    void succeeded();

private:
    bool active_ = false;
    int next_delay_ = FIRST_DELAY;
    double retry_at_ = 0;
    std::string targets_;
    std::optional<int> announced_;
};

}  // namespace lumbrake
