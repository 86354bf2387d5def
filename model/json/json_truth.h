#pragma once

#include <nlohmann/json.hpp>

namespace lumbrake {

// Whether a JSON value counts as set: anything but null, false, zero, or an empty text, list or map.
// This is how loosely read values are taken (a flag from a page, a member that is tested for, a
// setting of an unexpected kind).
template <typename Json>
bool is_set(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return false;
        case Json::value_t::boolean:
            return value.template get<bool>();
        case Json::value_t::number_integer:
            return value.template get<std::int64_t>() != 0;
        case Json::value_t::number_unsigned:
            return value.template get<std::uint64_t>() != 0;
        case Json::value_t::number_float:
            return value.template get<double>() != 0.0;
        case Json::value_t::string:
            return !value.template get_ref<const typename Json::string_t&>().empty();
        case Json::value_t::array:
        case Json::value_t::object:
            return !value.empty();
        case Json::value_t::binary:
            return !value.get_binary().empty();
    }
    return false;
}

}  // namespace lumbrake
