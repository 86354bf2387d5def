#pragma once

#include <functional>

namespace lumbrake::platform {

// Runs the program's background work: jobs handed over to run now, and jobs that wait first (timers).
// Every operation may be called from any thread, also from within a job.
class Executor {
public:
    virtual ~Executor() = default;
    // Runs `job` once on one of the executor's threads; jobs start in the order they were handed over.
    // A job may run as long as it needs (a loop that lasts the program's life): it holds its thread
    // meanwhile and the others go on. Whatever escapes a job ends only that job, with one line on
    // standard error.
    virtual void post(std::function<void()> job) = 0;
    // Runs `job` once as post() does, `seconds` later as the executor's clock counts them; jobs due at
    // the same moment start in the order they were handed over. Once the clock has been interrupted
    // no job waits any more: pending ones run at once, and so do later ones.
    virtual void post_after(double seconds, std::function<void()> job) = 0;
};

}  // namespace lumbrake::platform
