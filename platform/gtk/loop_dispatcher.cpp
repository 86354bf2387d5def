#include "platform/gtk/loop_dispatcher.h"

#include <atomic>

#include <glib.h>

namespace lumbrake::platform::gtk {

bool Outcome::settle(const std::function<void()>& store) {
    {
        std::lock_guard lock(mutex_);
        if (settled_) return false;
        store();
        settled_ = true;
    }
    settled_cv_.notify_all();
    return true;
}

bool Outcome::fail(const std::string& message) {
    return settle([&] { failure_ = message; });
}

bool Outcome::settled() const {
    std::lock_guard lock(mutex_);
    return settled_;
}

void Outcome::wait(std::optional<std::chrono::milliseconds> limit) {
    std::unique_lock lock(mutex_);
    if (limit) {
        if (!settled_cv_.wait_for(lock, *limit, [this] { return settled_; })) {
            settled_ = true;
            failure_ = "no answer within " + std::to_string(limit->count() / 1000) + " seconds";
        }
    } else {
        settled_cv_.wait(lock, [this] { return settled_; });
    }
}

void Outcome::rethrow_failure() const {
    if (failure_) throw WindowError(*failure_);
}

LoopDispatcher::LoopDispatcher() : loop_thread_(std::this_thread::get_id()) {}

namespace {

struct PostedWork {
    std::weak_ptr<LoopDispatcher> dispatcher;
    std::function<void()> fn;
    std::shared_ptr<Outcome> outcome;  // failed when the work is dropped unrun
    bool ran = false;
    // GLib carries the work to the loop thread under locks of its own, which ThreadSanitizer does not
    // see (GLib is not built with it): without this flag every value the work captured would look
    // raced. Set by the posting thread once the work is whole, read on the loop thread before use.
    std::atomic<bool> posted{false};
};

// The work GLib hands back to the loop thread, ordered after everything its posting thread wrote.
PostedWork* received(gpointer data) {
    auto* work = static_cast<PostedWork*>(data);
    (void)work->posted.load(std::memory_order_acquire);
    return work;
}

gboolean run_posted(gpointer data) {
    auto* work = received(data);
    auto dispatcher = work->dispatcher.lock();
    // An outcome already settled before the work starts was given up by its caller (its limit
    // passed, or the loop ended): the work must not run behind the caller's back.
    const bool given_up = work->outcome && work->outcome->settled();
    if (dispatcher && !dispatcher->has_ended() && !given_up) {
        work->ran = true;
        work->fn();
    }
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
    auto* work = received(data);
    if (work->outcome && !work->ran) work->outcome->fail("the event loop has ended");
    delete work;
}

void hand_to_loop(PostedWork* work) {
    work->posted.store(true, std::memory_order_release);
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, work, free_posted);
}

}  // namespace

void LoopDispatcher::post(const std::shared_ptr<Outcome>& outcome, std::function<void()> fn) {
    {
        std::lock_guard lock(mutex_);
        if (ended_) {
            outcome->fail("the event loop has ended");
            return;
        }
        forget_settled();
        waiting_.push_back(outcome);
    }
    hand_to_loop(new PostedWork{weak_from_this(), std::move(fn), outcome});
}

void LoopDispatcher::post_detached(std::function<void()> fn) {
    if (has_ended()) return;
    hand_to_loop(new PostedWork{weak_from_this(), std::move(fn), nullptr});
}

void LoopDispatcher::iterate_until_settled(Outcome& outcome,
                                           std::optional<std::chrono::milliseconds> limit) {
    const auto deadline = limit ? std::optional(std::chrono::steady_clock::now() + *limit) : std::nullopt;
    while (!outcome.settled()) {
        if (has_ended()) {
            outcome.fail("the event loop has ended");
            break;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline) {
            outcome.fail("no answer within " + std::to_string(limit->count() / 1000) + " seconds");
            break;
        }
        g_main_context_iteration(nullptr, deadline ? FALSE : TRUE);
        if (deadline) g_usleep(1000);
    }
}

void LoopDispatcher::forget_settled() {
    waiting_.remove_if([](const std::weak_ptr<Outcome>& weak) {
        auto outcome = weak.lock();
        return !outcome || outcome->settled();
    });
}

void LoopDispatcher::loop_started() {
    std::lock_guard lock(mutex_);
    ended_ = false;
}

void LoopDispatcher::loop_ended() {
    std::list<std::weak_ptr<Outcome>> waiting;
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        waiting.swap(waiting_);
    }
    for (auto& weak : waiting) {
        if (auto outcome = weak.lock()) outcome->fail("the event loop has ended");
    }
}

bool LoopDispatcher::has_ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

}  // namespace lumbrake::platform::gtk
