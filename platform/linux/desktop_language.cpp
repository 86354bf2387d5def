/*
 * Reads the language from the environment: the first variable that is set and non-empty wins,
 * returned unparsed, so LANGUAGE may give a list like "de:en".
 */
#include "platform/desktop_language.h"

#include <cstdlib>

namespace lumbrake::platform {

std::string desktop_language() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "";
}

}  // namespace lumbrake::platform
