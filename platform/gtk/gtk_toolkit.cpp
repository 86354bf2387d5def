#include "platform/gtk/gtk_toolkit.h"

#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/files.h"
#include "platform/gtk/gtk_web_window.h"
#include "platform/gtk/loop_dispatcher.h"

namespace lumbrake::platform::gtk {

namespace {

void initialise_gtk() {
    static const bool ready = [] {
        // X first, also in a Wayland session (through XWayland): only there can the worker window be
        // kept on show outside every screen. Wayland serves where there is no X display.
        gdk_set_allowed_backends("x11,wayland");
        if (!gtk_init_check(nullptr, nullptr)) {
            throw std::runtime_error("cannot open the display (is DISPLAY set?)");
        }
        return true;
    }();
    (void)ready;
}

// The sign-in lives in these folders: they are made private at every start, which also mends an
// install whose folders were made readable by others. What cannot be mended is said on standard
// output; the program goes on.
void keep_private(const std::filesystem::path& storage, const std::filesystem::path& data,
                  const std::filesystem::path& cache) {
    std::error_code error;
    for (const auto& folder : {data, cache}) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            throw std::runtime_error("cannot create the web view storage folder " + folder.string() + ": " +
                                     error.message());
        }
    }
    const std::vector<std::string> failures = make_private(storage);
    constexpr std::size_t TOLD_FAILURES = 5;
    for (std::size_t i = 0; i < failures.size() && i < TOLD_FAILURES; ++i) {
        std::cout << "web data folder: " << failures[i] << std::endl;
    }
    if (failures.size() > TOLD_FAILURES) {
        std::cout << "web data folder: " << failures.size() - TOLD_FAILURES << " more entries not private"
                  << std::endl;
    }
}

WebKitWebContext* persistent_context(const std::filesystem::path& storage) {
    keep_private(storage, storage / "data", storage / "cache");
    const std::string data = (storage / "data").string();
    const std::string cache = (storage / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    const std::string cookies = (storage / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return context;
}

}  // namespace

GtkToolkit::GtkToolkit(const std::filesystem::path& storage)
    : dispatcher_(std::make_shared<LoopDispatcher>()), state_(std::make_shared<LoopState>()) {
    initialise_gtk();
    context_ = persistent_context(storage);
}

GtkToolkit::~GtkToolkit() {
    dispatcher_->loop_ended();
    if (context_ != nullptr) g_object_unref(context_);
}

namespace {

// Hidden windows start loading their pages a moment after the shown ones have loaded (time for the
// shown page's first calls to be answered), so that what the user sees first does not share the
// cores with a page nobody sees yet. A few seconds at most.
constexpr guint HELD_LOAD_LIMIT_SECONDS = 3;
constexpr guint AFTER_SHOWN_PAGE_MILLISECONDS = 400;

template <typename State>
void release_held_loads(const std::shared_ptr<State>& state) {
    auto held = std::move(state->held);
    state->held.clear();
    for (auto& weak : held) {
        if (auto core = weak.lock()) load_held_url(*core);
    }
}

template <typename State>
void release_held_loads_after(guint milliseconds, const std::shared_ptr<State>& state) {
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, milliseconds,
        [](gpointer data) -> gboolean {
            release_held_loads(*static_cast<std::shared_ptr<State>*>(data));
            return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<State>(state), [](gpointer data) { delete static_cast<std::shared_ptr<State>*>(data); });
}

}  // namespace

std::shared_ptr<WebWindow> GtkToolkit::create_window(const WindowOptions& options) {
    auto dispatcher = dispatcher_;
    auto* context = context_;
    auto state = state_;
    auto core = dispatcher_->invoke([&options, context, dispatcher, state] {
        const bool hold = options.hidden && options.url.has_value() && state->shown_pages_loading > 0;
        auto made = build_window(options, context, dispatcher, hold);
        ++state->open_windows;
        made->on_destroyed = [state] {
            if (--state->open_windows == 0 && state->running) gtk_main_quit();
        };
        if (!options.hidden) {
            ++state->shown_pages_loading;
            made->on_page_loaded = [state] {
                if (--state->shown_pages_loading == 0) release_held_loads_after(AFTER_SHOWN_PAGE_MILLISECONDS, state);
            };
        }
        if (hold) {
            state->held.push_back(made);
            release_held_loads_after(HELD_LOAD_LIMIT_SECONDS * 1000, state);
        }
        return made;
    });
    return std::make_shared<GtkWebWindow>(dispatcher_, core);
}

void GtkToolkit::run(const EventLoopOptions& options) {
    if (!dispatcher_->on_loop_thread()) {
        throw std::logic_error("the event loop must run on the thread that made the toolkit");
    }
    if (!options.icon_path.empty()) {
        // A missing or unreadable icon is no failure: the windows keep the theme's icon.
        if (gtk_window_set_default_icon_from_file(options.icon_path.c_str(), nullptr)) {
            // A window already realized (one made shown) never takes up a later default icon.
            GList* icons = gtk_window_get_default_icon_list();
            GList* windows = gtk_window_list_toplevels();
            for (GList* item = windows; item != nullptr; item = item->next) {
                GtkWindow* window = GTK_WINDOW(item->data);
                if (gtk_window_get_icon(window) == nullptr) gtk_window_set_icon_list(window, icons);
            }
            g_list_free(windows);
            g_list_free(icons);
        }
    }
    dispatcher_->loop_started();
    if (state_->open_windows > 0) {
        state_->running = true;
        gtk_main();
        state_->running = false;
    }
    dispatcher_->loop_ended();
}

}  // namespace lumbrake::platform::gtk
