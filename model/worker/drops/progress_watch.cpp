#include "model/worker/drops/progress_watch.h"

namespace lumbrake {

void ProgressWatch::reset() {
    channel_.reset();
    baseline_.clear();
    since_ = 0;
    reloaded_at_.reset();
}

void ProgressWatch::start(double now, const std::string& channel, const Minutes& minutes) {
    channel_ = channel;
    baseline_ = minutes;
    since_ = now;
    reloaded_at_.reset();
}

bool ProgressWatch::rose(const Minutes& minutes) const {
    // Another set of drops (one claimed, one new) counts as progress as well.
    if (minutes.size() != baseline_.size()) return true;
    for (std::size_t i = 0; i < minutes.size(); ++i) {
        if (minutes[i].first != baseline_[i].first || minutes[i].second > baseline_[i].second) return true;
    }
    return false;
}

ProgressWatch::Verdict ProgressWatch::observe(double now, const std::string& channel, const Minutes& minutes) {
    if (minutes.empty()) {
        reset();
        return Verdict::keep;
    }
    if (channel_ != channel || rose(minutes)) {
        start(now, channel, minutes);
        return Verdict::keep;
    }
    if (!reloaded_at_) {
        if (now - since_ < STALL_BEFORE_RELOAD) return Verdict::keep;
        reloaded_at_ = now;
        return Verdict::reload;
    }
    if (now - *reloaded_at_ < STALL_AFTER_RELOAD) return Verdict::keep;
    reset();
    return Verdict::leave;
}

}  // namespace lumbrake
