#include "platform/gtk/window_placement.h"

#include <gdk/gdkx.h>

namespace lumbrake::platform::gtk {

bool can_place_windows(GtkWidget* widget) { return GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget)); }

bool outside_every_screen(GtkWidget* widget, const GdkRectangle& area) {
    GdkDisplay* display = gtk_widget_get_display(widget);
    const int monitors = gdk_display_get_n_monitors(display);
    for (int i = 0; i < monitors; ++i) {
        GdkRectangle geometry;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
        if (gdk_rectangle_intersect(&area, &geometry, nullptr)) return false;
    }
    return true;
}

void present_window(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    gtk_widget_show(widget);
    GdkWindow* surface = gtk_widget_get_window(widget);
    if (surface != nullptr && GDK_IS_X11_WINDOW(surface)) {
        gtk_window_present_with_time(window, gdk_x11_get_server_time(surface));
    } else {
        gtk_window_present(window);
    }
}

}  // namespace lumbrake::platform::gtk
