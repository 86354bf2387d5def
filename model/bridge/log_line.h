#pragma once

#include <functional>
#include <string>

namespace lumbrake {

// How a part of the bridge adds a line to the panel's log (PanelState::add_log in the program):
// the line gets its time there. May be called from any thread.
using LogLine = std::function<void(const std::string& text)>;

}  // namespace lumbrake
