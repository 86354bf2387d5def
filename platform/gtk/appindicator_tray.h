#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/tray.h"

namespace lumbrake::platform::gtk {

class LoopDispatcher;

// Tray icons as StatusNotifier items through Ayatana AppIndicator. The indicator and its GTK menu
// live on the event-loop thread and are reached through the toolkit's dispatcher, under its give-up
// rule; a menu choice is handed to the thread that runs the icon's loop. Where the session bus has
// no StatusNotifier host the program says so once and runs on; the icon shows when a host appears.
class AppIndicatorTrayFactory : public platform::TrayFactory {
public:
    explicit AppIndicatorTrayFactory(std::shared_ptr<LoopDispatcher> dispatcher)
        : dispatcher_(std::move(dispatcher)) {}

    std::unique_ptr<platform::TrayIcon> create(const std::string& name, const Image& image,
                                               const std::string& title,
                                               std::vector<platform::TrayMenuItem> menu) override;

private:
    std::shared_ptr<LoopDispatcher> dispatcher_;
};

}  // namespace lumbrake::platform::gtk
