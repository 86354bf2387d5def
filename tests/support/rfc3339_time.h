#pragma once

#include <ctime>
#include <string>

namespace lumbrake::testing {

// `epoch` (seconds) as Twitch writes times: "2026-12-17T10:00:00Z".
inline std::string rfc3339(double epoch) {
    const auto seconds = static_cast<std::time_t>(epoch);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

}  // namespace lumbrake::testing
