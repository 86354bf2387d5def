#pragma once

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/toolkit.h"

namespace lumbrake::platform::gtk {

class LoopDispatcher;
class WebStores;
struct WindowCore;

// The toolkit on GTK 3 and WebKitGTK. Made on the thread that will run the event loop; that thread
// is the only one that touches GTK. Cookies and site storage persist in `storage`, the toolkit's own
// store, and in the folders that windows are given as stores of their own.
class GtkToolkit final : public Toolkit {
public:
    explicit GtkToolkit(const std::filesystem::path& storage);
    ~GtkToolkit() override;

    GtkToolkit(const GtkToolkit&) = delete;
    GtkToolkit& operator=(const GtkToolkit&) = delete;

    std::shared_ptr<WebWindow> create_window(const WindowOptions& options) override;
    void run(const EventLoopOptions& options) override;
    void release_storage(const std::filesystem::path& storage) override;

    // The one way onto the event-loop thread, shared with the other GTK parts (the tray).
    const std::shared_ptr<LoopDispatcher>& dispatcher() const { return dispatcher_; }

private:
    std::shared_ptr<LoopDispatcher> dispatcher_;
    // The web data stores, made and dropped with the toolkit and used on the loop thread only; shared
    // so that a window that ends after the toolkit can tell that they are gone.
    std::shared_ptr<WebStores> stores_;
    struct LoopState {
        int open_windows = 0;
        bool running = false;
        // Shown pages still loading, and the hidden windows whose first load waits for them.
        int shown_pages_loading = 0;
        std::vector<std::weak_ptr<WindowCore>> held;
    };
    std::shared_ptr<LoopState> state_;  // loop thread only
};

}  // namespace lumbrake::platform::gtk
