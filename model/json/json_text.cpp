/*
 * Writes JSON by a recursive walk that appends to one string, laying out objects and arrays itself
 * for the spaced separators and leaving keys and scalars to the library.
 */
#include "model/json/json_text.h"

namespace lumbrake {

namespace {

void write_value(const nlohmann::ordered_json& value, std::string& out) {
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            // The separator precedes each member but the first, so {"a":1,"b":2} becomes {"a": 1,
            // "b": 2} and an empty object {}.
            if (!first) out += ", ";
            first = false;
            out += json_string_literal(key);
            out += ": ";
            write_value(member, out);
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ", ";
            first = false;
            write_value(element, out);
        }
        out += ']';
    } else {
        // Scalars: the library's own escaping with ensure_ascii matches the default form exactly
        // (lower-case hex, surrogate pairs, DEL and control characters escaped).
        out += value.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
    }
}

}  // namespace

std::string dumps_ascii(const nlohmann::ordered_json& value) {
    std::string out;
    write_value(value, out);
    return out;
}

std::string json_string_literal(const std::string& text) {
    // The text is wrapped as a JSON string, not parsed: [1] comes out as "[1]" in quotes.
    return nlohmann::ordered_json(text).dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace lumbrake
