#pragma once

#include "model/worker/browser_thread.h"

namespace lumbrake::testing {

// Reaches into a worker to set the state that a test starts from, as the worker's own passes would.
struct WorkerProbe {
    static BrowserThread::Watching& watching(BrowserThread& worker) { return worker.watching_; }
};

}  // namespace lumbrake::testing
