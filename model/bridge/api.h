#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/bridge/desktop_commands.h"
#include "model/bridge/diagnostics_commands.h"
#include "model/bridge/panel_state.h"
#include "model/bridge/settings_store.h"
#include "model/bridge/startup_switch.h"
#include "model/bridge/webhook_commands.h"
#include "model/bridge/worker_owner.h"
#include "model/worker/browser_thread.h"
#include "model/worker/worker_context.h"
#include "model/worker/worker_host.h"
#include "platform/autostart.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "platform/system_facts.h"
#include "platform/web_window.h"

namespace lumbrake {

// What the bridge object is given: its folders, the autostart place, the desktop and the worker's
// context.
struct ApiContext {
    platform::Folders folders;
    platform::AutostartPlace autostart;
    std::shared_ptr<platform::Desktop> desktop;
    WorkerContext worker;
    // What the diagnostics are made from and put on; without them the report says "unknown" and
    // "not resolved", and without a clipboard it cannot be copied.
    std::shared_ptr<platform::SystemFactsSource> system_facts;
    std::shared_ptr<platform::HostLookup> host_lookup;
    std::shared_ptr<platform::Clipboard> clipboard;
};

// The one object through which the panel page, the worker and the shell meet: the page's operations
// (through ApiBridge), the worker's host, and what the shell wires. It holds no state of its own but
// its context: each operation hands its job to the part that owns it, the panel's state, the
// settings, the start-at-login switch, the webhook, the diagnostics, the desktop's commands or the
// worker. Any thread, as each part is.
class Api final : public WorkerHost {
public:
    // Makes the parts in order: the panel's state first (the others log to it), then the settings
    // (data.json read; a data folder that cannot be made ends construction), the start-at-login
    // entry written again when it is on, the webhook's address taken into use, and the worker last.
    explicit Api(ApiContext context);

    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    void set_ui_window(std::shared_ptr<platform::WebWindow> window) { panel_.set_ui_window(std::move(window)); }
    std::shared_ptr<platform::WebWindow> ui_window() const { return panel_.ui_window(); }

    // The panel state: channel, game_tag, channel_note, drops, logs, target_games, browser_visible,
    // startup. The panel's own fields are one snapshot.
    nlohmann::ordered_json get_initial_state();

    // Notifications: state first, then the page.
    void add_log(const std::string& text) override { panel_.add_log(text); }
    void update_channel(const std::string& channel_name, const std::string& game_tag = "",
                        const std::string& note = "") override {
        panel_.update_channel(channel_name, game_tag, note);
    }
    void update_channel_note(const std::string& note) override { panel_.update_channel_note(note); }
    void update_drops(nlohmann::ordered_json items) override { panel_.update_drops(std::move(items)); }
    // Announces the campaigns new to the user on the webhook, then shows the list.
    void update_campaigns(nlohmann::ordered_json campaigns, bool complete_list) override;

    // Commands from the page.
    // Stores and saves the target games, then tells the worker (see WorkerOwner::follow_targets).
    void save_games(const std::string& games_str);
    void toggle_browser(bool is_visible) { worker_.toggle_browser(is_visible); }
    // Writes or removes the start-at-login entry, then saves the setting. When the entry cannot be
    // changed, the log says why and the setting stays. Gives the setting as it is afterwards.
    bool toggle_startup(bool is_enabled) { return startup_.toggle_startup(is_enabled); }
    nlohmann::ordered_json get_images() { return desktop_.get_images(); }
    void open_copyright() { desktop_.open_copyright(); }
    void open_url(const std::string& url) { desktop_.open_url(url); }
    // Stores and saves how the worker chooses the next game (one of settings::game_orders), which
    // it reads at its next choice; any other value is refused with std::invalid_argument and
    // changes nothing. Gives the order as it is afterwards.
    std::string set_game_order(const std::string& value);
    // Stores and saves the webhook address (empty: notices stay on the desktop) when it is one that
    // parse_webhook_address accepts; any other is refused with one log line (without the address) and
    // std::invalid_argument, and changes nothing. Gives the address as the panel shows it afterwards.
    std::string set_webhook(const std::string& url) { return webhook_.set_webhook(url); }
    // The webhook address as the panel shows it (masked); empty when none is set.
    std::string webhook_shown() const { return webhook_.webhook_shown(); }
    // Sends one test notice to the webhook; its answer's status goes to the log. False (and a log
    // line) when no address is set.
    bool test_webhook() { return webhook_.test_webhook(); }

    // The plain-text report for a bug (diagnostics.h): the program, its machine, Twitch's host names,
    // the settings and the last log lines, with no secret in it. Takes a few seconds at most.
    std::string diagnostics() { return diagnostics_.diagnostics(); }
    // Puts diagnostics() on the clipboard and says in the log whether it could.
    void copy_diagnostics() { diagnostics_.copy_diagnostics(); }
    // Looks Twitch's host names up (in the background, with an end) and says in one log line which of
    // them resolve to the loopback or to 0.0.0.0. Called once, at start, off the event loop's thread.
    void warn_of_blocked_hosts() { diagnostics_.warn_of_blocked_hosts(); }

    // A copy of the target games text.
    std::string get_target_games() const { return settings_.target_games(); }
    std::string target_games() const override { return get_target_games(); }
    std::shared_ptr<platform::WebWindow> panel_window() const override { return ui_window(); }
    void send_notice(const Notice& notice) override { webhook_.send_notice(notice); }
    std::vector<std::string> get_logs() const { return panel_.get_logs(); }
    nlohmann::ordered_json get_drops() const { return panel_.get_drops(); }
    // The campaigns as the worker last handed them over (an empty list before).
    nlohmann::ordered_json get_campaigns() const { return panel_.get_campaigns(); }
    std::string game_order() const override { return settings_.game_order(); }

    BrowserThread& browser_thread() { return worker_.browser_thread(); }
    const ApiContext& context() const { return context_; }

private:
    // The parts, in the order they are made; they go in the reverse order, the worker first, the
    // panel's state (which every other part logs to) last.
    const ApiContext context_;
    PanelState panel_;
    SettingsStore settings_;
    StartupSwitch startup_;
    WebhookCommands webhook_;
    DesktopCommands desktop_;
    DiagnosticsCommands diagnostics_;
    WorkerOwner worker_;
};

}  // namespace lumbrake
