#include "app/gui.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "model/bridge/api_bridge.h"
#include "model/language/tr.h"
#include "model/settings/program_name.h"
#include "model/settings/startup.h"
#include "model/shell/resting_panel.h"
#include "model/shell/tray_menu.h"
#include "model/worker/page/page_watch.h"
#include "model/worker/page/quality_preference.h"
#include "platform/thread_body.h"

namespace lumbrake {

namespace {

const char* const PANEL_PAGE_HUNG = N_("⚠️ 控制面板的網頁 30 秒沒有回應，已結束其網頁程序並重新載入。");

template <typename Hook>
Hook& hook(const std::map<std::string, std::shared_ptr<Hook>>& hooks, const std::string& key) {
    const auto found = hooks.find(key);
    if (found == hooks.end() || !found->second) throw std::out_of_range("launcher hook missing: " + key);
    return *found->second;
}

void notify_launcher(const LauncherQueues& queues, const LauncherEvents& events) {
    const auto* queue_map = std::get_if<1>(&queues);
    const auto* event_map = std::get_if<1>(&events);
    if (queue_map == nullptr && event_map == nullptr) return;  // standalone: the placeholders
    if (queue_map == nullptr || event_map == nullptr) {
        throw std::invalid_argument("the launcher gave only one of its two hook maps");
    }
    hook(*queue_map, "end").put_empty();
    hook(*event_map, "end").set();
    hook(*queue_map, "get_receipt").put_empty();
}

// The options of a worker window: always hidden, on a page of the Twitch site, on the web data store
// in `storage` (none: the program's own, the first account's).
platform::WindowOptions worker_window_options(const Component& component,
                                              std::optional<std::filesystem::path> storage) {
    platform::WindowOptions worker;
    worker.title = "Lumbrake Worker";
    worker.url = component.api.worker.endpoints.off_channel_page();
    worker.width = 1280;
    worker.height = 720;
    worker.hidden = true;
    // Out of the user's sight it stays on show far outside every screen, so its stream plays on;
    // and it is never heard.
    worker.parks_when_hidden = true;
    worker.muted = true;
    // The stream plays at its lowest quality: nobody watches it. The site's pages are watched for the
    // identity their own requests carry and for a stream that stops.
    worker.start_script = lowest_quality_script(component.api.worker.endpoints.site_root) +
                          page_watch_start_script(component.api.worker.endpoints);
    worker.storage = std::move(storage);
    return worker;
}

// A worker window tells the account's worker of now: a page whose engine process ends is loaded
// again (the panel's page reloads by itself), and the user's close only hides it, so that the worker
// keeps its window. The window may outlive the bridge: a handler called after it has gone does
// nothing, and lets the close through.
void wire_worker_window(platform::WebWindow& window, const std::weak_ptr<Api>& weak_api, const std::string& account) {
    window.set_process_ended_handler([weak_api, account](platform::PageEnd reason) {
        if (const auto api = weak_api.lock()) api->worker_page_ended(account, reason);
    });
    window.set_closing_handler([weak_api, account] {
        const auto api = weak_api.lock();
        return api ? api->worker_window_closing(account) : true;
    });
}

}  // namespace

bool has_startup_argument(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), STARTUP_ARGUMENT) != arguments.end();
}

bool on_closing(platform::WebWindow& ui_window) {
    ui_window.hide();
    return false;
}

