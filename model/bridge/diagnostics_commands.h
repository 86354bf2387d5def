#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/bridge/diagnostics.h"
#include "model/bridge/panel_state.h"
#include "model/bridge/settings_store.h"
#include "model/worker/worker_context.h"
#include "platform/clipboard.h"
#include "platform/system_facts.h"
#include "platform/web_window.h"

namespace lumbrake {

// The diagnostics the panel offers: the report for a bug (diagnostics.h) made from the machine's
// facts, Twitch's host names, the settings and the panel's log, with the webhook address and the
// worker page's cookie values kept out; copying it to the clipboard; and the one log line at start
// about host names that resolve to blocking addresses. Owns the machine's sources (facts, host
// lookup, clipboard); reads the settings, the log and the worker window from their owners. Any thread
// off the event loop's (the bridge's threads, a thread of its own at start): the host names take up to
// 5 seconds to look up, and the machine's facts and the clipboard are asked of the event loop and
// waited for.
class DiagnosticsCommands {
public:
    struct Parts {
        // What the report is made from and put on; without them the report says "unknown" and "not
        // resolved", and without a clipboard it cannot be copied.
        std::shared_ptr<platform::SystemFactsSource> system_facts;
        std::shared_ptr<platform::HostLookup> host_lookup;
        std::shared_ptr<platform::Clipboard> clipboard;
        // Runs the lookups in the background; without it, the hosts are not looked up.
        std::function<void(double seconds, std::function<void()> task)> start_timer;
        // Where the worker window's sign-in cookies are read.
        Endpoints endpoints;
        // The worker window, or none; its page's cookie values are kept out of the report.
        std::function<std::shared_ptr<platform::WebWindow>()> worker_window;
    };

    // `panel` gives the log lines and takes this part's own; both it and `settings` must outlive this part.
    DiagnosticsCommands(Parts parts, const SettingsStore& settings, PanelState& panel);

    DiagnosticsCommands(const DiagnosticsCommands&) = delete;
    DiagnosticsCommands& operator=(const DiagnosticsCommands&) = delete;

    // The plain-text report: the program, its machine, Twitch's host names, the settings and the last
    // log lines, with no secret in it. Takes a few seconds at most.
    std::string diagnostics();
    // Puts diagnostics() on the clipboard and says in the log whether it could.
    void copy_diagnostics();
    // Looks Twitch's host names up and says in one log line which of them resolve to the loopback or
    // to 0.0.0.0; nothing when none do.
    void warn_of_blocked_hosts();

private:
    std::vector<HostCheck> check_twitch_hosts();

    const Parts parts_;
    const SettingsStore& settings_;
    PanelState& panel_;
};

}  // namespace lumbrake
