#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model/worker/guarded.h"
#include "model/worker/page/page_watch.h"
#include "model/worker/page/reload_backoff.h"
#include "model/worker/worker_context.h"
#include "platform/web_window.h"

namespace lumbrake {

// The in-page script (auto_claim.js): its value is {drop, points}, or null after an error in the page.
namespace worker {
extern const std::string AUTO_CLAIM_SCRIPT;
}

// The worker window as the worker drives it: the window itself (once the shell has made it), whether
// the user sees it, the switch's show and hide, the wake routine, and the watch in its page. Any
// thread: the window and its visibility are read and replaced as whole values, and show, hide and the
// wake routine hold the window's lock while each moves, shows or hides it.
class WindowDriver {
public:
    struct Parts {
        Endpoints endpoints;
        std::shared_ptr<platform::Clock> clock;
        std::function<void(const std::string&)> log;
    };
    explicit WindowDriver(Parts parts);

    // The window to drive; set by the shell once it has made it.
    void set_window(std::shared_ptr<platform::WebWindow> window) { window_.set(std::move(window)); }
    // None before the shell has made it.
    std::shared_ptr<platform::WebWindow> window() const { return window_.get(); }

    // Whether the user sees the window (the panel's switch, or a sign-in).
    bool is_visible() const { return is_visible_; }
    // Shows the window where the user sees it; hides it again. Each does nothing when the window is
    // already so, or not there.
    void show();
    void hide();
    // The wake routine: runs the in-page script in a window that is shown, parked outside every
    // screen when the user does not see it, and hidden again afterwards.
    void wake();

    // What the watch in the window's page has seen; no value when there is no window or the page
    // cannot be read now.
    std::optional<PageState> page_state();

    // The page's engine process ended at `now` (monotonic seconds): the delay before it is loaded
    // again (see ReloadBackoff).
    double reload_delay(double now) { return reload_backoff_.delay(now); }

private:
    Parts parts_;
    Guarded<std::shared_ptr<platform::WebWindow>> window_;
    std::atomic<bool> is_visible_{false};
    // Held by show, hide and the wake routine while each moves, shows or hides the window and reads
    // is_visible_, so that the switch and the routine never interleave.
    std::mutex mutex_;
    ReloadBackoff reload_backoff_;
};

}  // namespace lumbrake
