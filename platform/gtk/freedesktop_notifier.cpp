#include "platform/gtk/freedesktop_notifier.h"

#include <gio/gio.h>

#include <functional>
#include <mutex>
#include <set>
#include <utility>

namespace lumbrake::platform::gtk {

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";
// The action a service invokes when the notification itself is clicked.
constexpr const char* DEFAULT_ACTION = "default";
constexpr const char* DEFAULT_ACTION_LABEL = "開啟控制面板";
// A service that does not answer within this time has not shown the notification.
constexpr int CALL_TIMEOUT_MS = 10000;

}  // namespace

struct FreedesktopNotifier::State {
    std::mutex mutex;
    bool bus_tried = false;
    GDBusConnection* bus = nullptr;
    guint subscription = 0;
    std::set<guint32> shown;  // ids of the program's notifications still on show
    std::function<void()> on_activated;
};

namespace {

using State = FreedesktopNotifier::State;

void on_service_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* parameters, gpointer data) {
    auto& state = **static_cast<std::shared_ptr<State>*>(data);
    std::function<void()> activated;
    {
        std::lock_guard lock(state.mutex);
        if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
            guint32 id = 0;
            const gchar* action = nullptr;
            g_variant_get(parameters, "(u&s)", &id, &action);
            if (state.shown.count(id) != 0 && g_strcmp0(action, DEFAULT_ACTION) == 0) activated = state.on_activated;
        } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
                   g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
            guint32 id = 0;
            guint32 reason = 0;
            g_variant_get(parameters, "(uu)", &id, &reason);
            state.shown.erase(id);
        }
    }
    if (activated) activated();
}

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::weak_ptr<State>> weak(static_cast<std::weak_ptr<State>*>(data));
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply == nullptr) {
        // No service on the bus, or one that failed: the notification is simply not shown.
        g_error_free(error);
        return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (auto state = weak->lock()) {
        std::lock_guard lock(state->mutex);
        state->shown.insert(id);
    }
}

// Connects to the session bus and listens to the service's signals; called once, with the lock held.
void connect_locked(const std::shared_ptr<State>& state) {
    state->bus_tried = true;
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) {
        g_error_free(error);  // no session bus: no notifications
        return;
    }
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (bus == nullptr) {
        g_error_free(error);
        return;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    state->bus = bus;
    // The callbacks run on the main context that is the default one of this thread: the event loop's
    // unless the thread pushed one of its own.
    state->subscription = g_dbus_connection_signal_subscribe(
        bus, SERVICE, INTERFACE, nullptr, PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_service_signal,
        new std::shared_ptr<State>(state), [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
}

}  // namespace

FreedesktopNotifier::FreedesktopNotifier(std::string app_name, std::string desktop_entry, std::filesystem::path icon,
                                         std::function<std::string()> action_label)
    : app_name_(std::move(app_name)),
      desktop_entry_(std::move(desktop_entry)),
      icon_(std::filesystem::absolute(icon).string()),
      action_label_(std::move(action_label)),
      state_(std::make_shared<State>()) {}

FreedesktopNotifier::~FreedesktopNotifier() {
    std::lock_guard lock(state_->mutex);
    if (state_->bus == nullptr) return;
    g_dbus_connection_signal_unsubscribe(state_->bus, state_->subscription);
    g_dbus_connection_close(state_->bus, nullptr, nullptr, nullptr);
    g_object_unref(state_->bus);
    state_->bus = nullptr;
}

void FreedesktopNotifier::set_activation_handler(std::function<void()> handler) {
    std::lock_guard lock(state_->mutex);
    state_->on_activated = std::move(handler);
}

void FreedesktopNotifier::notify(const std::string& title, const std::string& body) {
    std::lock_guard lock(state_->mutex);
    if (!state_->bus_tried) connect_locked(state_);
    if (state_->bus == nullptr) return;

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&actions, "s", DEFAULT_ACTION);
    const std::string label = action_label_ ? action_label_() : DEFAULT_ACTION_LABEL;
    gchar* action_text = g_utf8_make_valid(label.c_str(), static_cast<gssize>(label.size()));
    g_variant_builder_add(&actions, "s", action_text);
    g_free(action_text);
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry_.c_str()));
    // Texts that are not UTF-8 would make the message invalid: they are mended first.
    gchar* summary = g_utf8_make_valid(title.c_str(), static_cast<gssize>(title.size()));
    gchar* text = g_utf8_make_valid(body.c_str(), static_cast<gssize>(body.size()));
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0U, icon_.c_str(), summary, text,
                                         &actions, &hints, -1);
    g_free(summary);
    g_free(text);
    g_dbus_connection_call(state_->bus, SERVICE, PATH, INTERFACE, "Notify", parameters, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, on_notify_reply,
                           new std::weak_ptr<State>(state_));
}

}  // namespace lumbrake::platform::gtk
