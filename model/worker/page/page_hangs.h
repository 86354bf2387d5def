#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace lumbrake {

// The watched channels whose page stopped answering (its engine process hung and was ended): the first
// time, the channel's page is loaded again in a new process; when its page stops answering again
// before a load of it has played for 5 minutes, the channel is set aside like one that never plays.
// Any thread: the page's end is heard on a timer's thread, its playing on the worker thread.
class PageHangs {
public:
    // The page of `channel` stopped answering; true when it did so before and has not played since.
    bool hung(const std::string& channel) {
        std::lock_guard lock(mutex_);
        const bool again = channel_ == channel;
        channel_ = channel;
        return again;
    }
    // A load of `channel` played for long enough: its next hang is a first one again.
    void played(const std::string& channel) {
        std::lock_guard lock(mutex_);
        if (channel_ == channel) channel_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<std::string> channel_;  // the channel whose page hung last, until it plays
};

}  // namespace lumbrake
