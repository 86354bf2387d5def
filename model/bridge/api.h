#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/bridge/account_commands.h"
#include "model/bridge/account_shell.h"
#include "model/bridge/desktop_commands.h"
#include "model/bridge/diagnostics_commands.h"
#include "model/bridge/language_switch.h"
#include "model/bridge/panel_state.h"
#include "model/bridge/settings_store.h"
#include "model/bridge/startup_switch.h"
#include "model/bridge/webhook_commands.h"
#include "model/bridge/worker_owner.h"
#include "model/worker/browser_thread.h"
#include "model/worker/worker_context.h"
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
    // The desktop's language as its environment names it (platform::desktop_language): where it is
    // neither Chinese nor unset, the panel offers English until the user chooses a language.
    std::string desktop_language;
};

// The one object through which the panel page, the workers and the shell meet: the page's operations
// (through ApiBridge), what each account's worker tells its host (AccountHost hands it here, named by
// the account), and what the shell wires. It holds no state of its own but its context: each
// operation hands its job to the part that owns it, the panel's state, the settings, the
// start-at-login switch, the webhook, the diagnostics, the desktop's commands, the accounts or the
// workers. Any thread, as each part is.
class Api final {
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
    // startup, paused (every account at once). The panel's own fields are one snapshot.
    nlohmann::ordered_json get_initial_state();

    // Notifications: state first, then the page. Without an account: the first account's, as the
    // program's own lines are.
    void add_log(const std::string& text) { log_for(FIRST_ACCOUNT_ID, text); }
    void update_channel(const std::string& channel_name, const std::string& game_tag = "",
                        const std::string& note = "") {
        channel_for(FIRST_ACCOUNT_ID, channel_name, game_tag, note);
    }
    void update_channel_note(const std::string& note) { channel_note_for(FIRST_ACCOUNT_ID, note); }
    void update_drops(nlohmann::ordered_json items) { drops_for(FIRST_ACCOUNT_ID, std::move(items)); }
    // Announces the campaigns new to the user on the webhook, then shows the list.
    void update_campaigns(nlohmann::ordered_json campaigns, bool complete_list) {
        campaigns_for(FIRST_ACCOUNT_ID, std::move(campaigns), complete_list);
    }

    // What the worker of `account` tells its host (see WorkerHost): each account's channel, cards and
    // campaigns are kept apart, and its log lines are named by it when there are two accounts or more.
    void log_for(const std::string& account, const std::string& text);
    void channel_for(const std::string& account, const std::string& channel_name, const std::string& game_tag,
                     const std::string& note);
    void channel_note_for(const std::string& account, const std::string& note) {
        panel_.update_channel_note(account, note);
    }
    void drops_for(const std::string& account, nlohmann::ordered_json items) {
        panel_.update_drops(account, std::move(items));
    }
    void campaigns_for(const std::string& account, nlohmann::ordered_json campaigns, bool complete_list);
    // The panel window while `account` is the one the page shows, else none (the page's browser
    // switch is that account's).
    std::shared_ptr<platform::WebWindow> panel_window_for(const std::string& account) const;
    std::string label_for(const std::string& account) const { return accounts_.label(account); }
    void sign_in_needed_for(const std::string& account, bool needed) { accounts_.sign_in_needed(account, needed); }
    void signed_in_as_for(const std::string& account, const std::string& login, const std::string& display_name) {
        accounts_.signed_in_as(account, login, display_name, worker_);
    }

    // The accounts. The shell hands over what the workers need to run (see AccountShell): every
    // account's worker starts then, but a paused one's.
    void start_accounts(AccountShell shell) { worker_.start_accounts(std::move(shell), accounts_.accounts()); }
    // The page's "＋ 新增帳號", "暫停"/"繼續" and "移除" (see AccountCommands); each raises, with a log
    // line, what it could not do.
    std::string add_account() { return accounts_.add(worker_); }
    void pause_account(const std::string& account, bool paused) { accounts_.pause(account, paused, worker_); }
    void remove_account(const std::string& account) { accounts_.remove(account, worker_); }
    // The page shows `account`'s channel, cards and campaigns, and its browser switch; gives whether
    // its worker window is shown. Raises std::invalid_argument for an account not listed.
    bool select_account(const std::string& account);
    // The tray's words for the accounts ("" with one account); `listener` hears each change.
    std::string accounts_summary() const { return accounts_.summary(); }
    void set_accounts_listener(AccountCommands::SummaryListener listener) {
        accounts_.set_summary_listener(std::move(listener));
    }
    // What each account's worker window tells its worker (the worker of now: a resumed account has one
    // made afresh).
    void worker_page_ended(const std::string& account, platform::PageEnd reason) {
        worker_.page_process_ended(account, reason);
    }
    bool worker_window_closing(const std::string& account) { return worker_.on_worker_window_closing(account); }
    // At quit: every worker stops, and these are their windows.
    void stop_workers() { worker_.stop_all(); }
    std::vector<std::shared_ptr<platform::WebWindow>> worker_windows() const { return worker_.windows(); }

