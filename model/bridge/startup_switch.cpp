/*
 * Ties the login autostart entry to the stored start-at-login setting. Construction writes the
 * entry again when the setting is on; a toggle hands the entry's change to the settings store as a
 * callback, then logs and returns what the store reports.
 */
#include "model/bridge/startup_switch.h"

#include "model/bridge/bridge_texts.h"
#include "model/settings/program_name.h"
#include "model/settings/startup.h"

namespace lumbrake {

StartupSwitch::StartupSwitch(platform::AutostartPlace place, SettingsStore& settings, LogLine log)
    : place_(std::move(place)), settings_(settings), log_(std::move(log)) {
    if (!settings_.start_at_login()) return;
    if (const auto failure = startup(PROGRAM_NAME, place_)) log_(tr(STARTUP_FAILED, *failure));
}

bool StartupSwitch::toggle_startup(bool is_enabled) {
    // The callback picks write or removal, so a failed removal is logged with STARTUP_FAILED too.
    const SettingsStore::Switched switched = settings_.set_start_at_login(is_enabled, [&] {
        return is_enabled ? startup(PROGRAM_NAME, place_) : unstartup(PROGRAM_NAME, place_);
    });
    if (switched.failure) {
        log_(tr(STARTUP_FAILED, *switched.failure));
    } else {
        log_(is_enabled ? tr("已啟用開機自動啟動。") : tr("已取消開機自動啟動。"));
    }
    return switched.enabled;
}

}  // namespace lumbrake
