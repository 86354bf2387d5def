#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/gtk/bridge_pool.h"

namespace lumbrake::platform::gtk {

// Runs jobs one at a time, in the order they were submitted, on the threads of a bridge pool: at
// most one of its jobs is queued in or running on the pool at any moment, so the pool's other
// threads stay free for everything else.
class SerialQueue {
public:
    explicit SerialQueue(BridgePool& pool);

    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void submit(std::function<void()> job);

private:
    // Shared with the pool job that drains the queue, which may outlive this object.
    struct State {
        std::mutex mutex;
        std::deque<std::function<void()>> jobs;
        bool draining = false;
    };
    static void drain(const std::shared_ptr<State>& state);

    BridgePool& pool_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace lumbrake::platform::gtk
