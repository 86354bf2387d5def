#include "platform/gtk/appindicator_tray.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "platform/linux/gerror.h"
#include "platform/gtk/loop_dispatcher.h"
#include "platform/linux/pixbuf_image.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace lumbrake::platform::gtk {
namespace {

constexpr auto CREATE_LIMIT = std::chrono::milliseconds(30000);
constexpr auto REMOVE_LIMIT = std::chrono::milliseconds(2000);
constexpr auto TITLE_LIMIT = std::chrono::milliseconds(2000);
const char* const ICON_NAME = "lumbrake-tray";

// --- What the menu and the tray thread share ---

struct Choices {
    // Guards both the queue and the stop flag, which the GTK thread and the tray's threads touch.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::size_t> chosen;  // menu items activated and not yet carried out
    // Goes from false to true once and never back; from then on clicks are dropped and queued ones
    // are not carried out.
    bool stopped = false;
};

// Belongs to one menu item's signal connection. The index is the item's place in the menu given to
// create(), and so in the tray's own list.
struct ItemSignal {
    std::shared_ptr<Choices> choices;
    std::size_t index;
};

// Runs on the GTK main thread and only queues the index, so a slow action cannot freeze the menu.
void on_item_activate(GtkMenuItem*, gpointer data) {
    const auto* item = static_cast<ItemSignal*>(data);
    {
        std::lock_guard lock(item->choices->mutex);
        if (item->choices->stopped) return;
        item->choices->chosen.push_back(item->index);
    }
    item->choices->wake.notify_one();
}

// GLib calls this when the connection goes, as when the menu item is destroyed; it frees what
// create() allocated.
void free_item_signal(gpointer data, GClosure*) { delete static_cast<ItemSignal*>(data); }

// The indicator and its menu; touched only on the GTK main thread.
struct Indicator {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::vector<GtkWidget*> items;  // the menu's items, in order; the menu owns them
};

// --- The session bus ---

// What the session bus offers the icon.
struct TrayHost {
    bool bus = false;   // a session bus is there
    bool host = false;  // and a StatusNotifier host (watcher) on it
};

// Asks the session bus for a StatusNotifier host; says once on standard output when there is none.
TrayHost find_tray_host() {
    // One flag serves both messages, so the process prints at most one of them, whichever reason
    // comes first.
    static std::once_flag said;
    auto say = [](const std::string& why) {
        std::call_once(said, [&] { std::cout << "tray: " << why << std::endl; });
    };
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        say("no session bus (" + take_gerror(error) + "); running without a tray icon");
        return {};
    }
    // Blocks the calling thread for up to 5000 ms while the bus answers.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        5000, nullptr, &error);
    g_object_unref(bus);
    gboolean owned = FALSE;
    if (reply != nullptr) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    } else {
        take_gerror(error);  // an unanswered question counts as no host
    }
    if (!owned) say("no tray host (StatusNotifier watcher) on the session bus; the icon shows when one starts");
    // A bus without a host still counts as a bus, so the icon is created and can show later.
    return {true, owned != FALSE};
}

// --- The icon's picture ---

void write_png(const Image& image, const std::filesystem::path& path) {
    GdkPixbuf* pixbuf = pixbuf_from_image(image);
    GError* error = nullptr;
    const gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr);
    // Released before the result is checked, so a failed save does not leak it.
    g_object_unref(pixbuf);
    if (!saved) throw std::runtime_error("cannot write the tray picture: " + take_gerror(error));
}

// A folder of our own for the picture, since the indicator hands the tray host a file to read.
std::filesystem::path private_folder() {
    GError* error = nullptr;
    gchar* made = g_dir_make_tmp("lumbrake-tray-XXXXXX", &error);
    if (made == nullptr) throw std::runtime_error("cannot make a folder for the tray picture: " + take_gerror(error));
    std::filesystem::path folder = made;
    g_free(made);
    return folder;
}

class AppIndicatorTray final : public platform::TrayIcon {
public:
    AppIndicatorTray(std::shared_ptr<LoopDispatcher> dispatcher, std::vector<platform::TrayMenuItem> menu,
                     std::shared_ptr<Choices> choices, std::shared_ptr<Indicator> indicator,
                     std::filesystem::path folder, bool has_host)
        : dispatcher_(std::move(dispatcher)), menu_(std::move(menu)), choices_(std::move(choices)),
          indicator_(std::move(indicator)), folder_(std::move(folder)), has_host_(has_host) {}

    // Tells what was found at creation; a host that starts later does not change it.
    bool has_host() const override { return has_host_; }

    ~AppIndicatorTray() override {
        try {
            stop();
        } catch (...) {
            // Nothing can be reported from here; the process is ending or the tray is gone.
        }
    }

    void run() override {
        std::unique_lock lock(choices_->mutex);
        while (true) {
            choices_->wake.wait(lock, [&] { return choices_->stopped || !choices_->chosen.empty(); });
            // Tested before the queue, so a stop wins over choices still waiting.
            if (choices_->stopped) return;
            const std::size_t index = choices_->chosen.front();
            choices_->chosen.pop_front();
            // The action runs unlocked: it may call stop(), which takes this mutex, and the GTK
            // thread can queue further clicks meanwhile.
            lock.unlock();
            try {
                if (menu_.at(index).action) menu_.at(index).action();
            } catch (...) {
                stop();  // a failed action ends the tray: the icon must not stay without a loop
                throw;
            }
            lock.lock();
        }
    }

