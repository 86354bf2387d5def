#pragma once

#include <string>

namespace lumbrake::platform {

// The language the user's desktop speaks, as a locale name ("de_DE.UTF-8") or a list of them
// ("fr:en"): the first of LANGUAGE, LC_ALL, LC_MESSAGES and LANG that is set and not empty; empty
// when none is.
std::string desktop_language();

}  // namespace lumbrake::platform
