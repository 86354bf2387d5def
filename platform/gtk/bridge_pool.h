#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumbrake::platform::gtk {

// A few threads that carry out the pages' bridge calls, so that no call runs on the event-loop
// thread and a slow call does not hold up the others.
class BridgePool {
public:
    explicit BridgePool(unsigned threads);
    ~BridgePool();  // finishes the queued calls, then joins

    BridgePool(const BridgePool&) = delete;
    BridgePool& operator=(const BridgePool&) = delete;

    void submit(std::function<void()> job);
    // Waits until no call is queued or running.
    void wait_idle();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    unsigned running_ = 0;
    std::deque<std::function<void()>> jobs_;
    bool closing_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace lumbrake::platform::gtk
