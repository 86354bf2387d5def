#include "platform/thread_executor.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "platform/thread_body.h"

namespace lumbrake::platform {

struct ThreadExecutor::Core {
    explicit Core(std::shared_ptr<Clock> time) : clock(std::move(time)) {}

    std::shared_ptr<Clock> clock;
    std::mutex mutex;
    std::condition_variable job_ready;
    std::deque<std::function<void()>> ready;
    std::size_t idle = 0;
    std::vector<std::thread> workers;

    // Jobs that wait, by the monotonic time they are due (equal times keep their order).
    std::multimap<double, std::function<void()>> waiting;
    std::condition_variable timers_changed;
    std::stop_source current_wait;  // cuts the time keeper's sleep on the clock
    double current_wait_ends = 0;   // when that sleep ends, on the monotonic clock
    bool waiting_on_clock = false;
    bool clock_interrupted = false;
    std::thread time_keeper;  // started with the first job that waits

    bool closing = false;

    // Under the lock: queues `job` and makes sure a thread is free to take it.
    static void hand_over(const std::shared_ptr<Core>& core, std::function<void()> job);
    static void run_jobs(const std::shared_ptr<Core>& core);
    static void keep_time(const std::shared_ptr<Core>& core);
};

void ThreadExecutor::Core::hand_over(const std::shared_ptr<Core>& core, std::function<void()> job) {
    core->ready.push_back(std::move(job));
    if (core->idle >= core->ready.size()) {
        core->job_ready.notify_one();
        return;
    }
    core->workers.emplace_back([core] { run_jobs(core); });
}

void ThreadExecutor::Core::run_jobs(const std::shared_ptr<Core>& core) {
    std::unique_lock lock(core->mutex);
    while (true) {
        ++core->idle;
        core->job_ready.wait(lock, [&] { return core->closing || !core->ready.empty(); });
        --core->idle;
        if (core->closing) return;
        auto job = std::move(core->ready.front());
        core->ready.pop_front();
        lock.unlock();
        run_thread_body("background", job);
        job = nullptr;  // whatever the job holds goes before the thread waits again
        lock.lock();
    }
}

void ThreadExecutor::Core::keep_time(const std::shared_ptr<Core>& core) {
    std::unique_lock lock(core->mutex);
    while (!core->closing) {
        if (core->waiting.empty()) {
            core->timers_changed.wait(lock, [&] { return core->closing || !core->waiting.empty(); });
            continue;
        }
        const double now = core->clock->monotonic();
        while (!core->waiting.empty() && (core->clock_interrupted || core->waiting.begin()->first <= now)) {
            auto job = std::move(core->waiting.begin()->second);
            core->waiting.erase(core->waiting.begin());
            hand_over(core, std::move(job));
        }
        if (core->waiting.empty()) continue;

        core->current_wait = std::stop_source();
        core->current_wait_ends = core->waiting.begin()->first;
        core->waiting_on_clock = true;
        const auto cut = core->current_wait.get_token();
        const double seconds = core->current_wait_ends - now;
        lock.unlock();
        const bool kept = core->clock->wait(seconds, cut);
        lock.lock();
        core->waiting_on_clock = false;
        if (!kept) core->clock_interrupted = true;
    }
}

ThreadExecutor::ThreadExecutor(std::shared_ptr<Clock> clock) : core_(std::make_shared<Core>(std::move(clock))) {}

ThreadExecutor::~ThreadExecutor() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(core_->mutex);
        core_->closing = true;
        core_->ready.clear();
        core_->waiting.clear();
        core_->current_wait.request_stop();
        threads = std::move(core_->workers);
        if (core_->time_keeper.joinable()) threads.push_back(std::move(core_->time_keeper));
    }
    core_->job_ready.notify_all();
    core_->timers_changed.notify_all();
    for (auto& thread : threads) {
        // Ended from within one of its own jobs: that thread ends by itself once the job returns.
        if (thread.get_id() == std::this_thread::get_id()) {
            thread.detach();
        } else {
            thread.join();
        }
    }
}

void ThreadExecutor::post(std::function<void()> job) {
    std::lock_guard lock(core_->mutex);
    if (core_->closing) return;
    Core::hand_over(core_, std::move(job));
}

void ThreadExecutor::post_after(double seconds, std::function<void()> job) {
    std::lock_guard lock(core_->mutex);
    if (core_->closing) return;
    if (core_->clock_interrupted || !(seconds > 0)) {
        Core::hand_over(core_, std::move(job));
        return;
    }
    const double due = core_->clock->monotonic() + seconds;
    core_->waiting.emplace(due, std::move(job));
    if (!core_->time_keeper.joinable()) core_->time_keeper = std::thread([core = core_] { Core::keep_time(core); });
    // The time keeper sleeps towards a later moment: it starts again from this one.
    if (core_->waiting_on_clock && due < core_->current_wait_ends) core_->current_wait.request_stop();
    core_->timers_changed.notify_one();
}

}  // namespace lumbrake::platform
