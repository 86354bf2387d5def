#include "model/worker/twitch/page_cookies.h"

#include "model/json/json_text.h"
#include "model/json/json_truth.h"
#include "model/worker/page/page_watch.h"

#include <stdexcept>

namespace lumbrake {

std::string cookie_read_script(const std::string& site_origin) {
    return "location.origin === " + json_string_literal(site_origin) + " ? document.cookie : {elsewhere: true}";
}

std::string read_cookie_text(platform::WebWindow& window, const Endpoints& endpoints) {
    const std::string site = origin_of(endpoints.site_root);
    const auto value = window.run_script(cookie_read_script(site));
    if (!value || !is_set(*value)) return "";
    if (value->is_object()) throw std::runtime_error("the worker window is not on " + site);
    if (!value->is_string()) throw std::runtime_error("document.cookie gave " + value->dump() + ", not a text");
    return value->get<std::string>();
}

}  // namespace lumbrake
