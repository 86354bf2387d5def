#include "model/bridge/image_data.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/text.h"

namespace lumbrake {
namespace {

std::string read_whole_file(const std::filesystem::path& path) {
    if (!std::filesystem::is_regular_file(path)) throw std::runtime_error(path.string() + " is not a file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

std::string media_subtype(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    const std::string subtype = dot == std::string::npos ? "" : name.substr(dot + 1);
    return subtype == "ico" ? "x-icon" : subtype;
}

}  // namespace

std::string image_data_text(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return "";
    const std::string bytes = read_whole_file(path);
    return "data:image/" + media_subtype(path) + ";base64," + platform::base64_encode(bytes);
}

}  // namespace lumbrake
