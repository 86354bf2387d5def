#include "model/settings/parameters.h"
#include "model/settings/settings_table.h"

#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include "platform/bounded_json.h"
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
    const std::string bytes = platform::read_file(path, Parameters::max_file_bytes);
    if (bytes.starts_with(utf8_byte_order_mark)) {
        throw std::runtime_error(path.string() + " begins with a byte-order mark");
    }
    if (!platform::is_valid_utf8(bytes)) throw std::runtime_error(path.string() + " is not UTF-8 text");
    nlohmann::ordered_json value = platform::parse_bounded_json<nlohmann::ordered_json>(bytes);
    if (!value.is_object()) {
        throw std::runtime_error(path.string() + " holds a JSON " + value.type_name() + ", not an object");
    }
    return value;
}

}  // namespace

Parameters::Parameters() : parameters(nlohmann::ordered_json::object()) {
    for (const settings::Entry& entry : settings::table()) parameters[entry.key] = entry.default_value;
}

SaveReport Parameters::save(const std::filesystem::path& path) {
    SaveReport report;
    try {
        std::lock_guard lock(save_mutex);
        const std::string text = file_text(parameters);
        if (unusable_file_ && *unusable_file_ == path) {
            report.kept_copy = platform::keep_unreadable_copy(path);
            unusable_file_.reset();
        }
        platform::replace_file(path, text, platform::AtLink::replace_target, platform::FileAccess::owner_only);
    } catch (const std::exception& e) {
        report.error = platform::valid_utf8(e.what());
        std::cout << "save parameters error: " << report.error << std::endl;
    }
    return report;
}

std::optional<std::string> Parameters::read(const std::filesystem::path& path) {
    try {
        std::error_code looked;
        const bool found = std::filesystem::exists(path, looked);
        if (looked) throw std::filesystem::filesystem_error("cannot look for the file", path, looked);
        if (!found) return std::nullopt;
        const nlohmann::ordered_json file = parse_settings(path);
        // Merge into a copy, so a failure part-way leaves the map as it was. A known key keeps its
        // place; a new one goes to the end.
        nlohmann::ordered_json merged = parameters;
        for (const auto& [key, value] : file.items()) merged[key] = value;
        parameters = std::move(merged);
        unusable_file_.reset();
        return std::nullopt;
    } catch (const std::exception& e) {
        unusable_file_ = path;
        // The parser's message quotes what it last read, which may end inside a character; the path
        // and the system's message need not be UTF-8 either.
        std::string failure = platform::valid_utf8(e.what());
        std::cout << "read parameters error: " << failure << std::endl;
        return failure;
    }
}

}  // namespace lumbrake
