#pragma once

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
};

}  // namespace lumbrake::platform