    void set_title(const std::string& title) override {
        if (!indicator_) return;
        auto indicator = indicator_;
        dispatcher_->invoke(
            [indicator, title] {
                if (indicator->indicator != nullptr) app_indicator_set_title(indicator->indicator, title.c_str());
            },
            TITLE_LIMIT);
    }

    void set_labels(const std::vector<std::string>& labels) override {
        if (labels.size() != menu_.size()) {
            throw std::invalid_argument("the tray menu has " + std::to_string(menu_.size()) + " items, not " +
                                        std::to_string(labels.size()));
        }
        if (!indicator_) return;  // no session bus: there is no menu to relabel
        auto indicator = indicator_;
        dispatcher_->invoke(
            [indicator, labels] {
                if (indicator->menu == nullptr) throw std::runtime_error("the tray icon is gone");
                for (std::size_t i = 0; i < indicator->items.size() && i < labels.size(); ++i) {
                    gtk_menu_item_set_label(GTK_MENU_ITEM(indicator->items[i]), labels[i].c_str());
                }
            },
            TITLE_LIMIT);
    }

    void stop() override {
        {
            std::lock_guard lock(choices_->mutex);
            // Only the first call removes the icon; a second one returns at once, perhaps before
            // that removal is done.
            if (choices_->stopped) return;
            choices_->stopped = true;
        }
        choices_->wake.notify_all();
        // Called after the mutex is released: the GTK thread may be waiting for it in
        // on_item_activate, and the removal in turn waits for the GTK thread.
        remove_indicator();
    }

private:
    void remove_indicator() {
        if (indicator_) {
            auto indicator = indicator_;
            try {
                dispatcher_->invoke(
                    [indicator] {
                        if (indicator->indicator != nullptr) {
                            app_indicator_set_status(indicator->indicator, APP_INDICATOR_STATUS_PASSIVE);
                            g_object_unref(indicator->indicator);
                            indicator->indicator = nullptr;
                        }
                        if (indicator->menu != nullptr) {
                            gtk_widget_destroy(indicator->menu);
                            g_object_unref(indicator->menu);
                            indicator->menu = nullptr;
                            indicator->items.clear();
                        }
                    },
                    REMOVE_LIMIT);
            } catch (const std::exception&) {
                // The event loop has ended or does not answer: the icon goes with the process.
            }
        }
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    std::shared_ptr<LoopDispatcher> dispatcher_;
    std::vector<platform::TrayMenuItem> menu_;
    std::shared_ptr<Choices> choices_;
    std::shared_ptr<Indicator> indicator_;  // empty when there is no session bus
    std::filesystem::path folder_;
    bool has_host_;
};

}  // namespace

std::unique_ptr<platform::TrayIcon> AppIndicatorTrayFactory::create(const std::string& name, const Image& image,
                                                                    const std::string& title,
                                                                    std::vector<platform::TrayMenuItem> menu) {
    auto choices = std::make_shared<Choices>();
    const TrayHost found = find_tray_host();
    if (!found.bus) {
        return std::make_unique<AppIndicatorTray>(dispatcher_, std::move(menu), choices, nullptr,
                                                  std::filesystem::path(), false);
    }

    const auto folder = private_folder();
    try {
        write_png(image, folder / (std::string(ICON_NAME) + ".png"));
        auto indicator = std::make_shared<Indicator>();
        std::vector<std::pair<std::string, bool>> items;
        for (const auto& item : menu) items.emplace_back(item.text, item.is_default);

        dispatcher_->invoke(
            [indicator, choices, items, name, title, folder] {
                indicator->menu = gtk_menu_new();
                g_object_ref_sink(indicator->menu);
                indicator->indicator =
                    app_indicator_new(name.c_str(), ICON_NAME, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
                app_indicator_set_icon_theme_path(indicator->indicator, folder.c_str());
                app_indicator_set_title(indicator->indicator, title.c_str());
                for (std::size_t i = 0; i < items.size(); ++i) {
                    GtkWidget* widget = gtk_menu_item_new_with_label(items[i].first.c_str());
                    g_signal_connect_data(widget, "activate", G_CALLBACK(on_item_activate),
                                          new ItemSignal{choices, i}, free_item_signal, GConnectFlags{});
                    gtk_menu_shell_append(GTK_MENU_SHELL(indicator->menu), widget);
                    indicator->items.push_back(widget);
                    // A click on the icon itself does what the default item does.
                    if (items[i].second) app_indicator_set_secondary_activate_target(indicator->indicator, widget);
                }
                gtk_widget_show_all(indicator->menu);
                app_indicator_set_menu(indicator->indicator, GTK_MENU(indicator->menu));
                app_indicator_set_status(indicator->indicator, APP_INDICATOR_STATUS_ACTIVE);
            },
            CREATE_LIMIT);
        return std::make_unique<AppIndicatorTray>(dispatcher_, std::move(menu), choices, indicator, folder,
                                                  found.host);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        throw;
    }
}

}  // namespace lumbrake::platform::gtk
