#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace lumbrake::platform {

// The system's clocks: the wall clock and the steady clock; sleeps wait on a condition variable so
// that interrupt() ends them at once.
class SystemClock final : public Clock {
public:
    double now() override;
    double monotonic() override;
    void sleep(double seconds) override;
    void interrupt() override;

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool interrupted_ = false;
};

}  // namespace lumbrake::platform
