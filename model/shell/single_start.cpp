/*
 * The arguments are reduced to one request, which goes to the session's instance claim; the
 * claim's outcome then decides whether this process ends. A quit request gives true on every path,
 * so a process started with it does not go on to run the program itself.
 */
#include "model/shell/single_start.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include "model/settings/startup.h"

namespace lumbrake {

namespace {

bool has_argument(const std::vector<std::string>& arguments, const std::string& argument) {
    return std::find(arguments.begin(), arguments.end(), argument) != arguments.end();
}

}  // namespace

platform::InstanceRequest start_request(const std::vector<std::string>& arguments) {
    // Looked for first, so a start with both "--quit" and "--startup" is a quit.
    if (has_argument(arguments, "--quit")) return platform::InstanceRequest::quit;
    if (has_argument(arguments, STARTUP_ARGUMENT)) return platform::InstanceRequest::nothing;
    return platform::InstanceRequest::present;
}

bool hand_over_start(platform::SessionInstance& instance, const std::vector<std::string>& arguments) {
    const auto request = start_request(arguments);
    const bool quitting = request == platform::InstanceRequest::quit;
    try {
        switch (instance.claim(request)) {
            case platform::InstanceClaim::handed_over:
                return true;
            case platform::InstanceClaim::unchecked:
                if (!quitting) std::cout << "single instance: no session bus; not checked" << std::endl;
                return quitting;
            case platform::InstanceClaim::first:
                return quitting;  // nothing runs that could quit
        }
    } catch (const std::exception& error) {
        // Better two instances than none: the start goes on as the session's instance.
        std::cout << "single instance: " << error.what() << std::endl;
    }
    // Reached after a claim that threw: an ordinary start goes on, a quit still ends.
    return quitting;
}

}  // namespace lumbrake
