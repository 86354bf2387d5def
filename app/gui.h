#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "model/bridge/api.h"
#include "model/bridge/page/html_content.h"
#include "platform/bridge_object.h"
#include "platform/session_instance.h"
#include "platform/toolkit.h"
#include "platform/tray.h"

namespace lumbrake {

// The launcher's hooks: a queue takes one empty item, an event is set.
class LauncherQueue {
public:
    virtual ~LauncherQueue() = default;
    virtual void put_empty() = 0;
};
class LauncherEvent {
public:
    virtual ~LauncherEvent() = default;
    virtual void set() = 0;
};

// In standalone mode both hooks are the placeholder text "X".
using LauncherQueues = std::variant<std::string, std::map<std::string, std::shared_ptr<LauncherQueue>>>;
using LauncherEvents = std::variant<std::string, std::map<std::string, std::shared_ptr<LauncherEvent>>>;

// Everything the entry operation is given: the command line, the toolkit, the tray, the bridge's
// context, and the process-level operations, so that tests can stand in for each.
struct Component {
    std::vector<std::string> arguments;         // the whole command line, the program path first
    platform::Toolkit* toolkit = nullptr;
    platform::TrayFactory* tray_factory = nullptr;
    ApiContext api;
    std::function<void()> set_app_id;           // only where the desktop has one; may be empty
    // Runs `body` in the background, off the caller's thread (the program's executor); bodies may
    // last as long as the program (the tray's loop, the worker's main loop).
    std::function<void(std::function<void()>)> start_background_thread;
    std::function<void(int)> end_process;       // ends the process at once with the status
    // The session's instance this process holds; later starts ask it to present the panel or to
    // quit. None where nothing can ask.
    std::shared_ptr<platform::SessionInstance> instance;

    // Filled in by GUI: the objects that live until the process ends.
    std::shared_ptr<Api> api_object;
    std::shared_ptr<platform::BridgeObject> bridge_object;
    std::shared_ptr<platform::WebWindow> ui_window;
    std::shared_ptr<platform::WebWindow> worker_window;
};

// The program's entry operation. Wires together the parts in `component` (app/compose chooses the
// real ones) through the platform's interfaces only, so that it runs with any toolkit: sets up the
// panel, the worker window, the handlers that connect them with the worker, the notifications and
// later starts, the tray's and the worker's threads; runs the event loop until no window is left,
// then tells the launcher (unless standalone).
void GUI(const LauncherQueues& Queue_All_variable, const LauncherEvents& Event_All_variable,
         Component& component);

// Standalone mode: runs GUI with the placeholder hooks, then ends the process at once through
// `end_process`, with status 0 once the event loop has ended (1 when start-up failed, after a line on
// standard error). Nothing is torn down: threads that nobody joins may still use the objects.
[[noreturn]] void run_standalone(Component& component);

// The start of the line on standard error when the program could not start.
inline const std::string START_FAILED = "Lumbrake could not start: ";

// How long the panel stays hidden before it ends its page (see RestingPanel).
inline constexpr double PANEL_REST_SECONDS = 60;

// The closing handler of the panel: hides it and cancels the close.
bool on_closing(platform::WebWindow& ui_window);

// True when some argument is exactly STARTUP_ARGUMENT ("--startup").
bool has_startup_argument(const std::vector<std::string>& arguments);

// The control panel's page, as GUI loads it.
using page::html_content;

}  // namespace lumbrake
