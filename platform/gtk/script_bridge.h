#pragma once

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "platform/bridge_object.h"
#include "platform/gtk/bridge_pool.h"
#include "platform/gtk/loop_dispatcher.h"
#include "platform/gtk/serial_queue.h"

namespace lumbrake::platform::gtk {

struct WindowCore;

// Binds a bridge object to a page: the page's window.lumbrake.api.<op>(...) calls arrive here as
// script messages "<id>:<JSON of {op, args}>", run on the bridge pool, and each settles its promise
// in the page with the result written as JSON text, which the page parses (never runs). Calls of the
// operations that the object wants in order run one at a time in the order they arrived; a message
// whose JSON cannot be read (or nests too deeply) is rejected with a message.
class ScriptBridge {
public:
    // The address of a page loaded from HTML text; the only page that may reach the bridge.
    static constexpr const char* page_uri = "about:blank";
    static constexpr const char* handler_name = "lumbrake";

    ScriptBridge(WebKitUserContentManager* content, BridgeObject* object,
                 std::shared_ptr<LoopDispatcher> dispatcher, WindowCore& core);
    ~ScriptBridge();

    ScriptBridge(const ScriptBridge&) = delete;
    ScriptBridge& operator=(const ScriptBridge&) = delete;

    // The threads that carry out bridge calls; shared by every bridge of the process.
    static BridgePool& pool();

private:
    static void on_message(WebKitUserContentManager* content, WebKitJavascriptResult* message,
                           gpointer self);
    void receive(const std::string& text);

    WebKitUserContentManager* content_;
    gulong handler_id_ = 0;
    BridgeObject* object_;
    std::shared_ptr<LoopDispatcher> dispatcher_;
    WindowCore& core_;  // which owns this bridge
    SerialQueue in_order_{pool()};
};

// The page script that sets up window.lumbrake.api and the ready event.
extern const std::string BRIDGE_CLIENT_SCRIPT;

// The script that settles call `id` in the page with `json_text` (a value, or a failure message).
std::string settle_script(long long id, bool ok, const std::string& json_text);

}  // namespace lumbrake::platform::gtk
