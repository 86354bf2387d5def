#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumbrake {

// Watches whether Twitch credits the minutes that the worker's video plays. Fed once per drop check
// with the channel watched, the page load and how long its video has advanced, and the minutes of the
// drops that can progress; says, once, when the video advanced for 15 minutes on each of two channels
// in a row without a minute credited (something between the page and Twitch's counting blocks it).
class CountingWatch {
public:
    static constexpr double PLAYED_ENOUGH = 900;

    // A drop's name and the minutes watched on it.
    using Minutes = std::vector<std::pair<std::string, double>>;

    // One drop check. `load` names the page load and `played` is how long its video advanced since.
    // Empty `minutes` (nothing can progress) tells nothing. True the first time counting looks blocked.
    bool observe(const std::string& channel, const std::string& load, double played, const Minutes& minutes);

private:
    struct Channel {
        std::string login;
        std::map<std::string, double> played;  // by page load: the most seen
        Minutes baseline;
        bool credited = false;
        double total() const;
    };
    bool uncredited(const Channel& channel) const;

    std::optional<Channel> current_;
    bool previous_uncredited_ = false;
    bool told_ = false;
};

}  // namespace lumbrake
