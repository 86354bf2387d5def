#include "model/worker/page_cookies.h"

#include "model/worker/json_truth.h"

#include <stdexcept>

namespace lumbrake {

std::string read_cookie_text(platform::WebWindow& window) {
    const auto value = window.run_script("document.cookie");
    if (!value || !is_set(*value)) return "";
    if (!value->is_string()) throw std::runtime_error("document.cookie gave " + value->dump() + ", not a text");
    return value->get<std::string>();
}

}  // namespace lumbrake
