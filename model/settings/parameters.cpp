#include "model/settings/parameters.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/folders.h"
#include "platform/files.h"
#include "platform/text.h"

namespace lumbrake {
namespace {

// One save at a time, whichever store and whichever thread asks.
std::mutex save_mutex;

constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// The file layout: 4-space indent, ": " between key and value, UTF-8 unescaped, CRLF line ends and
// nothing after the closing brace. The writer only breaks lines between members (line breaks inside
// texts are escaped), so every '\n' it writes is a line end.
std::string file_text(const nlohmann::ordered_json& map) {
    const std::string text = map.dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    return crlf;
}

nlohmann::ordered_json parse_settings(const std::filesystem::path& path) {
    if (!std::filesystem::is_regular_file(path)) throw std::runtime_error(path.string() + " is not a file");
    const std::string bytes = platform::read_file(path);
    if (bytes.starts_with(utf8_byte_order_mark)) {
        throw std::runtime_error(path.string() + " begins with a byte-order mark");
    }
    if (!platform::is_valid_utf8(bytes)) throw std::runtime_error(path.string() + " is not UTF-8 text");
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(bytes);
    if (!value.is_object()) {
        throw std::runtime_error(path.string() + " holds a JSON " + value.type_name() + ", not an object");
    }
    return value;
}

}  // namespace

Parameters::Parameters()
    : parameters{{"開機啟動", false}, {"target_games", "Hearthstone, Don't Starve Together"}} {}

std::filesystem::path Parameters::default_path() { return platform::user_folders().data / "data.json"; }

void Parameters::save(const std::filesystem::path& path) {
    try {
        std::lock_guard lock(save_mutex);
        platform::replace_file(path, file_text(parameters));
    } catch (const std::exception& e) {
        std::cout << "save parameters error: " << e.what() << std::endl;
    }
}

void Parameters::read(const std::filesystem::path& path) {
    try {
        std::error_code looked;
        const bool found = std::filesystem::exists(path, looked);
        if (looked) throw std::filesystem::filesystem_error("cannot look for the file", path, looked);
        if (!found) return;
        const nlohmann::ordered_json file = parse_settings(path);
        // Merge into a copy, so a failure part-way leaves the map as it was. A known key keeps its
        // place; a new one goes to the end.
        nlohmann::ordered_json merged = parameters;
        for (const auto& [key, value] : file.items()) merged[key] = value;
        parameters = std::move(merged);
    } catch (const std::exception& e) {
        std::cout << "read parameters error: " << e.what() << std::endl;
    }
}

}  // namespace lumbrake
