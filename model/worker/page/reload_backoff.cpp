#include "model/worker/page/reload_backoff.h"

#include <algorithm>
#include <array>

namespace lumbrake {

namespace {

constexpr std::array<double, 5> DELAYS = {0, 5, 30, 120, 600};

}  // namespace

double ReloadBackoff::delay(double now) {
    std::lock_guard lock(mutex_);
    const bool died_young = reloaded_at_ && now - *reloaded_at_ < LIVED_LONG_ENOUGH;
    short_lives_ = died_young ? std::min(short_lives_ + 1, DELAYS.size() - 1) : 0;
    const double wait = DELAYS[short_lives_];
    reloaded_at_ = now + wait;
    return wait;
}

}  // namespace lumbrake
