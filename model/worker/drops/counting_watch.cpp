/*
 * Sets the seconds a channel's video has played against the drops' minutes, and reports once when
 * two channels in a row reach PLAYED_ENOUGH with no minute risen.
 */
#include "model/worker/drops/counting_watch.h"

#include <algorithm>

namespace lumbrake {

double CountingWatch::Channel::total() const {
    double sum = 0;
    for (const auto& [load, seconds] : played) sum += seconds;
    return sum;
}

bool CountingWatch::uncredited(const Channel& channel) const {
    return !channel.credited && channel.total() >= PLAYED_ENOUGH;
}

bool CountingWatch::observe(const std::string& channel, const std::string& load, double played,
                            const Minutes& minutes) {
    if (minutes.empty()) return false;
    if (!current_ || current_->login != channel) {
        if (current_) previous_uncredited_ = uncredited(*current_);
        // The first figures serve only as the baseline, so credit can show from the second check
        // on.
        current_ = Channel{channel, {}, minutes, false};
    }
    Channel& watched = *current_;
    for (const auto& figure : minutes) {
        const auto before = std::find_if(watched.baseline.begin(), watched.baseline.end(),
                                         [&](const auto& entry) { return entry.first == figure.first; });
        // A drop that the last check did not have has no earlier figure, so it proves no credit.
        if (before != watched.baseline.end() && figure.second > before->second) watched.credited = true;
    }
    watched.baseline = minutes;
    if (watched.credited) previous_uncredited_ = false;
    if (!load.empty()) {
        double& seen = watched.played[load];
        // The figure runs on within a load, so its maximum is kept: 300 then 500 on one load and
        // 400 on another total 900.
        seen = std::max(seen, played);
    }
    if (told_ || !previous_uncredited_ || !uncredited(watched)) return false;
    told_ = true;
    return true;
}

}  // namespace lumbrake
