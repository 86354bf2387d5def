#pragma once

#include <memory>
#include <optional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/lifetime_guard.h"
#include "platform/toolkit.h"

namespace lumbrake::platform::gtk {

// Keeps a window's page alive while the user does not see the window (a window made with
// parks_when_hidden). Shown, the page is in the window itself, an ordinary managed window. Parked,
// the page is moved into a small override-redirect host window mapped at (-10000, -10000): no window
// manager places, lists or focuses it, no monitor shows it, and the engine still counts the page as
// visible, so its media plays on. The page is zoomed out by the ratio of the two sizes, so that it
// keeps the layout it has in the full-size window while painting only a small area. A window manager
// cannot take a window back while it is override-redirect, and a managed window it has just let go of
// may still be moved by it; using a second window for the parked state keeps the two apart.
// Where windows cannot be placed (Wayland), parking unmaps the window and plays its paused media
// again a moment later, since the engine pauses the media of a page that was shown and then hidden.
//
// Lives on the loop thread and is owned by the window's core; the window and the page must outlive it.
class WindowParking {
public:
    WindowParking(GtkWidget* window, WebKitWebView* view, int width, int height);
    ~WindowParking();

    WindowParking(const WindowParking&) = delete;
    WindowParking& operator=(const WindowParking&) = delete;

    // The window operations of a parking window.
    void show();
    void hide();
    void move(int x, int y);

    bool parked() const { return parked_; }

    // Where a parked window is kept, and its size there.
    static constexpr int parked_x = PARKED_X;
    static constexpr int parked_y = PARKED_Y;
    static constexpr int parked_width = 160;

private:
    void park();
    void present();
    bool position_outside_every_screen() const;
    void play_paused_media_later();
    // While parked, the page's videos play on without being drawn, which costs far less: from the
    // page's start, since a video that was drawn stalls once it is no longer drawn.
    void set_video_drawn(bool drawn);
    void on_page_committed();

    GtkWidget* window_;
    WebKitWebView* view_;
    int width_;
    int height_;
    GtkWidget* host_ = nullptr;  // the parked window; none where windows cannot be placed
    std::optional<GdkPoint> position_;
    WebKitUserStyleSheet* undrawn_video_ = nullptr;  // in the page while parked
    bool drawn_since_load_ = false;  // the page's videos were drawn, shown to the user
    bool parked_ = false;
    // Ends with this object, so that a timer started by it does nothing afterwards.
    LifetimeGuard lifetime_;
};

}  // namespace lumbrake::platform::gtk
