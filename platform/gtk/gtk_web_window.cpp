#include "platform/gtk/gtk_web_window.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

#include "platform/bounded_json.h"
#include "platform/linux/gerror.h"
#include "platform/gtk/script_bridge.h"
#include "platform/gtk/window_parking.h"
#include "platform/gtk/window_placement.h"

namespace lumbrake::platform::gtk {

namespace {

constexpr const char* GONE_MESSAGE = "the window is gone";
constexpr const char* NOT_ANSWERING_MESSAGE = "the page is not answering";
constexpr const char* PROCESS_ENDED_MESSAGE = "the page's process ended";
// What the watch sends to see whether a page answers: as little work for the page as a script can be.
constexpr const char* PROBE_SCRIPT = "0";
// The script world of the program's own requests in a page.
constexpr const char* PROGRAM_WORLD = "lumbrake";

struct ScriptRun {
    std::shared_ptr<Pending<std::optional<nlohmann::json>>> pending;
    bool async_body = false;
    std::weak_ptr<WindowCore> core;
    PageAnswerWatch::Ticket ticket;
};

// A script sent with `ticket` has completed: the page answered (the watch drops the answers of a
// page that has since gone).
void tell_answered(const std::weak_ptr<WindowCore>& weak, PageAnswerWatch::Ticket ticket) {
    const auto core = weak.lock();
    if (core && core->lifetime.alive()) core->answer_watch->answered(ticket);
}

void on_script_finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ScriptRun> run(static_cast<ScriptRun*>(data));
    tell_answered(run->core, run->ticket);
    GError* error = nullptr;
    JSCValue* value =
        run->async_body
            ? webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)
            : webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr && g_error_matches(error, WEBKIT_JAVASCRIPT_ERROR, WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT)) {
        // The script ran, but its value (a promise, a function, a node) has no JSON form.
        g_clear_error(&error);
        run->pending->succeed(std::nullopt);
        return;
    }
    if (value == nullptr) {
        run->pending->fail(error != nullptr ? take_gerror(error) : "the script could not be run");
        return;
    }
    std::optional<nlohmann::json> outcome;
    if (!jsc_value_is_undefined(value) && !jsc_value_is_null(value)) {
        gchar* text = jsc_value_to_json(value, 0);
        if (text != nullptr) {
            // A page's value nested far too deeply counts as a value without a JSON form.
            try {
                outcome = parse_bounded_json<nlohmann::json>(text);
            } catch (const std::exception&) {
                outcome.reset();
            }
            g_free(text);
        }
        jsc_context_clear_exception(jsc_value_get_context(value));
    }
    g_object_unref(value);
    run->pending->succeed(std::move(outcome));
}

struct ProbeRun {
    std::weak_ptr<WindowCore> core;
    PageAnswerWatch::Ticket ticket;
};

void on_probe_finished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<ProbeRun> probe(static_cast<ProbeRun*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // Only that it completed matters: an error (the page's process ended, the window went) comes from
    // a page the watch no longer watches, and tells it nothing.
    if (value != nullptr) g_object_unref(value);
    g_clear_error(&error);
    tell_answered(probe->core, probe->ticket);
}

void send_probe(WindowCore& core, std::weak_ptr<WindowCore> weak, PageAnswerWatch::Ticket ticket) {
    webkit_web_view_evaluate_javascript(core.view, PROBE_SCRIPT, -1, nullptr, nullptr, core.cancellable,
                                        on_probe_finished, new ProbeRun{std::move(weak), ticket});
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    if (!core->closing_handler) return FALSE;
    bool close = true;
    try {
        close = core->closing_handler();
    } catch (...) {
        close = false;  // a failing handler keeps the window rather than losing it
    }
    return close ? FALSE : TRUE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    if (!core->lifetime.end()) return;
    if (core->cancellable != nullptr) g_cancellable_cancel(core->cancellable);
    core->answer_watch->stop();
    core->fail_running_scripts(GONE_MESSAGE);
    core->parking.reset();  // with its host window, and the page when it is parked
    core->view = nullptr;
    core->window = nullptr;
    if (core->on_destroyed) core->on_destroyed();
}

