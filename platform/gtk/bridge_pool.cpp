/*
 * Runs submitted jobs on a fixed set of threads that take them from one queue, oldest first. A
 * single mutex guards the queue, the closing flag and the count of running jobs. The destructor
 * joins the threads once the queue is drained.
 */
#include "platform/gtk/bridge_pool.h"

#include "platform/thread_body.h"

namespace lumbrake::platform::gtk {

BridgePool::BridgePool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

BridgePool::~BridgePool() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void BridgePool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void BridgePool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
            // Closing alone does not end a thread: jobs still queued are run first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Counted under the same lock that took the job, so wait_idle() cannot see an empty
            // queue and a zero count in between.
            ++running_;
        }
        // A call that fails past its own handling must not take the thread (or the process) with it.
        run_thread_body("bridge", job);
        {
            std::lock_guard lock(mutex_);
            --running_;
        }
        idle_.notify_all();
    }
}

void BridgePool::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

}  // namespace lumbrake::platform::gtk
