#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/tray.h"
#include "platform/web_window.h"

namespace lumbrake {

class Api;

// The values the entry operation holds while the component runs, shared with the tray.
struct ShellState {
    Api* api = nullptr;
    std::shared_ptr<platform::WebWindow> ui_window;
    std::shared_ptr<platform::WebWindow> worker_window;
    std::filesystem::path resources;                 // the folder "格式範本"
    platform::TrayFactory* tray_factory = nullptr;
    std::function<void(int)> end_process;            // ends the process at once with the status

    // The tray icon while its loop runs (none before, after, or when there is no tray); the icon is
    // stopped and let go under the lock.
    std::mutex tray_mutex;
    platform::TrayIcon* tray_icon = nullptr;
};

}  // namespace lumbrake
