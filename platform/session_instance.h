#pragma once

#include <functional>

namespace lumbrake::platform {

// What a start asks of the program's instance that already runs in the user's session.
enum class InstanceRequest {
    nothing,  // only that no second instance runs
    present,  // show the control panel
    quit,     // end, as the tray's quit does
};

// What claiming the session's instance found.
enum class InstanceClaim {
    first,        // this process is the session's instance: later starts reach it
    handed_over,  // another process is; the request went to it
    unchecked,    // there is no session bus: whether another process runs cannot be known
};

// One instance of the program per user session. The process claims it once, before anything else
// is made; later starts hand their requests to the process that holds it.
class SessionInstance {
public:
    virtual ~SessionInstance() = default;
    // When another process holds the instance, sends `request` to it (nothing for
    // InstanceRequest::nothing) and returns handed_over. Raises std::runtime_error when the request
    // cannot be sent.
    virtual InstanceClaim claim(InstanceRequest request) = 0;
    // What the first instance does when a later start asks; runs on the event loop's thread, so
    // the handlers only hand the work on.
    virtual void set_handlers(std::function<void()> present, std::function<void()> quit) = 0;
};

}  // namespace lumbrake::platform
