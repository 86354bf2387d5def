#pragma once

#include <string>

namespace lumbrake {

// Texts that more than one part of the bridge writes, each in one place.

// Logged, with the reason after it, when the start-at-login entry could not be written or removed.
inline const std::string STARTUP_FAILED = "⚠️ 無法設定開機自動啟動：";

// Logged at start, with the file, the reason and where the file will be kept, when the settings file
// could not be used.
inline const std::string SETTINGS_UNREADABLE = "⚠️ 無法讀取設定檔 ";

// The logo in the resource folder: the panel's picture, and the program's icon in notifications.
inline const std::string LOGO_FILE = "Pellagon.png";

}  // namespace lumbrake
