#include "model/rules/earn_hours.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "model/language/tr.h"
#include "platform/local_time.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

constexpr int DAY_MINUTES = 24 * 60;
// The windows are laid out from the day before (a window crossing midnight may hold the moment) to a
// week after (every window recurs daily, so the next start is always within that).
constexpr int DAYS_BEFORE = 1;
constexpr int DAYS_AFTER = 8;
// How far from the system's guess the first minute after a skipped hour is looked for.
constexpr std::time_t GAP_REACH = 3 * 3600;

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
        const auto at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// Raises the reason `why` (a source text whose "{1}" is the item) in the language of now.
[[noreturn]] void refuse(const std::string& item, const char* why) { throw std::invalid_argument(tr(why, item)); }

// "H:MM" or "HH:MM" as minutes from midnight.
int read_time(const std::string& text, const std::string& item) {
    const std::string time = trimmed(text);
    const auto colon = time.find(':');
    const auto digits = [](const std::string& part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    if (colon == std::string::npos) refuse(item, N_("「{1}」不是 HH:MM-HH:MM 的時段"));
    const std::string hours = time.substr(0, colon);
    const std::string minutes = time.substr(colon + 1);
    if (!digits(hours) || !digits(minutes) || hours.size() > 2 || minutes.size() != 2) {
        refuse(item, N_("「{1}」不是 HH:MM-HH:MM 的時段"));
    }
    const int hour = std::stoi(hours);
    const int minute = std::stoi(minutes);
    if (hour > 23) refuse(item, N_("「{1}」的小時須在 00 到 23 之間"));
    if (minute > 59) refuse(item, N_("「{1}」的分鐘須在 00 到 59 之間"));
    return hour * 60 + minute;
}

std::string time_text(int minutes) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60 % 100, minutes % 60);
    return text;
}

std::string window_text(const EarnHours::Window& window) {
    return time_text(window.start) + "-" + time_text(window.end);
}

// The minutes of the day a window covers, in order (past midnight for one that crosses it).
std::vector<int> minutes_of(const EarnHours::Window& window) {
    std::vector<int> minutes;
    for (int minute = window.start; minute != window.end; minute = (minute + 1) % DAY_MINUTES) minutes.push_back(minute);
    return minutes;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian), for comparing wall-clock readings.
long days_from_civil(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long year_of_era = year - era * 400;
    const long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// A wall-clock reading as one number that orders readings.
long reading(const platform::LocalTime& time) {
    return days_from_civil(time.year, time.month, time.day) * DAY_MINUTES + time.hour * 60 + time.minute;
}

// The first moment at which the local wall clock reads `minute` of the day `date`, or later: the
// reading itself on an ordinary day, the first minute after the skipped hour when it falls in it.
std::time_t first_reaching(const platform::LocalTime& date, int minute) {
    platform::LocalTime wanted = date;
    wanted.hour = minute / 60;
    wanted.minute = minute % 60;
    const long target = reading(wanted);
    const std::time_t guess = platform::moment_of(wanted);
    const long guessed = reading(platform::local_time_of(guess));
    if (guessed == target) {
        // Read twice (the hour repeated when summer time ends): the first time.
        constexpr std::time_t HOUR = 3600;
        return reading(platform::local_time_of(guess - HOUR)) == target ? guess - HOUR : guess;
    }
    // The clock never reads it: the moment it jumps past it. The readings rise around a skipped hour.
    std::time_t low = guessed > target ? guess - GAP_REACH : guess;
    std::time_t high = guessed > target ? guess : guess + GAP_REACH;
    while (high - low > 1) {
        const std::time_t middle = low + (high - low) / 2;
        if (reading(platform::local_time_of(middle)) >= target) {
            high = middle;
        } else {
            low = middle;
        }
    }
    return high;
}

// The date `days` after the local date of `moment` (its day carried over by the system).
platform::LocalTime date_after(std::time_t moment, int days) {
    platform::LocalTime date = platform::local_time_of(moment);
    date.day += days;
    date.hour = 12;  // noon: never in a skipped or repeated hour
    date.minute = 0;
    return platform::local_time_of(platform::moment_of(date));
}

}  // namespace

EarnHours EarnHours::parse(const std::string& text) {
    // Full-width forms (digits, colon, dash, comma) become their ASCII ones.
    const std::string folded = platform::utf8_casefold(platform::valid_utf8(text));
    EarnHours hours;
    std::array<const Window*, DAY_MINUTES> owner{};
    std::vector<std::string> items;
    for (const std::string& part : split(folded, ',')) {
        const std::string item = trimmed(part);
        if (!item.empty()) items.push_back(item);
    }
    for (const std::string& item : items) {
        const auto dash = item.find('-');
        if (dash == std::string::npos || item.find('-', dash + 1) != std::string::npos) {
            refuse(item, N_("「{1}」不是 HH:MM-HH:MM 的時段"));
        }
        const Window window{read_time(item.substr(0, dash), item), read_time(item.substr(dash + 1), item)};
        if (window.start == window.end) refuse(item, N_("「{1}」的開始與結束相同，是空的時段"));
        hours.windows_.push_back(window);
    }
    for (const Window& window : hours.windows_) {
        for (const int minute : minutes_of(window)) {
            if (owner[minute] != nullptr) {
                throw std::invalid_argument(tr("「{1}」與「{2}」重疊", window_text(*owner[minute]), window_text(window)));
            }
            owner[minute] = &window;
        }
    }
    return hours;
}

std::string EarnHours::text() const {
    std::string text;
    for (const Window& window : windows_) {
        if (!text.empty()) text += ", ";
        text += window_text(window);
    }
    return text;
}

std::vector<EarnHours::Span> EarnHours::spans_around(double wall) const {
    std::vector<Span> spans;
    const auto moment = static_cast<std::time_t>(wall);
    for (int day = -DAYS_BEFORE; day <= DAYS_AFTER; ++day) {
        const platform::LocalTime date = date_after(moment, day);
        const platform::LocalTime next_date = date_after(moment, day + 1);
        for (const Window& window : windows_) {
            const std::time_t start = first_reaching(date, window.start);
            const std::time_t end = first_reaching(window.end < window.start ? next_date : date, window.end);
            // A window wholly inside a skipped hour never comes that day.
            if (end > start) spans.push_back({static_cast<double>(start), static_cast<double>(end)});
        }
    }
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
    return spans;
}

bool EarnHours::inside(double wall) const {
    if (always()) return true;
    const auto spans = spans_around(wall);
    return std::any_of(spans.begin(), spans.end(), [&](const Span& span) { return span.start <= wall && wall < span.end; });
}

std::optional<double> EarnHours::next_start(double wall) const {
    if (always()) return std::nullopt;
    // Inside: the first start after the stretch that holds `wall` (a window touching it is part of it).
    if (const std::optional<double> end = next_end(wall)) wall = *end - 1;
    for (const Span& span : spans_around(wall)) {
        if (span.start > wall) return span.start;
    }
    return std::nullopt;
}

std::optional<double> EarnHours::next_end(double wall) const {
    if (always()) return std::nullopt;
    std::optional<double> end;
    for (const Span& span : spans_around(wall)) {
        if (!end) {
            if (span.start <= wall && wall < span.end) end = span.end;
        } else if (span.start <= *end) {
            end = std::max(*end, span.end);
        }
    }
    return end;
}

}  // namespace lumbrake