void GUI(const LauncherQueues& Queue_All_variable, const LauncherEvents& Event_All_variable,
         Component& component) {
    // The desktop's application id, where there is one; a failure changes nothing.
    if (component.set_app_id) {
        try {
            component.set_app_id();
        } catch (...) {
        }
    }

    // The bridge: settings, start-at-login entry, worker. It lives until the process ends.
    auto api = std::make_shared<Api>(component.api);
    auto bridge = std::make_shared<ApiBridge>(*api);
    component.api_object = api;
    component.bridge_object = bridge;

    // Started at login: the panel starts hidden, with only the tray icon to show.
    const bool is_startup = has_startup_argument(component.arguments);

    // The control panel.
    platform::WindowOptions panel;
    panel.title = PROGRAM_NAME;
    panel.html = html_content;
    panel.bridge = bridge.get();
    panel.width = 750;
    panel.height = 600;
    panel.resizable = false;
    panel.background_color = "#1e1e1e";
    panel.hidden = is_startup;
    // Left hidden for a minute, the panel ends its page, which is most of what a hidden program would
    // hold; shown again, it gets its page back, and the page its state from the bridge.
    auto ui_window = std::make_shared<RestingPanel>(component.toolkit->create_window(panel),
                                                    component.api.worker.start_timer, PANEL_REST_SECONDS,
                                                    is_startup);
    component.ui_window = ui_window;

    // The bridge's notifications go to the panel from now on.
    api->set_ui_window(ui_window);

    // The first account's worker window, on the program's own web data store.
    auto worker_window = component.toolkit->create_window(worker_window_options(component, std::nullopt));
    component.worker_window = worker_window;
    wire_worker_window(*worker_window, api, FIRST_ACCOUNT_ID);

    // The first account's worker drives that window.
    api->browser_thread().set_worker_window(worker_window);

    // The panel's own page comes back by itself; one that stopped answering is told in the log.
    ui_window->set_process_ended_handler([weak_api = std::weak_ptr<Api>(api)](platform::PageEnd reason) {
        const auto alive = weak_api.lock();
        if (alive && reason == platform::PageEnd::hung) alive->add_log(tr(PANEL_PAGE_HUNG));
    });

    // Closing the panel only hides it.
    std::weak_ptr<platform::WebWindow> weak_panel = ui_window;
    ui_window->set_closing_handler([weak_panel] {
        auto window = weak_panel.lock();
        return window ? on_closing(*window) : true;
    });

    // A notification clicked brings the panel back, as the tray's first item does.
    if (const auto& notifier = component.api.worker.notifier) {
        notifier->set_activation_handler([weak_panel] {
            if (auto window = weak_panel.lock()) {
                try {
                    window->show();
                } catch (...) {
                    // The panel is gone: the program is quitting.
                }
            }
        });
    }

    // The tray icon, on a thread of its own.
    auto shell = std::make_shared<ShellState>();
    shell->api = api.get();
    shell->ui_window = ui_window;
    shell->worker_window = worker_window;
    shell->resources = component.api.folders.resources;
    shell->tray_factory = component.tray_factory;
    shell->end_process = component.end_process;
    // A failure that escapes a thread's body ends that thread only, with a line on standard error.
    component.start_background_thread([shell] { platform::run_thread_body("tray", [&] { setup_tray(*shell); }); });

    // Later starts of the program: one from the menu presents the panel, the launcher's "完全退出"
    // quits as the tray does. Both arrive on the event loop's thread and go on on threads of their own.
    if (component.instance) {
        auto start_thread = component.start_background_thread;
        component.instance->set_handlers(
            [shell, start_thread] {
                start_thread([shell] { platform::run_thread_body("present", [&] { show_window(*shell); }); });
            },
            [shell, start_thread] {
                start_thread([shell] { platform::run_thread_body("quit", [&] { quit_program(*shell); }); });
            });
    }

    // The workers' loops, each on a thread of its own: the first account's in the window above, the
    // others' in windows of their own, each on its own web data store.
    platform::Toolkit* toolkit = component.toolkit;
    AccountShell accounts;
    accounts.make_window = [toolkit, options = worker_window_options(component, std::nullopt),
                            weak_api = std::weak_ptr<Api>(api)](const std::filesystem::path& storage,
                                                                const std::string& account) {
        platform::WindowOptions own = options;
        own.storage = storage;
        auto window = toolkit->create_window(own);
        wire_worker_window(*window, weak_api, account);
        return window;
    };
    accounts.start_thread = component.start_background_thread;
    accounts.release_storage = [toolkit](const std::filesystem::path& storage) { toolkit->release_storage(storage); };
    api->start_accounts(std::move(accounts));

    // Ad-blocking DNS stops minutes from counting without a word: said once in the log at start.
    if (component.api.host_lookup) {
        component.start_background_thread([api_object = api.get()] {
            platform::run_thread_body("host names", [&] { api_object->warn_of_blocked_hosts(); });
        });
    }

    // The event loop, until no window is left.
    platform::EventLoopOptions loop;
    loop.icon_path = component.api.folders.resources / ICON_FILE;
    component.toolkit->run(loop);

    // Tell the launcher, unless standalone.
    notify_launcher(Queue_All_variable, Event_All_variable);
}

void run_standalone(Component& component) {
    int status = 0;
    try {
        GUI(std::string("X"), std::string("X"), component);
    } catch (const std::exception& error) {
        std::cerr << START_FAILED << error.what() << std::endl;
        status = 1;
    } catch (...) {
        std::cerr << START_FAILED << "a failure that is not a standard exception" << std::endl;
        status = 1;
    }
    // Whichever comes first, this or the tray's quit, ends the process; the other never returns.
    if (component.end_process) component.end_process(status);
    std::_Exit(status);
}

}  // namespace lumbrake
