#include "platform/linux/gerror.h"

#include <glib.h>

#include "platform/text.h"

namespace lumbrake::platform {

std::string take_gerror(GError* error) {
    if (error == nullptr) return "unknown failure";
    // GLib's messages are meant to be UTF-8, but they quote file names and other libraries' texts
    // as they are.
    std::string message = error->message != nullptr ? valid_utf8(error->message) : "unknown failure";
    g_error_free(error);
    return message;
}

}  // namespace lumbrake::platform
