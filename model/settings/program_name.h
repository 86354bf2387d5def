#pragma once

#include <string>

namespace lumbrake {

// The program's name where the desktop shows it: the panel's title, the tray icon's name and title,
// and the name of the start-at-login entry.
inline const std::string PROGRAM_NAME = "Lumbrake";

}  // namespace lumbrake
