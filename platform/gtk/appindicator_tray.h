#pragma once

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/tray.h"

namespace lumbrake::platform::gtk {

// Tray icons as StatusNotifier items through Ayatana AppIndicator. The indicator and its GTK menu
// live on the GTK main thread (the thread of the default main context); a menu choice is handed to
// the thread that runs the icon's loop. Where the session bus has no StatusNotifier host the program
// says so once and runs on; the icon shows when a host appears.
// Make the factory on the GTK main thread.
class AppIndicatorTrayFactory : public platform::TrayFactory {
public:
    AppIndicatorTrayFactory() : gtk_thread_(std::this_thread::get_id()) {}

    std::unique_ptr<platform::TrayIcon> create(const std::string& name, const Image& image,
                                               const std::string& title,
                                               std::vector<platform::TrayMenuItem> menu) override;

private:
    std::thread::id gtk_thread_;
};

}  // namespace lumbrake::platform::gtk
