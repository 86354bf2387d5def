#pragma once

#include <string>

namespace lumbrake {

// One notice for the user, as the desktop shows it and a webhook carries it.
struct Notice {
    std::string title;
    std::string body;
    // A picture that goes with it (a reward's image); may be empty.
    std::string image;
};

}  // namespace lumbrake
