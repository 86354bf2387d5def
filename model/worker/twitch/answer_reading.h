#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace lumbrake::answer {

using Json = nlohmann::ordered_json;

// An answer from Twitch that does not have the shape the worker reads.
class AnswerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A value that is tested for counts as absent when it is null, false, zero or an empty text, list or
// map. A missing member is passed as nullptr.
bool is_absent(const Json* value);
inline bool is_present(const Json* value) { return !is_absent(value); }

// The member `key` of `parent`, or nullptr when there is none.
// Raises AnswerError when `parent` is not a map: a member cannot be read from anything else.
const Json* find_member(const Json& parent, const std::string& key);

// The member `key` of `parent` when it is present in the sense of is_absent, else nullptr.
// Raises AnswerError when `parent` is not a map.
const Json* tested_member(const Json& parent, const std::string& key);

// The member `key` of `parent`, which must exist (null is returned as null).
// Raises AnswerError when it is missing or `parent` is not a map.
const Json& required_member(const Json& parent, const std::string& key);

// Raise AnswerError unless `value` is of the expected kind; `what` names the value in the message.
const Json& expect_list(const Json& value, const std::string& what);
const Json& expect_map(const Json& value, const std::string& what);
const std::string& expect_text(const Json& value, const std::string& what);
double expect_number(const Json& value, const std::string& what);

// A short description of the kind of `value` ("null", "a list", "a text", ...), for messages.
std::string kind_of(const Json& value);

}  // namespace lumbrake::answer
