#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace lumbrake::platform {

// How deeply the JSON that the program reads (the settings file, GraphQL answers, messages from
// pages, script results) may nest objects and arrays. Its own texts nest a few levels; far deeper
// text is refused before any value exists, so that no recursive walk over a value (copying,
// comparing, writing) can run out of stack.
constexpr int JSON_NESTING_LIMIT = 100;

// Raised for JSON text that nests deeper than the limit.
class JsonTooDeep : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// True when objects and arrays in `text` nest deeper than `limit` (brackets inside strings do not
// count). Exact for JSON text; for other text the parser's own refusal follows anyway.
bool nests_deeper_than(std::string_view text, int limit);

// Parses `text` as one JSON value (nlohmann::json or nlohmann::ordered_json). Raises JsonTooDeep
// for nesting beyond JSON_NESTING_LIMIT and nlohmann::json::parse_error for text that is not JSON.
template <typename Json>
Json parse_bounded_json(std::string_view text) {
    if (nests_deeper_than(text, JSON_NESTING_LIMIT)) {
        throw JsonTooDeep("the JSON text nests deeper than " + std::to_string(JSON_NESTING_LIMIT) + " levels");
    }
    return Json::parse(text);
}

}  // namespace lumbrake::platform
