#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace lumbrake {

// The channels set aside because their page would not play: a channel that Twitch calls live whose
// player never starts (or whose page stops answering again) would otherwise be loaded again and again
// for as long as it stays live. Each is kept out of the channel choice, even when it is the only one
// live, for a pause that grows each time in a row: 2, 5, 10, then 30 minutes; a load of it that plays
// for 5 minutes starts the count afresh. Worker thread only.
class SetAsideChannels {
public:
    static constexpr std::array<double, 4> PAUSES = {120, 300, 600, 1800};
    static constexpr double PLAYED_ENOUGH = 300;

    // Sets `login` aside at `now` (monotonic seconds); gives when it is tried again.
    double set_aside(const std::string& login, double now);
    // A load of `login` has played for PLAYED_ENOUGH.
    void played(const std::string& login);
    // When `login` is tried again, while it is set aside at `now`; no value when it is not.
    std::optional<double> until(const std::string& login, double now) const;
    // The channels set aside at `now`.
    std::set<std::string> at(double now) const;

private:
    struct Aside {
        double until = 0;
        std::size_t times = 0;  // set aside in a row, without a load that played in between
    };
    std::map<std::string, Aside> channels_;
};

}  // namespace lumbrake
