/*
 * Keeps what the code under test asked to show, and its latest activation handler, under one
 * mutex, so that a test can compare the list and then fire the handler.
 */
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/notifier.h"

namespace lumbrake::testing {

// Records the notifications asked for; activate() plays the user clicking one.
class FakeNotifier : public platform::Notifier {
public:
    struct Shown {
        std::string title;
        std::string body;
        // Lets a test compare the whole shown() list with the expected one.
        bool operator==(const Shown&) const = default;
    };

    void notify(const std::string& title, const std::string& body) override {
        std::lock_guard lock(mutex_);
        shown_.push_back({title, body});
    }
    void set_activation_handler(std::function<void()> handler) override {
        std::lock_guard lock(mutex_);
        // Replaces the earlier handler; an empty one makes activate() return false.
        handler_ = std::move(handler);
    }

    std::vector<Shown> shown() const {
        std::lock_guard lock(mutex_);
        return shown_;
    }
    // Returns false when no handler was set.
    bool activate() {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            // Called from a copy after unlocking, so the handler may itself call notify() or set
            // another handler without deadlocking.
            handler = handler_;
        }
        if (!handler) return false;
        handler();
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Shown> shown_;
    std::function<void()> handler_;
};

}  // namespace lumbrake::testing
