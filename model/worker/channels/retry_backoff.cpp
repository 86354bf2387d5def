/*
 * Tracks the wait after failed searches, bound to the targets text that failed.
 */
#include "model/worker/channels/retry_backoff.h"

#include <algorithm>

namespace lumbrake {

bool RetryBackoff::waiting(double now, const std::string& targets) const {
    return active_ && now < retry_at_ && targets == targets_;
}

std::optional<int> RetryBackoff::failed(double now, const std::string& targets) {
    // Must come before the delay is read, so that changed targets start at 5 again.
    if (active_ && targets != targets_) succeeded();
    const int delay = next_delay_;
    active_ = true;
    retry_at_ = now + delay;
    targets_ = targets;
    next_delay_ = std::min(delay * 2, LONGEST_DELAY);
    // Failures return 5, 10, 20, 40, 80, 160, 300, then no value while the delay stays at 300.
    if (announced_ == delay) return std::nullopt;
    announced_ = delay;
    return delay;
}

void RetryBackoff::succeeded() {
    active_ = false;
    next_delay_ = FIRST_DELAY;
    retry_at_ = 0;
    targets_.clear();
    announced_.reset();
}

}  // namespace lumbrake
