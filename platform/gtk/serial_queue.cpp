#include "platform/gtk/serial_queue.h"

#include "platform/thread_body.h"

namespace lumbrake::platform::gtk {

SerialQueue::SerialQueue(BridgePool& pool) : pool_(pool) {}

void SerialQueue::submit(std::function<void()> job) {
    bool start = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
        start = !state_->draining;
        state_->draining = true;
    }
    if (start) pool_.submit([state = state_] { drain(state); });
}

void SerialQueue::drain(const std::shared_ptr<State>& state) {
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(state->mutex);
            if (state->jobs.empty()) {
                state->draining = false;
                return;
            }
            job = std::move(state->jobs.front());
            state->jobs.pop_front();
        }
        // A failing job must not stop the ones behind it.
        run_thread_body("bridge", job);
    }
}

}  // namespace lumbrake::platform::gtk