// The page's process has ended; `end` says why, and is empty for an end the program asked for
// without wanting to hear of it (a page in a new process, an ended page).
void conclude_page_process(WindowCore& core, std::optional<PageEnd> end) {
    ++core.page_load;  // the page is gone: answers to its calls have nobody to settle
    core.answer_watch->stop();
    core.fail_running_scripts(PROCESS_ENDED_MESSAGE);
    if (!core.lifetime.alive() || !end) return;
    // A page of the program's own is loaded again at once; the engine starts a new process for it.
    if (!core.own_html.empty()) {
        webkit_web_view_load_html(core.view, core.own_html.c_str(), core.bridge ? ScriptBridge::page_uri : nullptr);
    }
    if (!core.process_ended_handler) return;
    const auto handler = core.process_ended_handler;
    try {
        handler(*end);
    } catch (const std::exception& error) {
        // The handler owns its failures; one that still escapes must not unwind into GTK.
        std::cerr << "Exception in the process-ended handler: " << error.what() << std::endl;
    } catch (...) {
        std::cerr << "Exception in the process-ended handler" << std::endl;
    }
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    if (std::exchange(core->ending_hung_page, false)) {
        conclude_page_process(*core, PageEnd::hung);
    } else if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
        conclude_page_process(*core, std::nullopt);  // the window itself ended it, and says why elsewhere
    } else {
        conclude_page_process(*core, PageEnd::crashed);
    }
}

// The page has not answered for UNANSWERED_PAGE_LIMIT: its process is ended as after a crash.
void end_hung_page(WindowCore& core) {
    if (!core.lifetime.alive()) return;
    core.ending_hung_page = true;
    webkit_web_view_terminate_web_process(core.view);
    // The engine reports the end while it ends the process; it reports nothing when it had no
    // process to end, and the page is then gone all the same.
    if (std::exchange(core.ending_hung_page, false)) conclude_page_process(core, PageEnd::hung);
}

void on_responsiveness_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    if (!core->lifetime.alive()) return;
    core->answer_watch->engine_responsive(webkit_web_view_get_is_web_process_responsive(view) != FALSE);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    // A window with a bridge keeps its own page: nothing may navigate it elsewhere or open windows.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (uri == nullptr || std::string(uri) != ScriptBridge::page_uri) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* core = static_cast<WindowCore*>(data);
    if (event == WEBKIT_LOAD_COMMITTED) {
        ++core->page_load;  // a new page replaces the old one
        if (core->lifetime.alive() && !core->page_ended) core->answer_watch->watch();
    }
    if (event != WEBKIT_LOAD_FINISHED || !core->on_page_loaded) return;
    auto loaded = std::move(core->on_page_loaded);
    core->on_page_loaded = nullptr;
    loaded();
}

void free_core_reference(gpointer data) { delete static_cast<std::shared_ptr<WindowCore>*>(data); }

}  // namespace

WindowCore::WindowCore() = default;

WindowCore::~WindowCore() {
    if (cancellable != nullptr) g_object_unref(cancellable);
}

void WindowCore::fail_running_scripts(const std::string& message) {
    auto running = std::move(running_scripts);
    running_scripts.clear();
    for (auto& script : running) {
        if (auto outcome = script.outcome.lock()) outcome->fail(message);
    }
}

void WindowCore::fail_scripts_owing_answers(const std::string& message) {
    std::vector<std::shared_ptr<Outcome>> owing;
    for (auto& script : running_scripts) {
        if (!script.owes_answer) continue;
        if (auto outcome = script.outcome.lock()) owing.push_back(std::move(outcome));
    }
    // Failed once the list is no longer walked: a caller woken on this thread may run scripts.
    for (auto& outcome : owing) outcome->fail(message);
}

GtkWebWindow::GtkWebWindow(std::shared_ptr<LoopDispatcher> dispatcher, std::shared_ptr<WindowCore> core)
    : dispatcher_(std::move(dispatcher)), core_(std::move(core)) {}

void GtkWebWindow::on_window(const std::function<void(WindowCore&)>& fn) {
    if (!core_->lifetime.alive()) throw WindowError(GONE_MESSAGE);
    auto core = core_;
    dispatcher_->invoke([core, fn] {
        if (!core->lifetime.alive()) throw WindowError(GONE_MESSAGE);
        fn(*core);
    });
}

void GtkWebWindow::show() {
    on_window([](WindowCore& core) {
        if (core.parking) {
            core.parking->show();
        } else {
            present_window(GTK_WINDOW(core.window));
        }
    });
}

void GtkWebWindow::hide() {
    on_window([](WindowCore& core) {
        if (core.parking) {
            core.parking->hide();
        } else {
            gtk_widget_hide(core.window);
        }
    });
}

