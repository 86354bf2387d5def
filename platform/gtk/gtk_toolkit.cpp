#include "platform/gtk/gtk_toolkit.h"

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gtk_web_window.h"
#include "platform/gtk/loop_dispatcher.h"
#include "platform/gtk/web_stores.h"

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

}  // namespace

GtkToolkit::GtkToolkit(const std::filesystem::path& storage)
    : dispatcher_(std::make_shared<LoopDispatcher>()), state_(std::make_shared<LoopState>()) {
    initialise_gtk();
    stores_ = std::make_shared<WebStores>(storage);
}

GtkToolkit::~GtkToolkit() {
    dispatcher_->loop_ended();
    stores_.reset();
}

namespace {

// A release waits this long for the loop to take it and for the store's context to end: the loop's
// work is short and a context ends once its views have, so only a loop that is not running (not
// yet, or stuck) or a view that the engine keeps keeps it waiting.
constexpr std::chrono::seconds RELEASE_LIMIT{10};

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
    auto state = state_;
    std::weak_ptr<WebStores> stores = stores_;
    auto core = dispatcher_->invoke([&options, stores, dispatcher, state] {
        const auto live_stores = stores.lock();
        if (!live_stores) throw WindowError("the toolkit is gone");
        const bool hold = options.hidden && options.url.has_value() && state->shown_pages_loading > 0;
        const WebStores::Taken taken = live_stores->take(options.storage);
        std::shared_ptr<WindowCore> made;
        try {
            made = build_window(options, taken.context, dispatcher, hold);
        } catch (...) {
            if (taken.store) live_stores->give_back(*taken.store);
            throw;
        }
        ++state->open_windows;
        // The stores are the toolkit's: a window that GTK destroys after the toolkit has gone finds none.
        made->on_destroyed = [state, stores, store = taken.store] {
            if (const auto live = stores.lock(); live && store) live->give_back(*store);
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

void GtkToolkit::release_storage(const std::filesystem::path& storage) {
    using Release = WebStores::Release;
    std::weak_ptr<WebStores> stores = stores_;
    // Settled once the store's context has ended, so that nothing of the engine holds the folder when
    // this returns (its network process ends a moment later; it writes nothing more there).
    const Release outcome = dispatcher_->await<Release>(
        [stores, storage](const std::shared_ptr<Pending<Release>>& pending) {
            const auto live = stores.lock();
            if (!live) {
                pending->succeed(Release::unknown);
                return;
            }
            try {
                const Release release = live->release(storage, [pending] { pending->succeed(Release::let_go); });
                if (release != Release::let_go) pending->succeed(release);
            } catch (const std::exception& error) {
                pending->fail(error.what());
            }
        },
        RELEASE_LIMIT);
    if (outcome == Release::in_use) {
        throw StorageInUse("the web data store " + storage.string() + " is still used by a window");
    }
    if (outcome == Release::own) {
        throw StorageInUse("the web data store " + storage.string() + " is the toolkit's own");
    }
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
