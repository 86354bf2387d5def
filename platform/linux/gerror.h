#pragma once

#include <string>

typedef struct _GError GError;

namespace lumbrake::platform {

// The message of a GLib error, which is freed; "unknown failure" when there is none.
std::string take_gerror(GError* error);

}  // namespace lumbrake::platform