    // Commands from the page.
    // Stores and saves the target games, then tells the worker (see WorkerOwner::follow_targets).
    void save_games(const std::string& games_str);
    // Shows or hides the worker window of the account the page shows.
    void toggle_browser(bool is_visible) { worker_.toggle_browser(panel_.selected(), is_visible); }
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

    // The user's own rules, shared by every account (see SettingsStore); the panel's settings tab
    // shows them as get_rules gives them: {"earn_hours", "paused", "skip_channels", "skip_drops",
    // "when_idle", "idle_channels"}.
    std::string earn_hours() const { return settings_.earn_hours(); }
    std::string skip_channels() const { return settings_.skip_channels(); }
    std::string skip_drops() const { return settings_.skip_drops(); }
    std::string when_idle() const { return settings_.when_idle(); }
    std::string idle_channels() const { return settings_.idle_channels(); }
    bool paused() const { return settings_.paused(); }
    nlohmann::ordered_json get_rules() const;
    // Each stores and saves its rule, then every worker takes it at its next step. Give the rule as
    // it is afterwards; a value that cannot be read is refused with std::invalid_argument (and a log
    // line) and changes nothing.
    std::string set_earn_hours(const std::string& text);
    std::string set_skip_channels(const std::string& text);
    std::string set_skip_drops(const std::string& text);
    std::string set_when_idle(const std::string& choice);
    std::string set_idle_channels(const std::string& text);
    // "暫停" / "繼續" for every account at once (the panel's and the tray's): kept in the settings (a
    // pause lasts over a restart, whose workers then never start), carried out by every worker (see
    // WorkerOwner::pause_all, which leaves each account's own pause as it is), told in the log and to
    // the page (updatePaused(true|false)) and to the listener. Gives the pause as it is afterwards.
    bool set_paused(bool paused);
    // Hears each change of the pause of every account (the tray's title).
    void set_paused_listener(std::function<void(bool paused)> listener) {
        worker_.set_pause_listener(std::move(listener));
    }

    // The page's "語言 / Language": saves the language ("zh-TW" or "en") and speaks it from now on: new
    // log lines and notices, the chips, the tray (the listener) and the page's table of texts, which is
    // given ({"language", "texts"}). Lines already in the log stay as they were written. Any other
    // code is refused with std::invalid_argument and changes nothing.
    nlohmann::ordered_json set_language(const std::string& code);
    // Hears each switch of the language (the tray's words).
    void set_language_listener(std::function<void()> listener) { language_.set_listener(std::move(listener)); }

    // A copy of the target games text.
    std::string get_target_games() const { return settings_.target_games(); }
    std::string target_games() const { return get_target_games(); }
    std::shared_ptr<platform::WebWindow> panel_window() const { return ui_window(); }
    void send_notice(const Notice& notice) { webhook_.send_notice(notice); }
    std::vector<std::string> get_logs() const { return panel_.get_logs(); }
    nlohmann::ordered_json get_drops() const { return panel_.get_drops(); }
    // The campaigns as the worker last handed them over (an empty list before).
    nlohmann::ordered_json get_campaigns() const { return panel_.get_campaigns(); }
    std::string game_order() const { return settings_.game_order(); }

    BrowserThread& browser_thread() { return worker_.browser_thread(); }
    const ApiContext& context() const { return context_; }

private:
    // The parts, in the order they are made; they go in the reverse order, the worker first, the
    // panel's state (which every other part logs to) last.
    const ApiContext context_;
    PanelState panel_;
    SettingsStore settings_;
    LanguageSwitch language_;
    StartupSwitch startup_;
    WebhookCommands webhook_;
    DesktopCommands desktop_;
    DiagnosticsCommands diagnostics_;
    AccountCommands accounts_;
    WorkerOwner worker_;
};

}  // namespace lumbrake
