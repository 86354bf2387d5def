#pragma once

#include <string>
#include <vector>

#include "platform/session_instance.h"

namespace lumbrake {

// What a start asks of an instance that already runs: "--quit" to quit it, "--startup" (a start at
// login) nothing, any other start to present its panel.
platform::InstanceRequest start_request(const std::vector<std::string>& arguments);

// Claims the session's instance before anything else is made. True when this process has nothing
// more to do and ends with status 0: another instance took the start, or "--quit" found none to quit.
// Without a session bus the program runs as a lone instance, after one line on standard output; a
// claim that fails is said on standard output and the program runs on.
bool hand_over_start(platform::SessionInstance& instance, const std::vector<std::string>& arguments);

}  // namespace lumbrake
