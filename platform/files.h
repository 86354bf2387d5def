#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lumbrake::platform {

// Replaces the content of `target` with `bytes` as one step: the bytes go to a new file in the same
// folder, which is flushed to disk and then renamed over `target`. A failure at any point leaves
// `target` as it was and removes the new file. The folder is not created. Raises
// std::runtime_error with a description on failure.
void replace_file(const std::filesystem::path& target, std::string_view bytes);

// The whole content of the regular file at `path`. Raises std::runtime_error when it is not a file
// or cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace lumbrake::platform
