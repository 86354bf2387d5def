#pragma once

#include <memory>

#include "platform/clipboard.h"

namespace lumbrake::platform::gtk {

class LoopDispatcher;

// GTK's clipboard, used on the event-loop thread only: callers on other threads wait for it, with an
// end. The text stays on the clipboard while the program runs.
class DesktopClipboard final : public Clipboard {
public:
    explicit DesktopClipboard(std::shared_ptr<LoopDispatcher> dispatcher);
    void put_text(const std::string& text) override;

private:
    std::shared_ptr<LoopDispatcher> dispatcher_;
};

}  // namespace lumbrake::platform::gtk
