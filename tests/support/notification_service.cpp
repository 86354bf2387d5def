/*
 * Plays the desktop's notification daemon over D-Bus with GLib. The constructor starts a thread
 * that connects to the session bus, registers the object, asks for the name and then runs a main
 * loop, on which method calls and the name callback arrive. The test's thread waits on a condition
 * variable for what that loop records, and sends clicks back as signals. The destructor makes the
 * loop quit, and the service thread then takes down its own bus objects before it is joined.
 */
#include "tests/support/notification_service.h"

#include <gio/gio.h>

#include <future>
#include <stdexcept>

namespace lumbrake::testing {

namespace {

constexpr const char* NAME = "org.freedesktop.Notifications";
constexpr const char* PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";

// GDBus checks incoming calls against this description and refuses unknown methods and wrong
// argument types itself. on_call() relies on that when it unpacks the parameters, so the Notify
// arguments here and its format string must change together.
const char* const INTROSPECTION = R"(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)";

}  // namespace

// The mutex guards `owned` and `received`, which both threads use. The bus handles are written by
// the service thread before it reports a successful start, except that the constructor's wait for
// that report is what makes `bus` usable from the test's thread.
struct NotificationService::Impl {
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* bus = nullptr;
    guint registration = 0;
    guint owner = 0;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool owned = false;
    std::vector<Received> received;

    // Runs on the service thread, from its main loop. Each path answers the invocation exactly
    // once, since the caller waits for that reply.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (g_strcmp0(method, "GetCapabilities") == 0) {
            // The "^as" format reads the array up to its null entry, so the terminator must stay
            // last.
            const gchar* capabilities[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
            return;
        }
        if (g_strcmp0(method, "GetServerInformation") == 0) {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "lumbrake", "1", "1.2"));
            return;
        }
        Received entry;
        const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        GVariantIter* actions = nullptr;
        GVariantIter* hints = nullptr;
        // "&s" lends pointers into `parameters`, so the texts are copied into the entry below. The
        // "as" and "a{sv}" parts give newly allocated iterators, which have to be freed here.
        g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app, &entry.replaces_id, &icon, &summary, &body, &actions,
                      &hints, &entry.expire_timeout);
        entry.app_name = app;
        entry.app_icon = icon;
        entry.summary = summary;
        entry.body = body;
        const gchar* action = nullptr;
        while (g_variant_iter_loop(actions, "&s", &action)) entry.actions.emplace_back(action);
        g_variant_iter_free(actions);
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        // g_variant_iter_loop releases the previous `value` on each round and at the end; leaving
        // the loop early would leak the current one.
        while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
            // FALSE leaves out type annotations: a byte hint of 1 is kept as "0x01", and a string
            // hint keeps its quotes, as in 'mail'.
            gchar* text = g_variant_print(value, FALSE);
            entry.hints[key] = text;
            g_free(text);
        }
        g_variant_iter_free(hints);
        // The answer goes out before the notification is told as received, so that a signal sent
        // after a wait for it follows the answer.
        std::unique_lock lock(self->mutex);
        // Ids follow the number of stored entries: the first notification gets 1, the next 2.
        // Nothing is removed from the list, so they do not repeat, and 0 stays free to mean
        // "replaces nothing". A call that names an id to replace gets a new one as well.
        entry.id = static_cast<std::uint32_t>(self->received.size() + 1);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", entry.id));
        self->received.push_back(entry);
        lock.unlock();
        self->changed.notify_all();
    }
};

NotificationService::NotificationService() : impl_(new Impl) {
    // Carries the outcome of the start back: an empty text for success, otherwise the reason. The
    // thread may hold it by reference because the constructor stays until the result is there.
    std::promise<std::string> started;
    auto result = started.get_future();
    impl_->context = g_main_context_new();
    impl_->loop = g_main_loop_new(impl_->context, FALSE);
    impl_->thread = std::thread([this, &started] {
        // GDBus delivers calls and callbacks to the context that is the thread's default at
        // registration, so this has to come before the object and the name are set up.
        g_main_context_push_thread_default(impl_->context);
        GError* error = nullptr;
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (address != nullptr) {
            // Opens a connection of its own instead of the process-wide shared one, so closing it
            // at the end does not cut off other users of the bus in this process.
            impl_->bus = g_dbus_connection_new_for_address_sync(
                address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, &error);
            g_free(address);
        }
        if (impl_->bus == nullptr) {
            started.set_value(error != nullptr ? error->message : "no session bus");
            if (error != nullptr) g_error_free(error);
            g_main_context_pop_thread_default(impl_->context);
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
        static const GDBusInterfaceVTable vtable = {Impl::on_call, nullptr, nullptr, {}};
        impl_->registration = g_dbus_connection_register_object(impl_->bus, PATH, node->interfaces[0], &vtable,
                                                                impl_, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        // The request is only started here; its callback needs the loop below to run. The
        // constructor can therefore return before the name is held, which is what wait_owned() is
        // for.
        impl_->owner = g_bus_own_name_on_connection(
            impl_->bus, NAME, G_BUS_NAME_OWNER_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, gpointer data) {
                auto* self = static_cast<Impl*>(data);
                {
                    std::lock_guard lock(self->mutex);
                    self->owned = true;
                }
                self->changed.notify_all();
            },
            nullptr, impl_, nullptr);
        started.set_value("");
        g_main_loop_run(impl_->loop);
        // Reached once the loop has quit. The name and the object are given up first, while the
        // connection they belong to is still open.
        g_bus_unown_name(impl_->owner);
        g_dbus_connection_unregister_object(impl_->bus, impl_->registration);
        g_dbus_connection_close_sync(impl_->bus, nullptr, nullptr);
        g_object_unref(impl_->bus);
        g_main_context_pop_thread_default(impl_->context);
    });
    const std::string failure = result.get();
    // A constructor that throws gets no destructor call, so everything made so far is released
    // here, after the thread has ended.
    if (!failure.empty()) {
        impl_->thread.join();
        g_main_loop_unref(impl_->loop);
        g_main_context_unref(impl_->context);
        delete impl_;
        throw std::runtime_error("the notification service cannot reach the session bus: " + failure);
    }
}

NotificationService::~NotificationService() {
    // The quit is queued on the service's context rather than called directly: g_main_loop_quit
    // before g_main_loop_run would have no effect, and the join would then wait forever.
    g_main_context_invoke(
        impl_->context,
        [](gpointer data) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        impl_->loop);
    // The thread uses impl_ and the loop until its last line, so nothing may be released before
    // the join.
    impl_->thread.join();
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
    delete impl_;
}

bool NotificationService::wait_owned(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [this] { return impl_->owned; });
}

bool NotificationService::wait_received(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->received.size() >= count; });
}

std::vector<NotificationService::Received> NotificationService::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

void NotificationService::invoke_action(std::uint32_t id, const std::string& action) {
    // The null destination broadcasts the signal to whoever listens. The id is not compared with
    // the received notifications, so a test may also send one that was never given out.
    g_dbus_connection_emit_signal(impl_->bus, nullptr, PATH, INTERFACE, "ActionInvoked",
                                  g_variant_new("(us)", id, action.c_str()), nullptr);
    // Waits until the signal has been written to the bus, not until a listener has handled it.
    g_dbus_connection_flush_sync(impl_->bus, nullptr, nullptr);
}

}  // namespace lumbrake::testing
