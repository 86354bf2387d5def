/*
 * Turns Twitch's time texts into seconds since the epoch, and judges whether a drop's remaining
 * minutes fit before an end. Reading is strict: the separators are checked first, then the digits
 * and ranges, then the fraction and the zone, and a mismatch at any step gives no value. Nothing
 * is stored between calls, and the current time comes from the caller.
 */
#include "model/worker/campaigns/drop_timing.h"

#include <cctype>
#include <cstdint>

namespace lumbrake {

namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so a leap day comes last in its year; January and February
    // belong to the year before.
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // March is month 0 here: 1 March gives day 0, 1 April (153 + 2) / 5 = 31.
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // For 1970-01-01 the era is 4 and the day of era 135080: 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// Reads `count` digits at `at`; no value when they are not all digits.
std::optional<int> digits(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<double> epoch_of_rfc3339(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SS
    if (text.size() < 20 || text[4] != '-' || text[7] != '-' || (text[10] != 'T' && text[10] != 't') ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Second 60 is let through for leap seconds and counts as the next minute's first.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    // The length check above guarantees a character at this place.
    std::size_t at = 19;
    double fraction = 0;
    if (text[at] == '.') {
        double scale = 0.1;
        ++at;
        const std::size_t first = at;
        for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0; ++at) {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
        }
        if (at == first) return std::nullopt;
    }
    double offset = 0;
    // The zone must end the text, so anything trailing is refused.
    if (at < text.size() && (text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
        offset = 0;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-') && at + 6 == text.size() &&
               text[at + 3] == ':') {
        const auto off_hours = digits(text, at + 1, 2), off_minutes = digits(text, at + 4, 2);
        if (!off_hours || !off_minutes || *off_hours > 23 || *off_minutes > 59) return std::nullopt;
        // Subtracted below, as local time runs ahead of UTC for "+": 10:00 at +08:00 is 36000 -
        // 28800, 02:00 UTC.
        offset = (text[at] == '+' ? 1 : -1) * (*off_hours * 3600.0 + *off_minutes * 60.0);
    } else {
        return std::nullopt;
    }
    const std::int64_t days =
        days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    return static_cast<double>(days) * 86400.0 + *hour * 3600.0 + *minute * 60.0 + *second + fraction - offset;
}

bool can_finish_in_time(double watched, double required, std::optional<double> ends_at, double now) {
    if (!ends_at || watched >= required) return true;
    const double minutes_needed = required - watched;
    const double minutes_left = (*ends_at - now) / 60.0;
    // An exact fit counts: 30 of 60 minutes watched with 1800 seconds left gives 30 <= 30.
    return minutes_needed <= minutes_left;
}

}  // namespace lumbrake
