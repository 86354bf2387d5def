#pragma once

#include <gtk/gtk.h>

namespace lumbrake::platform::gtk {

// Whether the display lets a program place its windows (an X display, XWayland included). On a
// Wayland display a program cannot choose where its windows go.
bool can_place_windows(GtkWidget* widget);

// Whether the rectangle lies wholly outside every monitor of the widget's display.
bool outside_every_screen(GtkWidget* widget, const GdkRectangle& area);

// Shows the window to the user: mapped, de-iconified, raised and given the focus. On X the request
// carries the server's current time, so that the window manager treats it as the answer to a user's
// action (a tray menu choice arrives through another program, which leaves no user time here).
void present_window(GtkWindow* window);

}  // namespace lumbrake::platform::gtk
