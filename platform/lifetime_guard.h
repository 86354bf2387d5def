#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace lumbrake::platform {

// Keeps late callbacks off an object that is gone. The object owns a guard and ends it as its life
// ends (at the latest in the guard's destructor, so the guard is declared after what the callbacks
// use); a callback that may run later holds a token taken from the guard and reaches the object only
// through it. A token is only "is it still there": it never keeps the object alive.
//
// end() waits for the calls running under a token on other threads to return, so that no callback is
// left inside the object once it has ended. An owner that ends on the event-loop thread while a token's
// call waits for that loop would stall until the call gives up: calls made under a token from other
// threads must not wait for the owner's thread.
class LifetimeGuard;

class LifetimeToken {
public:
    LifetimeToken() = default;  // a token of nothing: never alive

    // True while the owner has not ended. Only a hint on another thread: the owner may end right after.
    bool alive() const {
        if (!state_) return false;
        std::lock_guard lock(state_->mutex);
        return !state_->ended;
    }

    // Runs `call` if the owner has not ended, and keeps it from ending until `call` returns. False,
    // without running it, when the owner is gone.
    template <typename Call>
    bool run(Call&& call) const {
        if (!state_) return false;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->ended) return false;
            ++state_->running[std::this_thread::get_id()];
        }
        struct Leave {
            State& state;
            ~Leave() {
                {
                    std::lock_guard lock(state.mutex);
                    const auto found = state.running.find(std::this_thread::get_id());
                    if (--found->second == 0) state.running.erase(found);
                }
                state.left.notify_all();
            }
        } leave{*state_};
        std::forward<Call>(call)();
        return true;
    }

private:
    friend class LifetimeGuard;

    struct State {
        std::mutex mutex;
        std::condition_variable left;
        bool ended = false;
        std::map<std::thread::id, int> running;  // calls under a token now, by thread
    };

    explicit LifetimeToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::shared_ptr<State> state_;
};

class LifetimeGuard {
public:
    LifetimeGuard() = default;
    ~LifetimeGuard() { end(); }

    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;

    LifetimeToken token() const { return LifetimeToken(state_); }

    bool alive() const { return token().alive(); }

    // Ends the owner's life: no token's call starts afterwards, and the ones running on other threads
    // are waited for (a call on this thread, which may be what ends the owner, is not). True only for
    // the call that ended it.
    bool end() {
        std::unique_lock lock(state_->mutex);
        if (state_->ended) return false;
        state_->ended = true;
        state_->left.wait(lock, [this] {
            const auto& running = state_->running;
            return running.empty() ||
                   (running.size() == 1 && running.begin()->first == std::this_thread::get_id());
        });
        return true;
    }

private:
    std::shared_ptr<LifetimeToken::State> state_ = std::make_shared<LifetimeToken::State>();
};

}  // namespace lumbrake::platform
