#pragma once

#include <functional>
#include <memory>

#include "model/worker/worker_context.h"
#include "platform/clock.h"
#include "platform/executor.h"
#include "platform/memory.h"

namespace lumbrake {

// The program's background work: one executor for the worker's timers and for the jobs and loops the
// shell starts (tray, worker loop, a later start's present or quit), whose waits go by `clock`, the
// worker's clock (the system's unless given).
struct BackgroundWork {
    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<platform::Executor> executor;
};
BackgroundWork system_background_work(std::shared_ptr<platform::Clock> clock = nullptr);

// The worker's context as the program runs it: the clock of `work`, libcurl, timers on the executor of
// `work` and a generator seeded by the system. The model itself picks no implementation; the program
// does, here. Without `work` the context has background work of its own on the system's clock.
WorkerContext system_worker_context(Endpoints endpoints = {});
WorkerContext system_worker_context(Endpoints endpoints, const BackgroundWork& work);

// How often the program gives freed memory back to the system, in seconds of the worker's clock.
inline constexpr double FREE_MEMORY_EVERY_SECONDS = 300;

// Runs `give_back` every `seconds` on the executor of `work` (timed by its clock) until the clock is
// interrupted, then stops.
void keep_returning_free_memory(const BackgroundWork& work, double seconds,
                                std::function<void()> give_back = platform::return_free_memory);

}  // namespace lumbrake
