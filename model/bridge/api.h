#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/bridge/diagnostics.h"
#include "model/settings/parameters.h"
#include "model/webhook/new_campaigns.h"
#include "model/webhook/webhook_sender.h"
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

// The one object through which the panel page, the worker and the shell meet. It keeps the panel
// state under one lock; scripts go into the page only after that lock is released. It is the
// worker's host.
class Api final : public WorkerHost {
public:
    explicit Api(ApiContext context);

    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    void set_ui_window(std::shared_ptr<platform::WebWindow> window);
    std::shared_ptr<platform::WebWindow> ui_window() const;

    // The panel state: channel, game_tag, channel_note, drops, logs, target_games, browser_visible,
    // startup; and
    // default_games, the games of the default target text as a list, which the page's game list
    // always offers first.
    nlohmann::ordered_json get_initial_state();

    // Notifications: state first, then the page.
    void add_log(const std::string& text) override;
    void update_channel(const std::string& channel_name, const std::string& game_tag = "",
                        const std::string& note = "") override;
    void update_channel_note(const std::string& note) override;
    void update_drops(nlohmann::ordered_json items) override;
    void update_campaigns(nlohmann::ordered_json campaigns, bool complete_list) override;

    // Commands from the page.
    void save_games(const std::string& games_str);
    void toggle_browser(bool is_visible);
    // Writes or removes the start-at-login entry, then saves the setting. When the entry cannot be
    // changed, the log says why and the setting stays. Gives the setting as it is afterwards.
    bool toggle_startup(bool is_enabled);
    nlohmann::ordered_json get_images();
    void open_copyright();
    void open_url(const std::string& url);
    // Stores and saves how the worker chooses the next game (one of settings::game_orders), which
    // it reads at its next choice; any other value is refused with std::invalid_argument and
    // changes nothing. Gives the order as it is afterwards.
    std::string set_game_order(const std::string& value);
    // Stores and saves the webhook address (empty: notices stay on the desktop) when it is one that
    // parse_webhook_address accepts; any other is refused with one log line (without the address) and
    // std::invalid_argument, and changes nothing. Gives the address as the panel shows it afterwards.
    std::string set_webhook(const std::string& url);
    // The webhook address as the panel shows it (masked); empty when none is set.
    std::string webhook_shown() const;
    // Sends one test notice to the webhook; its answer's status goes to the log. False (and a log
    // line) when no address is set.
    bool test_webhook();

    // The plain-text report for a bug (diagnostics.h): the program, its machine, Twitch's host names,
    // the settings and the last log lines, with no secret in it. Takes a few seconds at most.
    std::string diagnostics();
    // Puts diagnostics() on the clipboard and says in the log whether it could.
    void copy_diagnostics();
    // Looks Twitch's host names up (in the background, with an end) and says in one log line which of
    // them resolve to the loopback or to 0.0.0.0. Called once, at start, off the event loop's thread.
    void warn_of_blocked_hosts();

    // A copy of the target games text, read under the lock.
    std::string get_target_games() const;
    std::string target_games() const override { return get_target_games(); }
    std::shared_ptr<platform::WebWindow> panel_window() const override { return ui_window(); }
    void send_notice(const Notice& notice) override;
    std::vector<std::string> get_logs() const;
    nlohmann::ordered_json get_drops() const;
    // The campaigns as the worker last handed them over (an empty list before).
    nlohmann::ordered_json get_campaigns() const;
    std::string game_order() const override;

    BrowserThread& browser_thread() { return *_browser_th; }
    const ApiContext& context() const { return context_; }

private:
    void run_in_page(const std::string& script);
    // Keeps `items` in the panel state's `field`, then hands them to the page's `page_function`.
    void keep_and_show(nlohmann::ordered_json Api::*field, nlohmann::ordered_json items,
                       const std::string& page_function);
    // Tells the panel's log what a settings save did besides writing: an unreadable file kept, a failure.
    void log_save(const SaveReport& saved);
    std::string load_img(const std::string& name) const;
    std::vector<HostCheck> check_twitch_hosts();
    // Takes the webhook address of the settings into use; one the program would refuse is left unused,
    // with a log line.
    void start_webhook();
    // Hands the webhook a notice of each campaign of a target game in `cards` seen for the first time
    // (see NewCampaigns::first_seen).
    void announce_new_campaigns(const nlohmann::ordered_json& cards, bool complete_list);

    ApiContext context_;
    mutable std::mutex state_mutex_;   // guards the panel state fields below
    std::mutex settings_mutex_;        // one settings update and save at a time

    std::shared_ptr<platform::WebWindow> _ui_window;
    std::vector<std::string> logs;
    nlohmann::ordered_json drops = nlohmann::ordered_json::array();
    nlohmann::ordered_json campaigns_ = nlohmann::ordered_json::array();
    std::string game_order_;
    std::string channel;
    std::string game_tag;
    std::string channel_note;
    Parameters PP;
    std::string target_games_;
    bool startup_enabled = false;
    std::optional<WebhookAddress> webhook_;  // guarded by state_mutex_
    std::unique_ptr<WebhookSender> webhook_sender_;
    NewCampaigns new_campaigns_;
    std::unique_ptr<BrowserThread> _browser_th;
};

}  // namespace lumbrake
