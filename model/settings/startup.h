#pragma once

#include <optional>
#include <string>

#include "platform/autostart.h"

namespace lumbrake {

// The argument that the start-at-login entry starts the program with.
inline const std::string STARTUP_ARGUMENT = "--startup";

// Registers the program to start at login with STARTUP_ARGUMENT. Gives the reason when that failed,
// nothing when the entry is written.
std::optional<std::string> startup(const std::string& app_name, const platform::AutostartPlace& place);

// Removes that registration; an entry that is not there counts as removed. Gives the reason when
// that failed.
std::optional<std::string> unstartup(const std::string& app_name, const platform::AutostartPlace& place);

}  // namespace lumbrake
