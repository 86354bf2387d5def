#pragma once

#include <functional>
#include <string>

namespace lumbrake::platform {

// Desktop notifications. Where the desktop has no notification service, nothing is shown and
// nothing is reported.
class Notifier {
public:
    virtual ~Notifier() = default;

    // Shows one notification with the program's name and icon. Never raises; may be called from any
    // thread.
    virtual void notify(const std::string& title, const std::string& body) = 0;

    // Called when the user activates one of the program's notifications (clicks it), on the event
    // loop's thread.
    virtual void set_activation_handler(std::function<void()> handler) = 0;
};

}  // namespace lumbrake::platform
