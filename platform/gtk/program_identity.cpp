/*
 * Hands one name to GLib and GDK, once per process, before GTK initialises.
 */
#include "platform/gtk/program_identity.h"

#include <gdk/gdk.h>
#include <glib.h>

namespace lumbrake::platform::gtk {

void set_program_identity(const std::string& name) {
    g_set_prgname(name.c_str());
    g_set_application_name(name.c_str());
    // Left unset, the class would default to the program name with a capital first letter.
    gdk_set_program_class(name.c_str());
}

}  // namespace lumbrake::platform::gtk
