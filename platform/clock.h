#pragma once

#include <stop_token>

namespace lumbrake::platform {

// Wall-clock time, monotonic time and sleeping, replaceable so that tests can drive time.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since the epoch, with a fractional part (wall clock: it steps when the system's clock is
    // set). For what the user reads: log times, finish times, campaign ends.
    virtual double now() = 0;
    // Seconds from an arbitrary start that only ever moves forward, at the pace of real time: every
    // interval and time-out is measured on it.
    virtual double monotonic() = 0;
    // Sleeps at least `seconds`, unless interrupt() cuts the sleep short.
    virtual void sleep(double seconds) = 0;
    // Ends every current and later sleep at once.
    virtual void interrupt() = 0;
    // A sleep that its caller can also cut short, for a waiter that serves more than one wait (the
    // executor's timers): sleeps like sleep(seconds) and also ends once a stop is requested on
    // `also_ends`. False when interrupt() has ended it (and so will end every later one).
    // A clock whose sleeps do not block (a test's clock) may leave it as it is.
    virtual bool wait(double seconds, std::stop_token also_ends) {
        if (!also_ends.stop_requested()) sleep(seconds);
        return true;
    }
};

}  // namespace lumbrake::platform
