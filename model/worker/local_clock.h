#pragma once

#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/text.h"

namespace lumbrake {

// A monotonic time as the local wall-clock time the user reads, "HH:MM".
inline std::string local_clock_at(platform::Clock& clock, double monotonic_time) {
    const double wall = clock.now() + (monotonic_time - clock.monotonic());
    return platform::local_time_text(static_cast<std::time_t>(wall), "%H:%M");
}

}  // namespace lumbrake
