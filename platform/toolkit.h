#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/bridge_object.h"
#include "platform/web_window.h"

namespace lumbrake::platform {

struct WindowOptions {
    std::string title;
    // Exactly one of `html` and `url` gives the content.
    std::optional<std::string> html;
    std::optional<std::string> url;
    // The page of an HTML window reaches this object as window.lumbrake.api; not owned, must outlive
    // the window. Only windows made from HTML text get a bridge.
    BridgeObject* bridge = nullptr;
    int width = 800;
    int height = 600;
    std::optional<bool> resizable;              // toolkit default when empty
    std::optional<std::string> background_color; // "#rrggbb"; toolkit default when empty
    bool hidden = false;
};

struct EventLoopOptions {
    std::filesystem::path icon_path;     // application icon; a missing file is no error
};

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // Creates a window; called on the thread that later runs the event loop.
    virtual std::shared_ptr<WebWindow> create_window(const WindowOptions& options) = 0;

    // Runs the event loop on the calling thread until no window is left. Cookies and site storage
    // persist between runs (private mode off): the toolkit is made with its storage folder.
    virtual void run(const EventLoopOptions& options) = 0;
};

}  // namespace lumbrake::platform
