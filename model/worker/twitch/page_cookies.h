#pragma once

#include <string>

#include "model/worker/worker_context.h"
#include "platform/web_window.h"

namespace lumbrake {

// The script that gives the cookie text of a page on `site_origin` ("document.cookie"), and on any
// other origin an object that says so: the sign-in is read only from the site's own pages.
std::string cookie_read_script(const std::string& site_origin);

// The cookie text of the page in `window`, a page of the site at `endpoints`: the empty text when the
// page gives no value or an empty one. Raises WindowError when the script cannot run,
// std::runtime_error when the page is not on the site's origin or gives something other than a text.
std::string read_cookie_text(platform::WebWindow& window, const Endpoints& endpoints);

}  // namespace lumbrake
