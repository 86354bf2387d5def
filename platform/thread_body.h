#pragma once

#include <functional>
#include <string_view>

namespace lumbrake::platform {

// Runs the body of one of the program's own threads (worker, tray, timers, bridge calls). Whatever
// escapes `body` ends only that body, with one line on standard error,
// "Exception in <name> thread: <message>", and never the whole process.
void run_thread_body(std::string_view name, const std::function<void()>& body) noexcept;

}  // namespace lumbrake::platform
