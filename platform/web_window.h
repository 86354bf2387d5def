#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace lumbrake::platform {

// Raised by a window operation that cannot be carried out: the window is gone, the event loop has
// ended, the page could not run the script, or the page did not answer in time.
class WindowError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Why the engine process behind a page ended.
enum class PageEnd {
    crashed,  // it crashed, was killed from outside or ran out of memory
    hung,     // its page stopped answering and the window ended it (see set_process_ended_handler)
};

// A page that has not answered for this long is ended: its engine process is killed, as after a crash.
inline constexpr std::chrono::seconds UNANSWERED_PAGE_LIMIT{30};

// A web-view window. Every operation may be called from any thread; the handle outlives the window,
// and once the window is gone every operation raises WindowError instead of touching it.
class WebWindow {
public:
    virtual ~WebWindow() = default;

    // Shows the window; a window shown to the user is raised, de-iconified and focused.
    virtual void show() = 0;
    virtual void hide() = 0;
    // Places the window's top-left corner at (x, y) on the screen, now or when it is next shown.
    virtual void move(int x, int y) = 0;
    virtual void destroy() = 0;
    virtual void load_url(const std::string& url) = 0;
    // Loads `url` in a new engine process and ends the one behind the current page: nothing that
    // process gathered over hours of pages (caches, media buffers, leaks) outlives the page. The
    // process-ended handler, there for crashes, does not hear of this end. Scripts run meanwhile
    // reach the new page once it is there.
    virtual void load_url_in_new_process(const std::string& url) = 0;

    // Ends the page of a window made from HTML text, and the engine process behind it, so that a
    // window nobody sees holds no page: the window stays, showing nothing. Until restore_page(),
    // scripts handed over are dropped and script runs raise WindowError. Nothing when already ended.
    virtual void end_page() = 0;
    // Loads the window's own HTML text again, in a new engine process, whether or not its page was
    // ended; the page then asks its host for its state as at its first load.
    virtual void restore_page() = 0;

    // Runs `script` in the page's main world and returns its value as JSON, or no value when the
    // script's value is undefined or null (or cannot be written as JSON).
    virtual std::optional<nlohmann::json> run_script(const std::string& script) = 0;

    // Runs `body` as the body of an async function in the page's main world (it may `await`) and
    // returns the value it resolves to, as run_script does. A rejection, or an exception thrown by the
    // body, raises WindowError with its message.
    virtual std::optional<nlohmann::json> run_async_script(const std::string& body) = 0;

    // As run_async_script, in a script world of the program's own (the page's document and origin,
    // its own globals): the page's scripts, and what they changed of their globals (a wrapped fetch,
    // say), neither see it nor are seen by it.
    virtual std::optional<nlohmann::json> run_isolated_async_script(const std::string& body) = 0;

    // Hands `script` to the page to run and returns at once, for a caller that needs no answer
    // (a notification). Scripts handed over this way run in the order they were handed over, from
    // whichever thread; one that cannot run (the window is gone, the page is not there) is dropped.
    virtual void post_script(const std::string& script) = 0;

    // Called when the user asks to close the window; a false result cancels the close.
    // Without a handler the window closes.
    virtual void set_closing_handler(std::function<bool()> handler) = 0;

    // Called when the engine process behind the page has ended: it crashed (a kill, too much memory),
    // or its page stopped answering and the window ended it. A page stops answering when the engine
    // says its process is unresponsive, or when a script run in it gets no answer; from then on
    // script runs raise WindowError at once (posted scripts are dropped) until it answers again, and
    // when it has not answered for UNANSWERED_PAGE_LIMIT the window kills its process. Either way the
    // page is gone, and a window made from a URL shows nothing until something is loaded; a window
    // made from HTML text has already started loading that text again. Called on the event loop's
    // thread, which the handler must not block: it hands any longer work to another thread.
    virtual void set_process_ended_handler(std::function<void(PageEnd)> handler) = 0;
};

}  // namespace lumbrake::platform
