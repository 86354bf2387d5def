#pragma once

#include "model/worker/worker_context.h"

namespace lumbrake {

// The worker's context as the program runs it: the system clock, libcurl, detached timer threads and
// a generator seeded by the system. The model itself picks no implementation; the program does, here.
WorkerContext system_worker_context(Endpoints endpoints = {});

}  // namespace lumbrake
