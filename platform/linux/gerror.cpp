/*
 * Turns a GLib error into a string, copying the message before g_error_free releases the memory
 * that holds it.
 */
#include "platform/linux/gerror.h"

#include <glib.h>

namespace lumbrake::platform {

std::string take_gerror(GError* error) {
    if (error == nullptr) return "unknown failure";
    std::string message = error->message != nullptr ? error->message : "unknown failure";
    g_error_free(error);
    return message;
}

}  // namespace lumbrake::platform
