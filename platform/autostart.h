#pragma once

#include <filesystem>
#include <string>

namespace lumbrake::platform {

// Where the login-time start entry lives and what it starts.
struct AutostartPlace {
    std::filesystem::path folder;   // the desktop's autostart folder
    std::filesystem::path program;  // the program to start, as a real path
};

// The user's autostart folder and the running program.
AutostartPlace user_autostart_place();

// Writes (or replaces whole) the entry named `app_name` that starts the program with `argument`. An
// entry that is a symbolic link is replaced by a file of its own; what the link points to is left alone.
// Raises std::runtime_error on failure.
void write_autostart_entry(const AutostartPlace& place, const std::string& app_name,
                           const std::string& argument);

// Removes the entry named `app_name` and nothing else; false when there was no such entry. Raises
// std::runtime_error on failure.
bool remove_autostart_entry(const AutostartPlace& place, const std::string& app_name);

}  // namespace lumbrake::platform
