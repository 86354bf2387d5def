#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "app/system_parts.h"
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
    std::condition_variable woken_;
    bool interrupted_ = false;
};

// The program's worker context with its clock, and the timers that sleep through it, scaled.
inline WorkerContext scaled_worker_context(Endpoints endpoints, double scale) {
    WorkerContext context = system_worker_context(std::move(endpoints));
    auto scaled = std::make_shared<ScaledClock>(scale);
    context.clock = scaled;
    std::weak_ptr<platform::Clock> weak_clock = scaled;
    context.start_timer = [weak_clock](double seconds, std::function<void()> task) {
        std::thread([weak_clock, seconds, task = std::move(task)] {
            try {
                if (auto clock = weak_clock.lock()) clock->sleep(seconds);
                task();
            } catch (const std::exception& error) {
                std::cerr << "Exception in timer thread: " << error.what() << std::endl;
            }
        }).detach();
    };
    return context;
}

}  // namespace lumbrake::bench
