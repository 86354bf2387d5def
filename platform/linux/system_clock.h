#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace lumbrake::platform {

// The system's clocks: the wall clock and the steady clock; sleeps wait on a condition variable so
// that interrupt() (and, for wait(), a stop request) ends them at once.
class SystemClock final : public Clock {
public:
    double now() override;
    double monotonic() override;
    void sleep(double seconds) override;
    void interrupt() override;
    bool wait(double seconds, std::stop_token also_ends) override;

private:
    std::mutex mutex_;
    std::condition_variable_any woken_;
    bool interrupted_ = false;
};

}  // namespace lumbrake::platform
