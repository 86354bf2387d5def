#pragma once

#include <string>

#include "model/language/tr.h"

namespace lumbrake {

// Texts that more than one part of the bridge writes, each in one place.

// Source texts, translated with tr() where they are logged.

// Logged, with the reason ({1}), when the start-at-login entry could not be written or removed.
inline constexpr const char* STARTUP_FAILED = N_("⚠️ 無法設定開機自動啟動：{1}");

// Logged at start when the settings file ({1}) could not be used, with the reason ({2}); the file is
// kept beside itself, its name ending in ".unreadable-" and the date.
inline constexpr const char* SETTINGS_UNREADABLE =
    N_("⚠️ 無法讀取設定檔 {1}（{2}），目前使用預設值；第一次儲存前會將它另存為 {1}.unreadable-<日期>");

// The logo in the resource folder: the panel's picture, and the program's icon in notifications.
inline const std::string LOGO_FILE = "Pellagon.png";

}  // namespace lumbrake
