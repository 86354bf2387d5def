#pragma once

#include <filesystem>
#include <string>

namespace lumbrake::platform {

// Hands files and addresses to the desktop's default applications; never to a shell.
class Desktop {
public:
    virtual ~Desktop() = default;
    // Opens the file with its default application. Raises std::runtime_error on failure.
    virtual void open_file(const std::filesystem::path& path) = 0;
    // Opens the address in the default web browser. Raises std::runtime_error on failure.
    virtual void open_uri(const std::string& uri) = 0;
};

}  // namespace lumbrake::platform
