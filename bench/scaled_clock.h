#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

#include "platform/clock.h"

namespace lumbrake::bench {

// The worker's clock run faster than the wall clock: `scale` seconds of the worker's time pass in one
// second of real time, from the moment the clock is made. Only the soak benchmark uses it, to put
// many hours of the worker's timings (passes, drop checks, rotations, wake routines) into one.
class ScaledClock final : public platform::Clock {
public:
    explicit ScaledClock(double scale) : scale_(scale), start_real_(std::chrono::steady_clock::now()) {
        start_epoch_ = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    }

    double now() override {
        const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_real_).count();
        return start_epoch_ + real * scale_;
    }

    double monotonic() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_real_).count() * scale_;
    }

    void sleep(double seconds) override {
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, std::chrono::duration<double>(seconds / scale_), [this] { return interrupted_; });
    }

    bool wait(double seconds, std::stop_token also_ends) override {
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, also_ends, std::chrono::duration<double>(seconds / scale_), [this] { return interrupted_; });
        return !interrupted_;
    }

    void interrupt() override {
        {
            std::lock_guard lock(mutex_);
            interrupted_ = true;
        }
        woken_.notify_all();
    }

private:
    double scale_;
    std::chrono::steady_clock::time_point start_real_;
    double start_epoch_ = 0;
    std::mutex mutex_;
    std::condition_variable_any woken_;
    bool interrupted_ = false;
};

}  // namespace lumbrake::bench
