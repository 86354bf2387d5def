/*
 * Hands a URI to the default application GIO finds for it; a path is first made absolute, which a
 * file URI requires, and then takes the same route. Failures are thrown as std::runtime_error.
 */
#include "platform/gtk/gio_desktop.h"

#include <gio/gio.h>

#include <stdexcept>
#include <string>

#include "platform/linux/gerror.h"

namespace lumbrake::platform::gtk {

void GioDesktop::open_file(const std::filesystem::path& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(path).c_str(), nullptr, &error);
    if (uri == nullptr) throw std::runtime_error("cannot name " + path.string() + ": " + take_gerror(error));
    // Copied so that GLib's string is freed before open_uri, which may throw.
    const std::string text = uri;
    g_free(uri);
    open_uri(text);
}

void GioDesktop::open_uri(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        throw std::runtime_error("cannot open " + uri + ": " + take_gerror(error));
    }
}

}  // namespace lumbrake::platform::gtk
