#pragma once

#include <functional>
#include <memory>

#include "platform/clock.h"
#include "platform/executor.h"

namespace lumbrake::platform {

// The executor on threads of its own: a thread that has finished a job waits for the next one, and a
// new thread starts only when every thread holds a job. One more thread keeps time for the jobs that
// wait: it sleeps on the clock until the earliest of them is due (cut short when an earlier one comes),
// so that interrupting the clock (stopping the worker) ends every wait, and a faster or a test's
// clock sets the pace.
class ThreadExecutor final : public Executor {
public:
    explicit ThreadExecutor(std::shared_ptr<Clock> clock);
    // Drops the jobs that have not started, waits for those that run, and joins every thread. Nothing
    // posted from now on runs. A job that never ends would hold this up: the program itself never
    // destroys its executor.
    ~ThreadExecutor() override;

    ThreadExecutor(const ThreadExecutor&) = delete;
    ThreadExecutor& operator=(const ThreadExecutor&) = delete;

    void post(std::function<void()> job) override;
    void post_after(double seconds, std::function<void()> job) override;

private:
    // What the threads share with the executor; a thread that ends the executor from within one of its
    // own jobs lets go of it only once that job has returned.
    struct Core;
    std::shared_ptr<Core> core_;
};

}  // namespace lumbrake::platform
