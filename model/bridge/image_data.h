#pragma once

#include <filesystem>
#include <string>

namespace lumbrake {

// The picture at `path` as a data text: "data:image/" + subtype + ";base64," + its bytes in
// Base64. The subtype is the text after the last full stop of the file name ("ico" becomes
// "x-icon"). A missing file gives the empty text; a file that exists but cannot be read raises
// std::runtime_error.
std::string image_data_text(const std::filesystem::path& path);

}  // namespace lumbrake
