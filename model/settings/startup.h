#pragma once

#include <string>

#include "platform/autostart.h"

namespace lumbrake {

// Registers the program to start at login with "--startup". Failures print one line
// "startup error: ..." to standard output and never reach the caller.
void startup(const std::string& app_name, const platform::AutostartPlace& place);

// Removes that registration. Failures (a missing entry included) print "unstartup error: ...".
void unstartup(const std::string& app_name, const platform::AutostartPlace& place);

}  // namespace lumbrake
