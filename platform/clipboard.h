#pragma once

#include <string>

namespace lumbrake::platform {

// The desktop's clipboard (the one that Ctrl+V pastes from).
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Puts `text` on the clipboard for other programs to paste. Raises std::runtime_error when it
    // cannot (no display, the event loop has ended).
    virtual void put_text(const std::string& text) = 0;
};

}  // namespace lumbrake::platform
