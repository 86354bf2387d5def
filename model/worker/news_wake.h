#pragma once

#include <mutex>
#include <stop_token>

namespace lumbrake {

// Cuts a pause of the worker short when news comes for it from another thread (the user's target
// games changed, a page to set aside): each pause waits on a token of its own, and wake() ends the one
// going on. A wake with no pause going on is noticed by the worker's own look at its news before the
// next pause. Any thread.
class NewsWake {
public:
    // The token of the next pause.
    std::stop_token token() {
        std::lock_guard lock(mutex_);
        if (source_.stop_requested()) source_ = std::stop_source();
        return source_.get_token();
    }
    void wake() {
        std::lock_guard lock(mutex_);
        source_.request_stop();
    }

private:
    std::mutex mutex_;
    std::stop_source source_;
};

}  // namespace lumbrake
