#pragma once

#include <optional>
#include <string>

namespace lumbrake {

// Seconds since the epoch of an RFC 3339 time as Twitch writes it ("2026-12-17T10:00:00Z", with or
// without fractions of a second, "Z" or an offset such as "+08:00"); no value for any other text.
std::optional<double> epoch_of_rfc3339(const std::string& text);

// Whether a drop with `watched` of `required` minutes can still be finished, one minute a minute from
// `now` (seconds since the epoch), before its campaign ends at `ends_at`. A campaign without a known
// end, and a finished drop, always can.
bool can_finish_in_time(double watched, double required, std::optional<double> ends_at, double now);

}  // namespace lumbrake
