#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/web_window.h"

namespace lumbrake::platform::gtk {

// The outcome of a call carried out on the event-loop thread: settled once, by a value or a failure.
// Whoever waits for it wakes up on either.
class Outcome {
public:
    virtual ~Outcome() = default;
    // Settles with a failure; later settles are ignored. Returns false when already settled.
    bool fail(const std::string& message);
    bool settled() const;

protected:
    bool settle(const std::function<void()>& store);
    // Waits until settled; with a limit, fails the outcome when the limit passes first.
    void wait(std::optional<std::chrono::milliseconds> limit);
    void rethrow_failure() const;

    mutable std::mutex mutex_;
    std::condition_variable settled_cv_;
    bool settled_ = false;
    std::optional<std::string> failure_;
};

template <typename T>
class Pending : public Outcome {
public:
    bool succeed(T value) {
        return settle([&] { value_ = std::move(value); });
    }
    T take(std::optional<std::chrono::milliseconds> limit) {
        wait(limit);
        std::lock_guard lock(mutex_);
        rethrow_failure();
        return std::move(*value_);
    }

private:
    std::optional<T> value_;
};

// Runs work on the thread that runs the GTK event loop. A call made on that thread runs directly;
// a call from another thread is posted to the loop and waited for, and the wait ends with a
// WindowError once the loop has ended, so no caller hangs at quit. One give-up rule holds for every
// call with a limit: work that has not started when the caller stops waiting never runs.
class LoopDispatcher : public std::enable_shared_from_this<LoopDispatcher> {
public:
    LoopDispatcher();

    bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }

    // Starts `start` on the loop thread; it must settle the outcome now or later (a script's result
    // arrives later). Blocks the calling thread until the outcome settles. On the loop thread the
    // wait iterates the loop so that later results can arrive.
    template <typename T>
    T await(const std::function<void(const std::shared_ptr<Pending<T>>&)>& start,
            std::optional<std::chrono::milliseconds> limit = std::nullopt) {
        auto pending = std::make_shared<Pending<T>>();
        if (on_loop_thread()) {
            start(pending);
            iterate_until_settled(*pending, limit);
            return pending->take(std::nullopt);
        }
        post(pending, [start, pending] { start(pending); });
        return pending->take(limit);
    }

    // Runs `fn` on the loop thread and returns its value (void allowed); an exception from `fn`
    // reaches the caller as a WindowError with its message. With a limit, a call that has not
    // started by then fails and never runs.
    template <typename Fn>
    auto invoke(Fn fn, std::optional<std::chrono::milliseconds> limit = std::nullopt) -> decltype(fn()) {
        using R = decltype(fn());
        if constexpr (std::is_void_v<R>) {
            await<bool>(
                [fn](const std::shared_ptr<Pending<bool>>& pending) {
                    try {
                        fn();
                        pending->succeed(true);
                    } catch (const std::exception& error) {
                        pending->fail(error.what());
                    }
                },
                limit);
        } else {
            return await<R>(
                [fn](const std::shared_ptr<Pending<R>>& pending) {
                    try {
                        pending->succeed(fn());
                    } catch (const std::exception& error) {
                        pending->fail(error.what());
                    }
                },
                limit);
        }
    }

    // Posts `fn` to the loop without waiting; it is dropped when the loop has ended. Work posted
    // this way runs in the order it was posted, from whichever thread.
    void post_detached(std::function<void()> fn);

    void loop_started();
    // Fails every outcome still waited for; later calls fail at once.
    void loop_ended();
    bool has_ended() const;

private:
    void post(const std::shared_ptr<Outcome>& outcome, std::function<void()> fn);
    void iterate_until_settled(Outcome& outcome, std::optional<std::chrono::milliseconds> limit);
    void forget_settled();

    std::thread::id loop_thread_;
    mutable std::mutex mutex_;
    bool ended_ = false;
    std::list<std::weak_ptr<Outcome>> waiting_;
};

}  // namespace lumbrake::platform::gtk
