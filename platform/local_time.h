#pragma once

#include <ctime>

namespace lumbrake::platform {

// A reading of the local wall clock, to the minute, in the system's time zone (TZ).
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31; moment_of takes days beyond the month and carries them over
    int hour = 0;
    int minute = 0;
};

// What the local wall clock reads at `moment`.
LocalTime local_time_of(std::time_t moment);

// A moment at which the local wall clock reads `time` (at its first second). Where it reads it twice
// (the hour repeated when summer time ends) the system's choice of the two; where it never reads it
// (the hour skipped when summer time begins) the system's guess, which the caller must check with
// local_time_of.
std::time_t moment_of(const LocalTime& time);

}  // namespace lumbrake::platform
