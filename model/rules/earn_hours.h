#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lumbrake {

// The hours in which the workers earn, as the user wrote them in the setting `earn_hours`: empty
// (always), or windows of the local wall clock "HH:MM-HH:MM" separated by commas, a window whose end
// comes before its start crossing midnight ("23:00-07:00"). Full-width digits and punctuation (as a
// Chinese input method types them, "２３：００－０７：００") are read as their ASCII forms; spaces around
// the items and around the dash are allowed. Times are read on the local wall clock in the system's
// time zone: a window that starts in the hour that summer time skips starts at the first minute after
// it, one that starts in the hour it repeats at its first reading. Any thread (a value).
class EarnHours {
public:
    // One window, in minutes from local midnight; end < start crosses midnight.
    struct Window {
        int start = 0;
        int end = 0;
    };

    // Always (no window).
    EarnHours() = default;
    // Reads the setting's text; raises std::invalid_argument, with a line the user can read, for a
    // text that is not such windows: junk, an hour beyond 23 or a minute beyond 59, a window that
    // starts where it ends, windows that overlap.
    static EarnHours parse(const std::string& text);

    bool always() const { return windows_.empty(); }
    const std::vector<Window>& windows() const { return windows_; }
    // The windows written as the setting keeps them: "HH:MM-HH:MM", separated by ", " ("" for always).
    std::string text() const;

    // Whether the wall-clock moment `wall` (seconds since the epoch) is inside the hours.
    bool inside(double wall) const;
    // The first start of a window after `wall`, or after the stretch of hours that holds it; none when
    // always.
    std::optional<double> next_start(double wall) const;
    // When the stretch of hours that holds `wall` ends (windows that touch are one stretch); none when
    // always or outside the hours.
    std::optional<double> next_end(double wall) const;

private:
    struct Span {
        double start;
        double end;
    };
    // The windows as moments from the day before `wall` to a week after it, in order.
    std::vector<Span> spans_around(double wall) const;

    std::vector<Window> windows_;
};

}  // namespace lumbrake
