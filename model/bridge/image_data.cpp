/*
 * Turns a picture file into a data text, taking the media subtype from the file name alone and not
 * from the bytes.
 */
#include "model/bridge/image_data.h"
#include "platform/files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/text.h"

namespace lumbrake {
namespace {

std::string media_subtype(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // "a.b.png" gives "png"; a name without a full stop gives an empty subtype.
    const std::string subtype = dot == std::string::npos ? "" : name.substr(dot + 1);
    return subtype == "ico" ? "x-icon" : subtype;
}

}  // namespace

std::string image_data_text(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return "";
    const std::string bytes = platform::read_file(path);
    return "data:image/" + media_subtype(path) + ";base64," + platform::base64_encode(bytes);
}

}  // namespace lumbrake