void GtkWebWindow::move(int x, int y) {
    on_window([x, y](WindowCore& core) {
        if (core.parking) {
            core.parking->move(x, y);
        } else {
            gtk_window_move(GTK_WINDOW(core.window), x, y);
        }
    });
}

void GtkWebWindow::destroy() {
    on_window([](WindowCore& core) { gtk_widget_destroy(core.window); });
}

void GtkWebWindow::load_url(const std::string& url) {
    on_window([url](WindowCore& core) {
        core.held_url.clear();
        webkit_web_view_load_uri(core.view, url.c_str());
    });
}

void GtkWebWindow::load_url_in_new_process(const std::string& url) {
    on_window([url](WindowCore& core) {
        core.held_url.clear();
        if (webkit_web_view_get_uri(core.view) != nullptr) webkit_web_view_terminate_web_process(core.view);
        webkit_web_view_load_uri(core.view, url.c_str());
    });
}

void GtkWebWindow::end_page() {
    on_window([](WindowCore& core) {
        if (core.own_html.empty()) throw WindowError("only a window made from HTML text can end its page");
        if (core.page_ended) return;
        core.page_ended = true;
        ++core.page_load;  // answers to the ended page's calls have nobody to settle
        core.answer_watch->stop();
        core.fail_running_scripts("the page has been ended");
        // Ending the process, rather than loading an empty page, is what frees it: a blank page keeps
        // its process and what the engine cached in it.
        webkit_web_view_terminate_web_process(core.view);
    });
}

void GtkWebWindow::restore_page() {
    on_window([](WindowCore& core) {
        if (core.own_html.empty()) throw WindowError("only a window made from HTML text has a page of its own");
        core.page_ended = false;
        webkit_web_view_load_html(core.view, core.own_html.c_str(), core.bridge ? ScriptBridge::page_uri : nullptr);
    });
}

void load_held_url(WindowCore& core) {
    if (!core.lifetime.alive() || core.held_url.empty()) return;
    const std::string url = std::move(core.held_url);
    core.held_url.clear();
    webkit_web_view_load_uri(core.view, url.c_str());
}

std::optional<nlohmann::json> GtkWebWindow::run_script(const std::string& script) {
    return await_script(script, false);
}

std::optional<nlohmann::json> GtkWebWindow::run_async_script(const std::string& body) {
    return await_script(body, true);
}

std::optional<nlohmann::json> GtkWebWindow::run_isolated_async_script(const std::string& body) {
    return await_script(body, true, PROGRAM_WORLD);
}

std::optional<nlohmann::json> GtkWebWindow::await_script(const std::string& script, bool async_body,
                                                         const char* world) {
    if (!core_->lifetime.alive()) throw WindowError(GONE_MESSAGE);
    auto core = core_;
    using Result = std::optional<nlohmann::json>;
    return dispatcher_->await<Result>(
        [core, script, async_body, world](const std::shared_ptr<Pending<Result>>& pending) {
            if (!core->lifetime.alive()) {
                pending->fail(GONE_MESSAGE);
                return;
            }
            if (core->page_ended) {
                pending->fail("the page has been ended");
                return;
            }
            if (!core->answer_watch->answering()) {
                pending->fail(NOT_ANSWERING_MESSAGE);
                return;
            }
            auto& running = core->running_scripts;
            running.erase(std::remove_if(running.begin(), running.end(),
                                         [](const WindowCore::RunningScript& earlier) {
                                             auto outcome = earlier.outcome.lock();
                                             return !outcome || outcome->settled();
                                         }),
                          running.end());
            // An async body may wait for the network as long as it likes: only a plain script owes
            // the page's answer.
            running.push_back({pending, !async_body});
            auto* run = new ScriptRun{pending, async_body, core,
                                      async_body ? core->answer_watch->expect_nothing()
                                                 : core->answer_watch->expect_answer()};
            if (async_body) {
                webkit_web_view_call_async_javascript_function(core->view, script.c_str(),
                                                               static_cast<gssize>(script.size()), nullptr,
                                                               world, nullptr, core->cancellable,
                                                               on_script_finished, run);
            } else {
                webkit_web_view_evaluate_javascript(core->view, script.c_str(),
                                                    static_cast<gssize>(script.size()), world, nullptr,
                                                    core->cancellable, on_script_finished, run);
            }
        },
        script_limit);
}

