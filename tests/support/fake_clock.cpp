/*
 * Keeps both clocks as plain numbers that move only when a caller moves them, with one mutex
 * guarding all state so that several threads may share the clock.
 */
#include "tests/support/fake_clock.h"

namespace lumbrake::testing {

double FakeClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

double FakeClock::monotonic() {
    std::lock_guard lock(mutex_);
    return monotonic_;
}

void FakeClock::sleep(double seconds) {
    std::function<void(double)> hook;
    {
        std::lock_guard lock(mutex_);
        sleeps_.push_back(seconds);
        now_ += seconds;
        monotonic_ += seconds;
        // Copied here and called after the lock is released, so the hook can call advance() or
        // sleeps() without deadlocking.
        hook = after_sleep_;
    }
    if (hook) hook(seconds);
}

void FakeClock::interrupt() {
    std::lock_guard lock(mutex_);
    // Only noted for interrupted(); later sleeps still move time on in full.
    interrupted_ = true;
}

void FakeClock::advance(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += seconds;
    monotonic_ += seconds;
}

void FakeClock::step_wall_clock(double seconds) {
    std::lock_guard lock(mutex_);
    now_ += seconds;
}

std::vector<double> FakeClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

bool FakeClock::interrupted() const {
    std::lock_guard lock(mutex_);
    return interrupted_;
}

void FakeClock::set_after_sleep(std::function<void(double)> hook) {
    std::lock_guard lock(mutex_);
    after_sleep_ = std::move(hook);
}

}  // namespace lumbrake::testing
