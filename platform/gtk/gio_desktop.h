#pragma once

#include "platform/desktop.h"

namespace lumbrake::platform::gtk {

// Opens files and addresses with the desktop's default applications through GIO; no shell is
// involved, so nothing in a path or an address is ever run as a command.
class GioDesktop : public platform::Desktop {
public:
    void open_file(const std::filesystem::path& path) override;
    void open_uri(const std::string& uri) override;
};

}  // namespace lumbrake::platform::gtk
