#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumbrake::testing {

// Watches, on an X connection of its own ($DISPLAY), the windows with one title that belong to one
// process (their _NET_WM_PID; tests that run side by side share a display): where the X server
// has them, whether the window manager lists them (_NET_CLIENT_LIST) and whether they hold the focus.
// It wakes on every map, unmap, move, resize and reparent of a top-level window and on every change of
// the window manager's lists, and looks again every 20 ms besides, so that a window that shows for a
// moment is seen.
//
// While showing is not allowed, every moment at which such a window was viewable and overlapped the
// screen, was in the client list or held the focus is noted as a breach.
class X11WindowWatch {
public:
    // `pid`: the process whose windows count; this one when 0.
    explicit X11WindowWatch(std::string title, int pid = 0);
    ~X11WindowWatch();
    X11WindowWatch(const X11WindowWatch&) = delete;
    X11WindowWatch& operator=(const X11WindowWatch&) = delete;

    // False when there is no X display to watch.
    bool watching() const { return watching_; }
    // Whether a window manager runs (it names its check window on the root window).
    bool has_window_manager() const;

    // Turns the watch for breaches off (the user is meant to see the window) or on again.
    void allow_showing(bool allowed);
    // What was seen while showing was not allowed, one line a breach (empty when none).
    std::vector<std::string> breaches() const;

    // The current state of the titled windows.
    struct Seen {
        bool on_screen = false;  // viewable and overlapping the screen
        bool listed = false;     // in the window manager's client list
        bool focused = false;    // holds the input focus or is the active window
        int windows = 0;         // windows with the title
        std::string geometry;    // of each, for messages
    };
    Seen seen() const;
    // Polls seen() until `condition` holds; false after `timeout`.
    template <typename Condition>
    bool wait_for(Condition condition, std::chrono::milliseconds timeout) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        do {
            if (condition(seen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

private:
    void run();

    std::string title_;
    long pid_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> watching_{false};
    std::atomic<bool> window_manager_{false};
    mutable std::mutex mutex_;
    bool allowed_ = true;
    Seen seen_;
    std::vector<std::string> breaches_;
    std::thread thread_;
};

}  // namespace lumbrake::testing
