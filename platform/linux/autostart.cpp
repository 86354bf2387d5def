#include "platform/autostart.h"

#include <stdexcept>
#include <system_error>

#include "platform/folders.h"
#include "platform/files.h"

namespace lumbrake::platform {
namespace {

// An argument of the Exec key: inside double quotes, '"', '`', '$' and '\' take a backslash.
std::string quote_exec_argument(const std::string& argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

// A literal '%' in Exec is written "%%" (a single '%' starts a field code).
std::string escape_field_codes(const std::string& exec) {
    std::string escaped;
    for (const char c : exec) {
        if (c == '%') escaped += '%';
        escaped += c;
    }
    return escaped;
}

// The escapes of every string value in a desktop entry, applied after the quoting above.
std::string escape_string_value(const std::string& value) {
    std::string escaped;
    for (const char c : value) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\r': escaped += "\\r"; break;
            case '\t': escaped += "\\t"; break;
            default: escaped += c;
        }
    }
    if (!escaped.empty() && escaped.front() == ' ') escaped.replace(0, 1, "\\s");
    return escaped;
}

std::filesystem::path entry_path(const AutostartPlace& place, const std::string& app_name) {
    if (app_name.empty() || app_name.find('/') != std::string::npos) {
        throw std::runtime_error("unusable application name \"" + app_name + "\"");
    }
    return place.folder / (app_name + ".desktop");
}

std::string entry_text(const AutostartPlace& place, const std::string& app_name, const std::string& argument) {
    const std::string exec = escape_field_codes(quote_exec_argument(place.program.string()) + " " + argument);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + escape_string_value(app_name) + "\n"
           "Exec=" + escape_string_value(exec) + "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace

AutostartPlace user_autostart_place() { return {user_folders().autostart, executable_path()}; }

void write_autostart_entry(const AutostartPlace& place, const std::string& app_name,
                           const std::string& argument) {
    const auto path = entry_path(place, app_name);
    try {
        std::filesystem::create_directories(place.folder);
    } catch (const std::filesystem::filesystem_error& e) {
        throw std::runtime_error("cannot create " + place.folder.string() + ": " + e.code().message());
    }
    // An entry that is a link (often to the user's own launcher) is replaced itself: the file it
    // points to is not ours to write.
    replace_file(path, entry_text(place, app_name, argument), AtLink::replace_link);
}

bool remove_autostart_entry(const AutostartPlace& place, const std::string& app_name) {
    const auto path = entry_path(place, app_name);
    std::error_code error;
    const bool removed = std::filesystem::remove(path, error);
    if (error) throw std::runtime_error("cannot remove " + path.string() + ": " + error.message());
    return removed;
}

}  // namespace lumbrake::platform
