#pragma once

#include "model/bridge/api.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {

// What an Api needs to be made in a test of the panel: its folders under `folder`, a fake clock,
// timers that never run, no HTTP, no desktop and no notifications.
ApiContext quiet_api_context(const TempFolder& folder);

}  // namespace lumbrake::testing
