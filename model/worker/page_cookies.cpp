#include "model/worker/page_cookies.h"

#include <stdexcept>

namespace lumbrake {

bool is_set(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return false;
        case nlohmann::json::value_t::boolean: return value.get<bool>();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return value.get<double>() != 0.0;
        case nlohmann::json::value_t::string: return !value.get_ref<const std::string&>().empty();
        case nlohmann::json::value_t::array:
        case nlohmann::json::value_t::object:
        case nlohmann::json::value_t::binary: return !value.empty();
        case nlohmann::json::value_t::discarded: return false;
    }
    return false;
}

std::string read_cookie_text(platform::WebWindow& window) {
    const auto value = window.run_script("document.cookie");
    if (!value || !is_set(*value)) return "";
    if (!value->is_string()) throw std::runtime_error("document.cookie gave " + value->dump() + ", not a text");
    return value->get<std::string>();
}

}  // namespace lumbrake
