#pragma once

#include <memory>

#include "platform/system_facts.h"

namespace lumbrake::platform::gtk {

class LoopDispatcher;

// The facts of a Linux desktop: /etc/os-release, the session's type, the window manager as GDK knows
// it (asked on the event-loop thread, with an end), a StatusNotifier watcher on the session bus, and
// the versions and decoders of WebKitGTK and GStreamer.
class DesktopFacts final : public SystemFactsSource {
public:
    explicit DesktopFacts(std::shared_ptr<LoopDispatcher> dispatcher);
    SystemFacts gather() override;

private:
    std::shared_ptr<LoopDispatcher> dispatcher_;
};

}  // namespace lumbrake::platform::gtk
