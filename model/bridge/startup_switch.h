#pragma once

#include "model/bridge/log_line.h"
#include "model/bridge/settings_store.h"
#include "platform/autostart.h"

namespace lumbrake {

// The panel's start-at-login switch: the desktop's autostart entry, and the setting that follows it.
// Owns the entry's place; the setting is kept by the settings store. Any thread; a toggle is one turn
// of the settings' save lock, so the entry and the setting never part.
class StartupSwitch {
public:
    // With the setting on, writes the entry again at once, so that it names this program; an entry
    // that cannot be written is told in the log and the setting stays on.
    StartupSwitch(platform::AutostartPlace place, SettingsStore& settings, LogLine log);

    StartupSwitch(const StartupSwitch&) = delete;
    StartupSwitch& operator=(const StartupSwitch&) = delete;

    // Writes or removes the entry, then saves the setting. When the entry cannot be changed, the log
    // says why and the setting stays. Gives the setting as it is afterwards.
    bool toggle_startup(bool is_enabled);

private:
    const platform::AutostartPlace place_;
    SettingsStore& settings_;
    const LogLine log_;
};

}  // namespace lumbrake
