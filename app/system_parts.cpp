#include "app/system_parts.h"

#include <mutex>
#include <random>
#include <utility>

#include "platform/linux/curl_http_client.h"
#include "platform/linux/system_clock.h"
#include "platform/thread_body.h"
#include "platform/thread_executor.h"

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

BackgroundWork system_background_work(std::shared_ptr<platform::Clock> clock) {
    if (!clock) clock = std::make_shared<platform::SystemClock>();
    auto executor = std::make_shared<platform::ThreadExecutor>(clock);
    return {std::move(clock), std::move(executor)};
}

WorkerContext system_worker_context(Endpoints endpoints) {
    return system_worker_context(std::move(endpoints), system_background_work());
}

WorkerContext system_worker_context(Endpoints endpoints, const BackgroundWork& work) {
    WorkerContext context;
    context.endpoints = std::move(endpoints);
    context.clock = work.clock;
    context.http = std::make_shared<platform::CurlHttpClient>();

    // The timer waits on the worker's clock, so stopping the worker ends a pending wait early. The
    // task handles its own failures; one that still escapes ends that task with a line on standard
    // error, and the program goes on.
    context.start_timer = [executor = work.executor](double seconds, std::function<void()> task) {
        executor->post_after(seconds, [task = std::move(task)] { platform::run_thread_body("timer", task); });
    };

    auto choice = std::make_shared<SeededChoice>();
    context.random_index = [choice](std::size_t count) { return (*choice)(count); };
    return context;
}

namespace {

void return_free_memory_after(std::shared_ptr<platform::Clock> clock, std::weak_ptr<platform::Executor> executor,
                              double seconds, std::shared_ptr<const std::function<void()>> give_back) {
    // The job holds its executor weakly: a job waiting in it must not keep it alive.
    const auto timers = executor.lock();
    if (!timers) return;
    timers->post_after(seconds, [clock = std::move(clock), executor = std::move(executor), seconds,
                                 give_back = std::move(give_back)]() mutable {
        // Once the clock is interrupted the executor waits no more: going on would spin.
        if (!clock->wait(0, {})) return;
        platform::run_thread_body("free memory", *give_back);
        return_free_memory_after(std::move(clock), std::move(executor), seconds, std::move(give_back));
    });
}

}  // namespace

void keep_returning_free_memory(const BackgroundWork& work, double seconds, std::function<void()> give_back) {
    return_free_memory_after(work.clock, work.executor, seconds,
                             std::make_shared<const std::function<void()>>(std::move(give_back)));
}

}  // namespace lumbrake
