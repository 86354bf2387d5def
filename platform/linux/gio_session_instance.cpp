/*
 * Keeps one running instance per application id, with ownership of a name on the session bus as
 * the test. claim() registers the name: the process that gets it is the first, a later one passes
 * its request over the bus and learns that it has handed over, and without a reachable bus the
 * answer is unchecked. In the first process an incoming action goes through on_action or
 * on_activate to run_handler, which calls what set_handlers() last stored. Both sides share one
 * Handlers object, guarded by its mutex.
 */
#include "platform/linux/gio_session_instance.h"

#include <gio/gio.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/linux/gerror.h"

namespace lumbrake::platform {
namespace {

const char* const ID_BASE = "com.quorvane.Lumbrake";
const char* const PRESENT = "present";
const char* const QUIT = "quit";

// What one action's signal handler is given.
struct ActionTarget {
    // Shared ownership keeps the mutex and the functions alive as long as a signal connection
    // exists, even if the GioSessionInstance is gone first.
    std::shared_ptr<GioSessionInstance::Handlers> handlers;
    bool quit = false;
};

void run_handler(const ActionTarget& target) {
    // The function is copied under the lock and called after it is released, so a handler may
    // itself call set_handlers() without a deadlock, and a slow one does not block it.
    std::function<void()> handler;
    {
        std::lock_guard lock(target.handlers->mutex);
        handler = target.quit ? target.handlers->quit : target.handlers->present;
    }
    // A request that comes before the handlers are set finds nothing to do yet.
    if (handler) handler();
}

void on_action(GSimpleAction*, GVariant*, gpointer data) { run_handler(*static_cast<ActionTarget*>(data)); }

void on_activate(GApplication*, gpointer data) { run_handler(*static_cast<ActionTarget*>(data)); }

// GLib calls this when a signal connection's closure is done with, so each ActionTarget allocated
// in claim() is deleted with its connection.
void free_target(gpointer data, GClosure*) { delete static_cast<ActionTarget*>(data); }

// FNV-1a, 64 bits: the same text gives the same id in every build.
std::uint64_t stable_hash(const std::string& text) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

std::string session_instance_id(const std::filesystem::path& data_folder) {
    std::error_code error;
    // Different spellings of one folder, through symbolic links or "..", must hash alike, or two
    // instances would run on the same data. The weak form also accepts a folder that does not
    // exist yet.
    std::filesystem::path folder = std::filesystem::weakly_canonical(data_folder, error);
    if (error) folder = data_folder.lexically_normal();
    // Sixteen hex digits and the terminating null. The zero padding fixes the length: a hash of
    // 0xab gives an id ending in ".d00000000000000ab".
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(stable_hash(folder.string())));
    // An element of a bus name does not begin with a digit.
    return std::string(ID_BASE) + ".d" + hex;
}

bool session_bus_named() {
    const gchar* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') return true;
    gchar* socket = g_build_filename(g_get_user_runtime_dir(), "bus", nullptr);
    const bool there = g_file_test(socket, G_FILE_TEST_EXISTS);
    g_free(socket);
    return there;
}

GioSessionInstance::GioSessionInstance(std::string application_id) : id_(std::move(application_id)) {
    if (!g_application_id_is_valid(id_.c_str())) throw std::invalid_argument("not an application id: " + id_);
}

GioSessionInstance::~GioSessionInstance() {
    if (application_ != nullptr) g_object_unref(application_);
}

InstanceClaim GioSessionInstance::claim(InstanceRequest request) {
    if (application_ != nullptr) throw std::logic_error("the session's instance is claimed once");
    if (!session_bus_named()) return InstanceClaim::unchecked;

    application_ = g_application_new(id_.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    for (const bool quit : {false, true}) {
        GSimpleAction* action = g_simple_action_new(quit ? QUIT : PRESENT, nullptr);
        g_signal_connect_data(action, "activate", G_CALLBACK(on_action), new ActionTarget{handlers_, quit},
                              free_target, GConnectFlags{});
        g_action_map_add_action(G_ACTION_MAP(application_), G_ACTION(action));
        // The action map holds its own reference, so the one from g_simple_action_new is given up
        // here.
        g_object_unref(action);
    }
    // A plain activation (another launcher's) presents the panel too.
    g_signal_connect_data(application_, "activate", G_CALLBACK(on_activate), new ActionTarget{handlers_, false},
                          free_target, GConnectFlags{});

    GError* error = nullptr;
    if (!g_application_register(application_, nullptr, &error)) {
        throw std::runtime_error("cannot register on the session bus: " + take_gerror(error));
    }
    GDBusConnection* bus = g_application_get_dbus_connection(application_);
    // GLib goes on as a lone instance when the named bus cannot be reached.
    if (bus == nullptr) return InstanceClaim::unchecked;
    // Not remote means that this process owns the name, so later launches reach the actions added
    // above.
    if (!g_application_get_is_remote(application_)) return InstanceClaim::first;

    if (request != InstanceRequest::nothing) {
        // On a remote application this sends a message to the process that owns the name; the
        // handlers connected in this process do not run.
        g_action_group_activate_action(G_ACTION_GROUP(application_),
                                       request == InstanceRequest::quit ? QUIT : PRESENT, nullptr);
        // The request is on its way only once it has left this process.
        if (!g_dbus_connection_flush_sync(bus, nullptr, &error)) {
            throw std::runtime_error("cannot send the request to the running instance: " + take_gerror(error));
        }
    }
    return InstanceClaim::handed_over;
}

void GioSessionInstance::set_handlers(std::function<void()> present, std::function<void()> quit) {
    std::lock_guard lock(handlers_->mutex);
    handlers_->present = std::move(present);
    handlers_->quit = std::move(quit);
}

}  // namespace lumbrake::platform
