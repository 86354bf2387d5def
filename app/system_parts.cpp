#include "app/system_parts.h"

#include <chrono>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include "platform/linux/system_clock.h"
#include "platform/linux/curl_http_client.h"
#include "platform/thread_body.h"

namespace lumbrake {

namespace {

// A uniform choice from a generator seeded once by the system, shared by every caller.
class SeededChoice {
public:
    SeededChoice() : generator_(std::random_device{}()) {}

    std::size_t operator()(std::size_t count) {
        std::lock_guard lock(mutex_);
        std::uniform_int_distribution<std::size_t> pick(0, count - 1);
        return pick(generator_);
    }

private:
    std::mutex mutex_;
    std::mt19937 generator_;
};

}  // namespace

WorkerContext system_worker_context(Endpoints endpoints) {
    WorkerContext context;
    context.endpoints = std::move(endpoints);
    context.clock = std::make_shared<platform::SystemClock>();
    context.http = std::make_shared<platform::CurlHttpClient>();

    // The timer sleeps through the worker's clock, so stopping the worker ends a pending wait early.
    // The task handles its own failures; one that still escapes ends the timer's thread with a line on
    // standard error, and the program goes on.
    std::weak_ptr<platform::Clock> weak_clock = context.clock;
    context.start_timer = [weak_clock](double seconds, std::function<void()> task) {
        std::thread([weak_clock, seconds, task = std::move(task)] {
            platform::run_thread_body("timer", [&] {
                if (auto clock = weak_clock.lock()) clock->sleep(seconds);
                else std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                task();
            });
        }).detach();
    };

    auto choice = std::make_shared<SeededChoice>();
    context.random_index = [choice](std::size_t count) { return (*choice)(count); };
    return context;
}

}  // namespace lumbrake
