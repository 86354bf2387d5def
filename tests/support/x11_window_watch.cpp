/*
 * Polls the X server from a thread of its own and keeps what it finds about the windows of one
 * title and process. The constructor starts the thread and waits for the first look; run() then
 * looks again after each X event or 20 ms until the destructor sets stopping_ and joins it. Each
 * look builds a fresh Seen without the lock, then takes mutex_ to compare it with allowed_, note a
 * breach and publish it. Callers read copies under the same mutex, and the X connection is used by
 * the thread alone.
 */
#include "tests/support/x11_window_watch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>

namespace lumbrake::testing {

namespace {

// Gives an empty list when the property is missing or of another type. A property that holds a
// single window, such as the active one, comes back as a list of one.
std::vector<Window> window_list(Display* display, Window root, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    if (XGetWindowProperty(display, root, property, 0, 4096, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (type == XA_WINDOW && format == 32) {
            // Xlib hands out 32-bit items as an array of longs, even where a long has 64 bits, so
            // reading them as 32-bit integers would be wrong there.
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            windows.assign(ids, ids + count);
        }
        XFree(data);
    }
    return windows;
}

long window_pid(Display* display, Window window) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Stays -1 when the window does not carry the property, which matches no real process.
    long pid = -1;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        if (count == 1 && format == 32) pid = static_cast<long>(*reinterpret_cast<const unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

bool is_watched(Display* display, Window window, const std::string& title, long pid) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
    // Compared before XFree(), since `name` points into memory that Xlib allocated.
    const bool same = title == name;
    XFree(name);
    // The title is checked first, which spares the second request for windows with another title.
    return same && window_pid(display, window) == pid;
}

// The windows with the title and the process among the root's children and their children (a window
// manager's frame holds the client window one level down).
std::vector<Window> titled_windows(Display* display, Window root, const std::string& title, long pid) {
    std::vector<Window> found;
    Window root_back = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, root, &root_back, &parent, &children, &count) == 0) return found;
    for (unsigned int i = 0; i < count; ++i) {
        // Without a window manager's frame the window is a direct child of the root, so this level
        // is checked too.
        if (is_watched(display, children[i], title, pid)) found.push_back(children[i]);
        Window* inner = nullptr;
        unsigned int inner_count = 0;
        if (XQueryTree(display, children[i], &root_back, &parent, &inner, &inner_count) != 0) {
            for (unsigned int k = 0; k < inner_count; ++k) {
                if (is_watched(display, inner[k], title, pid)) found.push_back(inner[k]);
            }
            if (inner != nullptr) XFree(inner);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Xlib's default handler ends the process on a protocol error, and a window destroyed between
// being listed and being read causes one. With this handler the failed call just returns and its
// result is checked.
int ignore_errors(Display*, XErrorEvent*) { return 0; }  // windows come and go while they are read

}  // namespace

X11WindowWatch::X11WindowWatch(std::string title, int pid) : title_(std::move(title)), pid_(pid != 0 ? pid : getpid()) {
    std::mutex started_mutex;
    std::condition_variable started;
    bool ready = false;
    // Started in the body, when the other members are already initialised, because run() uses them
    // at once.
    thread_ = std::thread([&] {
        {
            std::lock_guard lock(started_mutex);
            ready = true;
        }
        started.notify_all();
        run();
    });
    std::unique_lock lock(started_mutex);
    started.wait(lock, [&] { return ready; });
    // The first look is taken before the constructor returns.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Ends when the first look is done (watching_), when there is no display (stopping_), or after
    // five seconds.
    while (!watching_ && !stopping_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

X11WindowWatch::~X11WindowWatch() {
    stopping_ = true;
    // The thread uses the members, so it must have ended before they are destroyed; its poll()
    // wakes within about 20 ms to see the flag.
    if (thread_.joinable()) thread_.join();
}

bool X11WindowWatch::has_window_manager() const { return window_manager_; }

void X11WindowWatch::allow_showing(bool allowed) {
    std::lock_guard lock(mutex_);
    // A look reads this at its end, under the same lock, so a look already under way is judged by
    // the new value.
    allowed_ = allowed;
}

std::vector<std::string> X11WindowWatch::breaches() const {
    std::lock_guard lock(mutex_);
    return breaches_;
}

X11WindowWatch::Seen X11WindowWatch::seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

void X11WindowWatch::run() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        // Releases the constructor from its wait; watching_ stays false, which is how callers
        // learn that there is no display.
        stopping_ = true;
        return;
    }
    // The handler applies to the whole process, not just to this connection.
    XSetErrorHandler(ignore_errors);
    const Window root = DefaultRootWindow(display);
    const Atom client_list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    const Atom active_window = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    const Atom wm_check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    // The first mask reports changes to the root's children, the second changes to the root's own
    // properties, where the window manager keeps its lists.
    XSelectInput(display, root, SubstructureNotifyMask | PropertyChangeMask);
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    const int screen_height = DisplayHeight(display, DefaultScreen(display));
    const auto started = std::chrono::steady_clock::now();

    auto look = [&] {
        Seen now;
        const auto listed = window_list(display, root, client_list);
        const auto active = window_list(display, root, active_window);
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        for (const Window window : titled_windows(display, root, title_, pid_)) {
            // Counted before the attributes are read, so a window that vanishes in between still
            // counts in this look.
            ++now.windows;
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, window, &attributes) == 0) continue;
            int x = 0, y = 0;
            Window child = 0;
            // The position in the attributes is relative to the parent, which may be a frame, so
            // the window's own origin is translated to the root's coordinates.
            XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child);
            const bool viewable = attributes.map_state == IsViewable;
            // An 800 pixel wide window at x = -800 ends just outside the screen (-800 + 800 is not
            // above 0); at x = -799 one column overlaps.
            const bool overlaps = x < screen_width && y < screen_height && x + attributes.width > 0 &&
                                  y + attributes.height > 0;
            now.on_screen = now.on_screen || (viewable && overlaps);
            now.listed = now.listed || std::find(listed.begin(), listed.end(), window) != listed.end();
            now.focused = now.focused || focus == window ||
                          std::find(active.begin(), active.end(), window) != active.end();
            now.geometry += (now.geometry.empty() ? "" : ", ") + std::to_string(attributes.width) + "x" +
                            std::to_string(attributes.height) + "+" + std::to_string(x) + "+" +
                            std::to_string(y) + (viewable ? " viewable" : " unmapped");
        }
        window_manager_ = !window_list(display, root, wm_check).empty();
        const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Taken only now, so that readers do not wait while the X server is being asked.
        std::lock_guard lock(mutex_);
        if (!allowed_ && (now.on_screen || now.listed || now.focused)) {
            // Keeps two decimals: "1.234567" has its point at 1, so the first 4 characters,
            // "1.23", remain.
            std::string what = std::to_string(at).substr(0, std::to_string(at).find('.') + 3) + " s:";
            if (now.on_screen) what += " on screen";
            if (now.listed) what += " in the client list";
            if (now.focused) what += " focused";
            what += " (" + now.geometry + ")";
            // Compared from the colon on, which leaves the time out: a state that lasts over many
            // looks gives one line, while a changed position or reason gives a new one.
            if (breaches_.empty() || breaches_.back().substr(breaches_.back().find(':')) != what.substr(what.find(':'))) {
                breaches_.push_back(what);
            }
        }
        seen_ = now;
    };

    look();
    // Set after the first look, so seen() already has a real answer when the constructor returns.
    watching_ = true;
    const int fd = ConnectionNumber(display);
    while (!stopping_) {
        // The events serve only to wake the loop; their content is dropped, because look() asks
        // for the whole state again.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        look();
        pollfd wait{fd, POLLIN, 0};
        // Replies read during look() may have brought events into Xlib's queue, where poll()
        // cannot see them; the timeout bounds how long they wait.
        poll(&wait, 1, 20);
    }
    XCloseDisplay(display);
}

}  // namespace lumbrake::testing
