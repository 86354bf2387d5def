#pragma once

#include <cstddef>
#include <mutex>
#include <optional>

namespace lumbrake {

// How soon the worker page is loaded again after its engine process ended: at once the first time;
// when the page loaded again dies within 10 minutes, after 5 seconds, then 30 seconds, 2 minutes and
// 10 minutes. A page that lived 10 minutes starts the count afresh. A page that dies on every load
// would otherwise be loaded (and logged) again and again at once.
class ReloadBackoff {
public:
    static constexpr double LIVED_LONG_ENOUGH = 600;

    // The page died at `now` (monotonic seconds): the delay before it is loaded again.
    double delay(double now);

private:
    std::mutex mutex_;
    std::optional<double> reloaded_at_;  // when the last reload was due
    std::size_t short_lives_ = 0;
};

}  // namespace lumbrake
