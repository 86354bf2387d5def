#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/notifier.h"

namespace lumbrake::platform::gtk {

// Notifications through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), with GIO's D-Bus client. The bus is reached at the first notification, on a
// connection of the notifier's own; a missing bus or service is taken quietly. Replies and the
// service's signals are handled on the default main context, the event loop's.
class FreedesktopNotifier : public platform::Notifier {
public:
    // `app_name` names the program to the service, `desktop_entry` is its desktop file's name without
    // ".desktop", and `icon` the picture shown with each notification. `action_label` gives the words
    // of the notification's one action (a click on it opens the panel), asked at each notification so
    // that they follow the program's language; without it they are the program's Chinese.
    FreedesktopNotifier(std::string app_name, std::string desktop_entry, std::filesystem::path icon,
                        std::function<std::string()> action_label = {});
    ~FreedesktopNotifier() override;

    FreedesktopNotifier(const FreedesktopNotifier&) = delete;
    FreedesktopNotifier& operator=(const FreedesktopNotifier&) = delete;

    void notify(const std::string& title, const std::string& body) override;
    void set_activation_handler(std::function<void()> handler) override;

    struct State;

private:
    std::string app_name_;
    std::string desktop_entry_;
    std::string icon_;
    std::function<std::string()> action_label_;
    std::shared_ptr<State> state_;
};

}  // namespace lumbrake::platform::gtk
