#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace lumbrake {

// Writes `value` in the JSON writer's default form: ", " between elements, ": " after each key,
// members in their order, every character outside ASCII as a \uXXXX escape (a surrogate pair beyond
// the Basic Multilingual Plane), \" \\ \n \r \t \b \f escaped by name and the other control characters
// and DEL as \u00XX. Numbers are written as the JSON library writes them.
// A byte sequence in a text that is not valid UTF-8 is written as U+FFFD (\ufffd), so that any text
// can be handed to a page.
std::string dumps_ascii(const nlohmann::ordered_json& value);

// `text` as a JSON string literal in the same form, quotes included.
std::string json_string_literal(const std::string& text);

}  // namespace lumbrake
