/*
 * Fills one SystemFacts record from blocking queries, made on the calling thread except for the
 * GDK ones, which the dispatcher carries to the event-loop thread. A text that cannot be found out
 * becomes "unknown", and an unreachable bus or a missing decoder reads as false, so one silent
 * source does not cost the others. Decoders are looked up only once GStreamer has been
 * initialised.
 */
#include "platform/gtk/desktop_facts.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>

#include <gdk/gdkx.h>
#include <gst/gst.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/loop_dispatcher.h"

namespace lumbrake::platform::gtk {

namespace {

constexpr const char* UNKNOWN = "unknown";
constexpr std::chrono::milliseconds LOOP_LIMIT{5000};
constexpr int BUS_LIMIT_MILLISECONDS = 2000;

// PRETTY_NAME of /etc/os-release, its quotes removed.
std::string distribution() {
    std::ifstream file("/etc/os-release");
    std::string line;
    while (std::getline(file, line)) {
        // With position 0, rfind can match only at the start of the line, which makes this a
        // prefix test.
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string value = line.substr(12);
        // Only a matching pair is taken off: "Debian" in quotes gives Debian. The size check keeps
        // a lone quote from counting as both ends.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value.empty() ? UNKNOWN : value;
    }
    // Also reached when the file cannot be opened, as getline then fails at once.
    return UNKNOWN;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return value != nullptr && *value != '\0' ? value : UNKNOWN;
}

bool tray_host_present() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (bus == nullptr) return false;
    // Asking the bus for the name's owner does not start a watcher, as a call to the watcher
    // itself could.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        BUS_LIMIT_MILLISECONDS, nullptr, nullptr);
    g_object_unref(bus);
    if (reply == nullptr) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

// Whether a decoder that takes `caps` is registered.
bool has_decoder(const char* caps_text) {
    GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_MARGINAL);
    GstCaps* caps = gst_caps_from_string(caps_text);
    // FALSE accepts a decoder whose input merely overlaps the caps. The result is a new list with
    // references of its own, so both lists are freed.
    GList* taking = gst_element_factory_list_filter(decoders, caps, GST_PAD_SINK, FALSE);
    const bool found = taking != nullptr;
    gst_plugin_feature_list_free(taking);
    gst_caps_unref(caps);
    gst_plugin_feature_list_free(decoders);
    return found;
}

}  // namespace

DesktopFacts::DesktopFacts(std::shared_ptr<LoopDispatcher> dispatcher) : dispatcher_(std::move(dispatcher)) {}

SystemFacts DesktopFacts::gather() {
    SystemFacts facts;
    facts.distribution = distribution();
    facts.session_type = environment("XDG_SESSION_TYPE");
    // Set before the call, so that they hold if invoke throws.
    facts.display_backend = UNKNOWN;
    facts.window_manager = UNKNOWN;
    try {
        const auto on_display = dispatcher_->invoke(
            [] {
                GdkDisplay* display = gdk_display_get_default();
                if (display != nullptr && GDK_IS_X11_DISPLAY(display)) {
                    const char* name = gdk_x11_screen_get_window_manager_name(gdk_display_get_default_screen(display));
                    // GDK owns the name, so it is copied while still on the loop thread.
                    return std::pair<std::string, std::string>("x11", name != nullptr ? name : UNKNOWN);
                }
                // A Wayland compositor gives no name of its own: the desktop's is the nearest.
                return std::pair<std::string, std::string>(display != nullptr ? "wayland" : UNKNOWN,
                                                           environment("XDG_CURRENT_DESKTOP"));
            },
            LOOP_LIMIT);
        facts.display_backend = on_display.first;
        facts.window_manager = on_display.second;
    } catch (const WindowError&) {
        // The loop has ended or does not answer: both stay unknown.
    }
    facts.tray_host = tray_host_present();
    facts.webkit_version = std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                           "." + std::to_string(webkit_get_micro_version());
    // Unlike gst_init, this reports a failure instead of ending the program.
    if (gst_init_check(nullptr, nullptr, nullptr)) {
        gchar* version = gst_version_string();
        facts.gstreamer_version = version != nullptr ? version : UNKNOWN;
        g_free(version);
        facts.h264_decoder = has_decoder("video/x-h264");
        // audio/mpeg also covers MP3, which has mpegversion 1; version 4 narrows it to AAC.
        facts.aac_decoder = has_decoder("audio/mpeg, mpegversion=(int)4");
    } else {
        facts.gstreamer_version = UNKNOWN;
    }
    return facts;
}

}  // namespace lumbrake::platform::gtk
