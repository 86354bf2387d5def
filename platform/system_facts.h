#pragma once

#include <string>
#include <vector>

namespace lumbrake::platform {

// What a bug report says of the machine the program runs on. A fact that cannot be learnt reads
// "unknown" (or false for the yes-or-no ones).
struct SystemFacts {
    std::string distribution;      // the system's name and version, as it names itself
    std::string session_type;      // "x11", "wayland", ...
    std::string display_backend;   // the display the program's windows are on: "x11" or "wayland"
    std::string window_manager;    // the window manager's name, as it gives it
    bool tray_host = false;        // a StatusNotifier host is on the session bus
    std::string webkit_version;
    std::string gstreamer_version;
    bool h264_decoder = false;     // a media decoder for H.264 video is installed
    bool aac_decoder = false;      // one for AAC audio
};

class SystemFactsSource {
public:
    virtual ~SystemFactsSource() = default;
    // Gathers the facts; may take a moment (a question on the session bus), never long.
    virtual SystemFacts gather() = 0;
};

// Resolves host names as the system's resolver (and so an ad-blocking DNS) answers them.
class HostLookup {
public:
    virtual ~HostLookup() = default;
    // The addresses `host` resolves to, as text ("127.0.0.1", "::1"). Raises std::runtime_error when
    // it does not resolve. Blocks as long as the resolver takes: callers run it off their thread.
    virtual std::vector<std::string> addresses(const std::string& host) = 0;
};

}  // namespace lumbrake::platform
