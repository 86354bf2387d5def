#pragma once

#include <string>

namespace lumbrake::page {

// The control-panel page (panel.html beside this file), embedded at build time.
extern const std::string html_content;

}  // namespace lumbrake::page
