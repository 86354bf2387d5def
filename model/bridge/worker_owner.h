#pragma once

#include <memory>
#include <string>

#include "model/worker/browser_thread.h"
#include "model/worker/worker_context.h"
#include "model/worker/worker_host.h"
#include "platform/web_window.h"

namespace lumbrake {

// The worker's lifetime: makes the BrowserThread for its host, owns it, and ends it when it goes
// itself (the worker's own lifetime guard then waits for a timer's step still running). Its owner
// declares it last, so that the worker goes before the parts its host hands its calls to. Also the
// panel's commands that reach the worker: its window's switch and the target games changed. Any
// thread, as the BrowserThread's own operations are.
class WorkerOwner {
public:
    // `host` must outlive this part; the worker calls it from its own threads.
    WorkerOwner(WorkerHost& host, WorkerContext context);

    WorkerOwner(const WorkerOwner&) = delete;
    WorkerOwner& operator=(const WorkerOwner&) = delete;

    BrowserThread& browser_thread() { return *_browser_th; }
    // Whether the user sees the worker window.
    bool is_visible() const { return _browser_th->is_visible(); }
    // The worker window, or none before the shell has made it.
    std::shared_ptr<platform::WebWindow> worker_window() const { return _browser_th->worker_window(); }

    // Shows or hides the worker window, as the panel's switch asks.
    void toggle_browser(bool is_visible);
    // The user saved `games_str` as the target games: the worker is told, and the channel being
    // watched is left (with a log line) when its game is no longer one of them.
    void follow_targets(const std::string& games_str);

private:
    std::unique_ptr<BrowserThread> _browser_th;
};

}  // namespace lumbrake
