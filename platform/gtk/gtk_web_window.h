#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/loop_dispatcher.h"
#include "platform/gtk/page_answer_watch.h"
#include "platform/lifetime_guard.h"
#include "platform/toolkit.h"

namespace lumbrake::platform::gtk {

class ScriptBridge;
class WindowParking;

// The part of a window that lives on the loop thread. Its GTK pointers are used only there, and
// only while `lifetime` is alive; it ends when GTK destroys the window (the core is made, on the loop
// thread, together with its window).
struct WindowCore {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GCancellable* cancellable = nullptr;
    LifetimeGuard lifetime;
    std::function<bool()> closing_handler;  // loop thread only
    std::function<void(PageEnd)> process_ended_handler;  // loop thread only
    std::string own_html;                   // the HTML text the window was made from, for a reload
    bool page_ended = false;                // end_page() has ended the page: no script reaches it
    std::unique_ptr<ScriptBridge> bridge;
    // Counts the pages the view has had (a load committed, or the page's process ended): a bridge
    // answer goes only to the page load whose call it answers. Loop thread only.
    std::uint64_t page_load = 0;
    std::unique_ptr<WindowParking> parking; // windows that park while the user does not see them
    std::function<void()> on_destroyed;     // tells the toolkit one window fewer is left
    std::function<void()> on_page_loaded;   // called once, when the first page has loaded
    // A hidden window's first address, held back while a shown page is still loading; cleared when
    // it is loaded or replaced by a later load_url.
    std::string held_url;
    // Script runs that wait for WebKit's answer; failed when the window goes or the page's process
    // ends, and those owing an answer (not an async body's) also when the page stops answering.
    struct RunningScript {
        std::weak_ptr<Outcome> outcome;
        bool owes_answer = false;
    };
    std::vector<RunningScript> running_scripts;
    // Whether the page answers; while it does not, no script reaches it.
    std::unique_ptr<PageAnswerWatch> answer_watch;
    // The window is ending the process of a page that stopped answering: the engine's report of the
    // end, which calls it an end asked for by the program, is that of a hung page.
    bool ending_hung_page = false;

    WindowCore();
    ~WindowCore();
    void fail_running_scripts(const std::string& message);
    void fail_scripts_owing_answers(const std::string& message);
};

// The handle that the component holds. It outlives its window: once the window is gone every
// operation raises WindowError.
class GtkWebWindow final : public WebWindow {
public:
    GtkWebWindow(std::shared_ptr<LoopDispatcher> dispatcher, std::shared_ptr<WindowCore> core);

    void show() override;
    void hide() override;
    void move(int x, int y) override;
    void destroy() override;
    void load_url(const std::string& url) override;
    void load_url_in_new_process(const std::string& url) override;
    void end_page() override;
    void restore_page() override;
    std::optional<nlohmann::json> run_script(const std::string& script) override;
    std::optional<nlohmann::json> run_async_script(const std::string& body) override;
    std::optional<nlohmann::json> run_isolated_async_script(const std::string& body) override;
    void post_script(const std::string& script) override;
    void set_closing_handler(std::function<bool()> handler) override;
    void set_process_ended_handler(std::function<void(PageEnd)> handler) override;

    // Asks to close the window exactly as its close button does (the closing handler decides).
    void request_close();

    // How long a script may take before the call gives up. A page that stops answering fails its
    // scripts sooner (see PageAnswerWatch); this ends the wait in any case.
    static constexpr std::chrono::milliseconds script_limit{60000};

private:
    // Runs `fn` on the loop thread with the live core; raises WindowError when the window is gone.
    void on_window(const std::function<void(WindowCore&)>& fn);
    // Runs a script (or, with `async_body`, an async function's body) on the loop thread, in the
    // page's main world or, with `world`, in the script world of that name, and waits for its value.
    std::optional<nlohmann::json> await_script(const std::string& script, bool async_body,
                                               const char* world = nullptr);

    std::shared_ptr<LoopDispatcher> dispatcher_;
    std::shared_ptr<WindowCore> core_;
};

// Makes the GTK window and web view for `options` on the loop thread. With `hold_url` the window's
// address is kept in `held_url` instead of being loaded (see load_held_url).
std::shared_ptr<WindowCore> build_window(const WindowOptions& options, WebKitWebContext* context,
                                         const std::shared_ptr<LoopDispatcher>& dispatcher, bool hold_url);

// Loads the address held back by build_window, if the window is still there and nothing else has
// been loaded in it meanwhile.
void load_held_url(WindowCore& core);

}  // namespace lumbrake::platform::gtk
