#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace lumbrake::testing {

// Virtual time: sleep() returns at once and moves both clocks on by the asked time. The wall clock
// can also be stepped alone, as when the system's clock is set.
// A hook runs after each sleep (on the sleeping thread) so tests can change the world meanwhile.
class FakeClock : public platform::Clock {
public:
    explicit FakeClock(double start = 1'700'000'000.0) : now_(start) {}

    double now() override;
    double monotonic() override;
    void sleep(double seconds) override;
    void interrupt() override;

    void advance(double seconds);
    // Sets the wall clock `seconds` on (back when negative); monotonic time does not move.
    void step_wall_clock(double seconds);
    std::vector<double> sleeps() const;
    bool interrupted() const;
    // Runs after every sleep, with the seconds slept; keep it quick.
    void set_after_sleep(std::function<void(double)> hook);

private:
    mutable std::mutex mutex_;
    double now_;
    double monotonic_ = 1000.0;
    std::vector<double> sleeps_;
    bool interrupted_ = false;
    std::function<void(double)> after_sleep_;
};

}  // namespace lumbrake::testing
