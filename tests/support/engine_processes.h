#pragma once

#include <sys/types.h>

#include <vector>

namespace lumbrake::testing {

// The engine's web processes (WebKitWebProcess) that serve the windows of this process: its
// descendants by that name, found in /proc.
std::vector<pid_t> web_processes();

// Ends every one of them at once, as a crash or the kernel's out-of-memory killer would (SIGKILL);
// gives their ids.
std::vector<pid_t> kill_web_processes();

}  // namespace lumbrake::testing
