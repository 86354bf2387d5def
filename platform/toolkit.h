#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/bridge_object.h"
#include "platform/web_window.h"

namespace lumbrake::platform {

// Where a parked window (WindowOptions::parks_when_hidden) is kept: far outside every screen. A
// parking window moved there and shown stays parked.
inline constexpr int PARKED_X = -10000;
inline constexpr int PARKED_Y = -10000;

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
    // While the user does not see the window it is "parked" rather than unmapped: kept on show far
    // outside every screen, out of the window manager's reach (no taskbar or window-list entry, never
    // focused) and small, with its page laid out at the full size and still visible to the engine, so
    // that media in it keeps playing. hide() parks the window, and so does show() while the position
    // given to move() lies outside every screen; show() at a position on a screen makes it an ordinary
    // window there, at its full size, raised and focused. A window made hidden starts parked. Where
    // windows cannot be placed (a Wayland session without X), a parked window is unmapped instead and
    // its paused media is played again shortly after it is hidden.
    bool parks_when_hidden = false;
    // The page's sound never reaches the speakers, from the first load on.
    bool muted = false;
    // Runs in the top frame of every page the window loads, before the page's own scripts.
    std::optional<std::string> start_script;
    // The web data store of the window's pages (cookies, site storage, cache): a folder of its own,
    // laid out and kept private as the toolkit's own store is (data/, cache/, cookies.sqlite; its
    // folders the owner's only, its files readable by no one else, links in it never followed), made
    // and mended private the first time a window uses it in a run. Windows given the same folder
    // (named alike once links are resolved) share one store; windows of different folders share
    // nothing of it. Empty (or an empty path), or the toolkit's own folder: the toolkit's own store.
    std::optional<std::filesystem::path> storage;
};

struct EventLoopOptions {
    std::filesystem::path icon_path;     // application icon; a missing file is no error
};

// Raised by release_storage for a store that cannot be let go: a live window still uses it, or it is
// the toolkit's own.
class StorageInUse : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Toolkit {
public:
    virtual ~Toolkit() = default;

    // Creates a window; called on the thread that later runs the event loop.
    virtual std::shared_ptr<WebWindow> create_window(const WindowOptions& options) = 0;

    // Runs the event loop on the calling thread until no window is left. Cookies and site storage
    // persist between runs (private mode off): the toolkit is made with its storage folder.
    virtual void run(const EventLoopOptions& options) = 0;

    // The store in the folder `storage` (see WindowOptions::storage) is no longer used: the toolkit
    // lets it go and returns once the engine has let go of it too (its context has ended; the
    // store's engine processes end a moment later and write nothing more there), so that the folder
    // may be removed. A later window given that folder makes the store anew from what the folder
    // then holds. A folder that no window of this run has used, or one let go already, is nothing to
    // let go. While a window that uses the store is still there (destroy() it first: once that has
    // returned, the window no longer counts), and for the toolkit's own store, raises StorageInUse
    // and lets nothing go. May be called from any thread; from another thread than the loop's it
    // raises WindowError once the loop has ended. It also raises WindowError when the loop does not
    // take the call within 10 seconds (nothing is let go), or the engine does not let go within them
    // (the toolkit has let go all the same).
    virtual void release_storage(const std::filesystem::path& storage) = 0;
};

}  // namespace lumbrake::platform
