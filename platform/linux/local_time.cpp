/*
 * Converts between time_t and calendar fields through the C library, whose years count from 1900
 * and months from 0.
 */
#include "platform/local_time.h"

namespace lumbrake::platform {

LocalTime local_time_of(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min};
}

std::time_t moment_of(const LocalTime& time) {
    std::tm local{};
    local.tm_year = time.year - 1900;
    local.tm_mon = time.month - 1;
    local.tm_mday = time.day;
    local.tm_hour = time.hour;
    local.tm_min = time.minute;
    local.tm_isdst = -1;  // whichever holds on that day
    // mktime normalizes fields out of range: 32 January becomes 1 February.
    return mktime(&local);
}

}  // namespace lumbrake::platform
