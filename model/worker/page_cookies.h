#pragma once

#include <string>

#include "platform/web_window.h"

namespace lumbrake {

// The cookie text of the page in `window` ("document.cookie"): the empty text when the page gives
// no value or an empty one. Raises WindowError when the script cannot run, std::runtime_error when
// the page gives something other than a text.
std::string read_cookie_text(platform::WebWindow& window);

}  // namespace lumbrake
