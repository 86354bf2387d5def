/*
 * Reads the clocks as seconds and provides sleeps that another thread can cut short. interrupt()
 * is lasting: no method resets interrupted_, so every later sleep() or wait() returns at once.
 */
#include "platform/linux/system_clock.h"

#include <chrono>

namespace lumbrake::platform {

double SystemClock::now() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_epoch).count();
}

double SystemClock::monotonic() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep(double seconds) {
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return interrupted_; });
}

bool SystemClock::wait(double seconds, std::stop_token also_ends) {
    std::unique_lock lock(mutex_);
    woken_.wait_for(lock, also_ends, std::chrono::duration<double>(seconds), [this] { return interrupted_; });
    // True after the full time and also after a stop request; only interrupt() makes it false.
    return !interrupted_;
}

void SystemClock::interrupt() {
    {
        // Changing the flag under the mutex keeps a thread that has just tested it from missing
        // the wake-up.
        std::lock_guard lock(mutex_);
        interrupted_ = true;
    }
    woken_.notify_all();
}

}  // namespace lumbrake::platform
