#include "platform/gtk/script_bridge.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/bridge_message.h"
#include "platform/gtk/gtk_web_window.h"

namespace lumbrake::platform::gtk {

namespace {

// Writes `text` as a JavaScript string literal of ASCII characters only, so that no character of it
// can end the literal or the line.
std::string js_string_literal(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

// A failure message as the JSON text that settles a call.
std::string message_json(const std::string& message) {
    return nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string settle_script(long long id, bool ok, const std::string& json_text) {
    return "window.__lumbrakeSettle && window.__lumbrakeSettle(" + std::to_string(id) + ", " +
           (ok ? "true" : "false") + ", " + js_string_literal(json_text) + ");";
}

namespace {

// Settles call `id` of page load `page_load` in the window's page from the loop thread, unless the
// window is gone by then or holds another page: call numbers start again at 1 in each page load, so
// an answer to an earlier page must not settle a call of the page that replaced it.
// `core` is reached only through `window_alive`, which ends (on the loop thread) before it goes.
void post_settle(LoopDispatcher& dispatcher, const LifetimeToken& window_alive, WindowCore* core,
                 std::uint64_t page_load, long long id, bool ok, const std::string& json_text) {
    dispatcher.post_detached([window_alive, core, page_load, script = settle_script(id, ok, json_text)] {
        window_alive.run([&] {
            if (core->page_load != page_load) return;
            webkit_web_view_evaluate_javascript(core->view, script.c_str(), static_cast<gssize>(script.size()),
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
        });
    });
}

}  // namespace

BridgePool& ScriptBridge::pool() {
    // Lives as long as the process: bridge calls may still be finishing when the loop ends.
    static BridgePool* shared = new BridgePool(4);
    return *shared;
}

ScriptBridge::ScriptBridge(WebKitUserContentManager* content, BridgeObject* object,
                           std::shared_ptr<LoopDispatcher> dispatcher, WindowCore& core)
    : content_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content))),
      object_(object),
      dispatcher_(std::move(dispatcher)),
      core_(core) {
    WebKitUserScript* script = webkit_user_script_new(
        BRIDGE_CLIENT_SCRIPT.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    const std::string signal = std::string("script-message-received::") + handler_name;
    handler_id_ = g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler(content_, handler_name);
}

ScriptBridge::~ScriptBridge() {
    g_signal_handler_disconnect(content_, handler_id_);
    webkit_user_content_manager_unregister_script_message_handler(content_, handler_name);
    g_object_unref(content_);
}

void ScriptBridge::on_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
    JSCValue* value = webkit_javascript_result_get_js_value(message);
    if (!jsc_value_is_string(value)) return;  // not from our page script
    gchar* text = jsc_value_to_string(value);
    std::string copy(text != nullptr ? text : "");
    g_free(text);
    static_cast<ScriptBridge*>(self)->receive(copy);
}

void ScriptBridge::receive(const std::string& text) {
    if (!core_.lifetime.alive()) return;
    // Only the page this window was made with may reach the bridge.
    const gchar* uri = webkit_web_view_get_uri(core_.view);
    if (uri == nullptr || std::string(uri) != page_uri) return;

    const std::uint64_t page_load = core_.page_load;
    const LifetimeToken window_alive = core_.lifetime.token();
    WindowCore* core = &core_;
    auto message = read_bridge_message(text);
    if (!message) return;  // without an id there is no promise to settle
    if (!message->refusal.empty()) {
        post_settle(*dispatcher_, window_alive, core, page_load, message->id, false,
                    message_json(message->refusal));
        return;
    }
    const bool in_order = object_->runs_in_order(message->operation);

    auto dispatcher = dispatcher_;
    BridgeObject* object = object_;
    auto call = [message = std::move(*message), page_load, window_alive, core, dispatcher, object] {
        bool ok = false;
        std::string reply;
        try {
            if (!window_alive.alive()) return;  // the window went; nobody waits for the answer
            reply = object->call_operation(message.operation, message.arguments)
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            ok = true;
        } catch (const std::exception& error) {
            reply = message_json(error.what());
        } catch (...) {
            reply = "\"the operation failed\"";
        }
        post_settle(*dispatcher, window_alive, core, page_load, message.id, ok, reply);
    };
    if (in_order) {
        in_order_.submit(std::move(call));
    } else {
        pool().submit(std::move(call));
    }
}

}  // namespace lumbrake::platform::gtk
