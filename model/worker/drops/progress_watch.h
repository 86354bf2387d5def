#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumbrake {

// Watches whether the drops of the watched channel's game earn minutes. Fed once per drop check with
// the minutes of every drop of that game that can still progress; says when the minutes have stood
// still long enough to reload the channel, and when they still stand still after the reload.
class ProgressWatch {
public:
    enum class Verdict { keep, reload, leave };

    // A drop's name and the minutes watched on it.
    using Minutes = std::vector<std::pair<std::string, double>>;

    // Without a rise for this long, the channel is reloaded once.
    static constexpr double STALL_BEFORE_RELOAD = 600;
    // Without a rise for this long after the reload, the channel is left.
    static constexpr double STALL_AFTER_RELOAD = 300;

    // One drop check at `now` on `channel`. Empty `minutes` (no drop of the game can progress) ends
    // the watch; a new channel, a new set of drops, or any drop with more minutes starts it afresh.
    Verdict observe(double now, const std::string& channel, const Minutes& minutes);

    // Forgets everything: the next check starts a new watch (after each channel switch).
    void reset();

private:
    bool rose(const Minutes& minutes) const;
    void start(double now, const std::string& channel, const Minutes& minutes);

    std::optional<std::string> channel_;
    Minutes baseline_;
    double since_ = 0;                  // when the minutes last rose, or the watch began
    std::optional<double> reloaded_at_;
};

}  // namespace lumbrake