void GtkWebWindow::post_script(const std::string& script) {
    if (!core_->lifetime.alive()) return;
    // Always through the loop's queue, also on the loop thread, so that the order of handing over is
    // the order of running.
    dispatcher_->post_detached([core = core_, script] {
        // A page that does not answer would only queue it behind what it is stuck on.
        if (!core->lifetime.alive() || core->page_ended || !core->answer_watch->answering()) return;
        webkit_web_view_evaluate_javascript(core->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, core->cancellable, nullptr, nullptr);
    });
}

void GtkWebWindow::request_close() {
    on_window([](WindowCore& core) { gtk_window_close(GTK_WINDOW(core.window)); });
}

void GtkWebWindow::set_closing_handler(std::function<bool()> handler) {
    on_window([handler = std::move(handler)](WindowCore& core) { core.closing_handler = handler; });
}

void GtkWebWindow::set_process_ended_handler(std::function<void(PageEnd)> handler) {
    on_window([handler = std::move(handler)](WindowCore& core) { core.process_ended_handler = handler; });
}

std::shared_ptr<WindowCore> build_window(const WindowOptions& options, WebKitWebContext* context,
                                         const std::shared_ptr<LoopDispatcher>& dispatcher, bool hold_url) {
    auto core = std::make_shared<WindowCore>();
    core->cancellable = g_cancellable_new();
    // The watch lives in the core and calls these only while it does; a probe's answer may come later.
    WindowCore* const watched = core.get();
    const std::weak_ptr<WindowCore> weak_core = core;
    core->answer_watch = std::make_unique<PageAnswerWatch>(PageAnswerWatch::Hooks{
        [watched, weak_core](PageAnswerWatch::Ticket ticket) { send_probe(*watched, weak_core, ticket); },
        [watched] { watched->fail_scripts_owing_answers(NOT_ANSWERING_MESSAGE); },
        [watched] { end_hung_page(*watched); },
    });

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    const bool with_bridge = options.bridge != nullptr && options.html.has_value();
    if (with_bridge) {
        core->bridge = std::make_unique<ScriptBridge>(content, options.bridge, dispatcher, *core);
    }
    if (options.start_script.has_value()) {
        WebKitUserScript* script =
            webkit_user_script_new(options.start_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
    }
    // A muted window lets its pages start their media with sound, as a site's player expects: the
    // engine would otherwise pause such media once its sound begins, and nothing of it is heard anyway.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
        "autoplay", options.muted ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                              "user-content-manager", content, "website-policies", policies,
                                              nullptr));
    g_object_unref(policies);
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    if (options.muted) webkit_web_view_set_is_muted(view, TRUE);
    if (options.html.has_value() || options.parks_when_hidden) {
        // The program's own pages are small and mostly still, and a parked window is drawn 160 pixels
        // wide. Drawn on the CPU, a change repaints only the pixels that changed; composited with GL,
        // every change (every frame of a playing video) recomposites the whole window, and without a
        // GPU the GL itself runs on the CPU, at several times the cost.
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    if (options.resizable.has_value() && !*options.resizable) {
        // A window that cannot be resized takes its content's requested size.
        gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
        gtk_widget_set_size_request(GTK_WIDGET(view), options.width, options.height);
    }
    if (options.background_color.has_value()) {
        GdkRGBA colour;
        if (gdk_rgba_parse(&colour, options.background_color->c_str())) {
            webkit_web_view_set_background_color(view, &colour);
        }
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    core->window = window;
    core->view = view;
    g_object_set_data_full(G_OBJECT(window), "lumbrake-window-core", new std::shared_ptr<WindowCore>(core),
                           free_core_reference);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete_event), core.get());
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), core.get());
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), core.get());
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), core.get());
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness_changed), core.get());
    if (with_bridge) g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);

    if (options.html.has_value()) {
        core->own_html = *options.html;
        webkit_web_view_load_html(view, options.html->c_str(), with_bridge ? ScriptBridge::page_uri : nullptr);
    } else if (options.url.has_value() && hold_url) {
        core->held_url = *options.url;
    } else if (options.url.has_value()) {
        webkit_web_view_load_uri(view, options.url->c_str());
    }
    if (options.parks_when_hidden) {
        core->parking = std::make_unique<WindowParking>(window, view, options.width, options.height);
        if (options.hidden) core->parking->hide();
    }
    if (!options.hidden) gtk_widget_show(window);
    return core;
}

}  // namespace lumbrake::platform::gtk
