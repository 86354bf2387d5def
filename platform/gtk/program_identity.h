#pragma once

#include <string>

namespace lumbrake::platform::gtk {

// Names the program to the desktop before the toolkit starts: every window (and GDK's leader window)
// gets `name` as its class, and on Wayland as its application id, so that the desktop groups them
// under the desktop entry of that name (StartupWMClass).
void set_program_identity(const std::string& name);

}  // namespace lumbrake::platform::gtk
