#pragma once

#include <filesystem>
#include <string>

#include "model/shell/shell_state.h"
#include "platform/image.h"
#include "platform/tray.h"

namespace lumbrake {

// The tray thread's body: builds the icon and runs its loop until quit.
void setup_tray(ShellState& shell);

// Menu actions (the icon and item of the tray toolkits are not needed here).
void show_window(ShellState& shell);
// "暫停 / 繼續": pauses every account, or resumes them when they are paused (see Api::set_paused).
void toggle_pause(ShellState& shell);
void quit_app(ShellState& shell, platform::TrayIcon& icon);
// The same quit asked from outside the tray (the launcher's "完全退出"): the icon, if there is one,
// is stopped too.
[[noreturn]] void quit_program(ShellState& shell);

// The tray's texts, as source texts (translated with tr() where they are shown): its items that show
// the panel, pause and resume every account, and quit; what its title says while every account is
// paused.
extern const char* const OPEN_ITEM;
extern const char* const PAUSE_ITEM;
extern const char* const QUIT_ITEM;
extern const char* const PAUSED_TITLE;

// Said once in the panel's log when no tray shows the icon.
extern const char* const NO_TRAY_HOST_LINE;

// The program's icon in the resource folder: the tray's image and the icon of the windows.
inline const std::string ICON_FILE = "logo.ico";

// The tray image: ICON_FILE in the resource folder ("格式範本") when it loads, else a drawn
// slate-blue square.
platform::Image create_image(const std::filesystem::path& resources);

}  // namespace lumbrake
