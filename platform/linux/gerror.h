#pragma once

#include <string>

typedef struct _GError GError;

namespace lumbrake::platform {

// The message of a GLib error as UTF-8 text, and the error is freed; "unknown failure" when there
// is none.
std::string take_gerror(GError* error);

}  // namespace lumbrake::platform
