#include "model/worker/twitch/answer_reading.h"

#include "model/json/json_truth.h"

#include <cstdint>

namespace lumbrake::answer {

bool is_absent(const Json* value) { return value == nullptr || !is_set(*value); }

std::string kind_of(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return "a number";
        case Json::value_t::string:
            return "a text";
        case Json::value_t::array:
            return "a list";
        case Json::value_t::object:
            return "a map";
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return "an unknown value";
}

const Json* find_member(const Json& parent, const std::string& key) {
    if (!parent.is_object()) {
        throw AnswerError("cannot read member \"" + key + "\" from " + kind_of(parent));
    }
    const auto found = parent.find(key);
    return found == parent.end() ? nullptr : &*found;
}

const Json* tested_member(const Json& parent, const std::string& key) {
    const Json* value = find_member(parent, key);
    return is_absent(value) ? nullptr : value;
}

const Json& required_member(const Json& parent, const std::string& key) {
    const Json* value = find_member(parent, key);
    if (value == nullptr) throw AnswerError("missing member \"" + key + "\"");
    return *value;
}

const Json& expect_list(const Json& value, const std::string& what) {
    if (!value.is_array()) throw AnswerError(what + " is " + kind_of(value) + ", not a list");
    return value;
}

const Json& expect_map(const Json& value, const std::string& what) {
    if (!value.is_object()) throw AnswerError(what + " is " + kind_of(value) + ", not a map");
    return value;
}

const std::string& expect_text(const Json& value, const std::string& what) {
    if (!value.is_string()) throw AnswerError(what + " is " + kind_of(value) + ", not a text");
    return value.get_ref<const std::string&>();
}

double expect_number(const Json& value, const std::string& what) {
    if (!value.is_number()) throw AnswerError(what + " is " + kind_of(value) + ", not a number");
    return value.get<double>();
}

}  // namespace lumbrake::answer
