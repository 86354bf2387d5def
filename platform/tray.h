#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/image.h"

namespace lumbrake::platform {

struct TrayMenuItem {
    std::string text;
    std::function<void()> action;  // runs on the thread that runs the tray loop
    bool is_default = false;       // also what a click on the icon itself does
};

// A notification-area icon with a menu.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Blocks the calling thread until stop(); menu actions run on that thread.
    virtual void run() = 0;
    // Removes the icon and ends run(); may be called from within an action or from any thread.
    virtual void stop() = 0;
    // False when, as the icon was made, nothing in the session could show it (no tray host).
    virtual bool has_host() const { return true; }
    // Replaces the title that the tray host shows with the icon (its tooltip). Any thread; raises
    // when the icon cannot be reached.
    virtual void set_title(const std::string& /*title*/) {}
    // Gives the menu's items new words, one per item in the menu's order (the language changed);
    // their actions stay. Any thread; raises std::invalid_argument for another number of labels, and
    // an error when the icon cannot be reached (it is gone, or its event loop has ended).
    virtual void set_labels(const std::vector<std::string>& /*labels*/) {}
};

class TrayFactory {
public:
    virtual ~TrayFactory() = default;
    // Raises std::runtime_error when no tray can be made.
    virtual std::unique_ptr<TrayIcon> create(const std::string& name, const Image& image,
                                             const std::string& title,
                                             std::vector<TrayMenuItem> menu) = 0;
};

}  // namespace lumbrake::platform
