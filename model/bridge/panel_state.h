#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/accounts/account.h"
#include "model/language/tr.h"
#include "platform/web_window.h"

namespace lumbrake {

// What the panel page shows of the worker's news, and the panel window it goes to: the channel being
// watched with its game and note, the drop cards, the campaigns and the log (the newest 1,000 lines).
// Any thread. All of it sits under one lock, so that get_initial_state is one snapshot; the rule is
// "state first, page second": a change is kept under the lock, and its script is handed to the page
// (without waiting) only after the lock is released, so that the page's own calls back into the
// bridge never wait on a notification. The page may not be there (not loaded yet, or ended); the
// state keeps every change and the page's polling catches up.
class PanelState {
public:
    // As many log lines as the panel's log view keeps: a page loaded again gets back all it showed.
    static constexpr std::size_t LOG_LIMIT = 1000;

    PanelState() = default;
    PanelState(const PanelState&) = delete;
    PanelState& operator=(const PanelState&) = delete;

    // The window whose page is told of each change from now on; none before it is made.
    void set_ui_window(std::shared_ptr<platform::WebWindow> window);
    std::shared_ptr<platform::WebWindow> ui_window() const;

    // The page's start state, in the order the page reads it: channel, game_tag, channel_note, drops
    // (the account chosen on the page), logs, then the values kept by the bridge's other parts:
    // target_games, browser_visible, startup; and, while there are chips to show, "accounts" (see
    // set_accounts).
    nlohmann::ordered_json get_initial_state(const std::string& target_games, bool browser_visible,
                                             bool startup) const;

    // Adds `text` (made valid UTF-8) with the local time, "[HH:MM:SS] text"; the oldest line goes
    // beyond LOG_LIMIT.
    void add_log(const std::string& text);

    // What each account's worker shows; the page hears of an account's change only while that account
    // is the one chosen. Without an account: the first.
    void update_channel(const std::string& channel_name, const std::string& tag, const std::string& note) {
        update_channel(FIRST_ACCOUNT_ID, channel_name, tag, note);
    }
    void update_channel(const std::string& account, const std::string& channel_name, const std::string& tag,
                        const std::string& note);
    // Replaces the note alone; the channel and its game stay.
    void update_channel_note(const std::string& note) { update_channel_note(FIRST_ACCOUNT_ID, note); }
    void update_channel_note(const std::string& account, const std::string& note);
    // Keep the cards or campaigns as given; a list that cannot be written as JSON is kept, not shown.
    void update_drops(nlohmann::ordered_json items) { update_drops(FIRST_ACCOUNT_ID, std::move(items)); }
    void update_drops(const std::string& account, nlohmann::ordered_json items);
    void update_campaigns(nlohmann::ordered_json items) { update_campaigns(FIRST_ACCOUNT_ID, std::move(items)); }
    void update_campaigns(const std::string& account, nlohmann::ordered_json items);

    // The accounts as the page lists them, in order: [{"id", "name", "state", "paused"}], each marked
    // "selected" or not for the page; an empty list shows no chips (the first account alone). An
    // account no longer listed is forgotten, but the first; the first is chosen when the one chosen
    // goes.
    void set_accounts(nlohmann::ordered_json accounts);
    // The account whose channel, cards and campaigns the page shows. False for an account not listed.
    bool select(const std::string& account);
    std::string selected() const;

    std::vector<std::string> get_logs() const;
    // The chosen account's cards and campaigns (an empty list before any).
    nlohmann::ordered_json get_drops() const;
    nlohmann::ordered_json get_campaigns() const;

private:
    // What the page shows of one account.
    struct View {
        std::string channel = tr("準備中...");  // in the language of when the view is made
        std::string game_tag;
        std::string channel_note;
        nlohmann::ordered_json drops = nlohmann::ordered_json::array();
        nlohmann::ordered_json campaigns = nlohmann::ordered_json::array();
    };
    // Hands `script` to the page, if there is one, without waiting. Called with the lock released.
    void run_in_page(const std::string& script);
    // Keeps `items` in the account's `field`, then hands them to the page's `page_function` when the
    // account is the chosen one.
    void keep_and_show(const std::string& account, nlohmann::ordered_json View::*field, nlohmann::ordered_json items,
                       const std::string& page_function);
    // The accounts with the one chosen marked, as the page's updateAccounts takes them. Lock held.
    nlohmann::ordered_json accounts_shown() const;

    mutable std::mutex state_mutex_;  // guards every field below
    std::shared_ptr<platform::WebWindow> _ui_window;
    std::vector<std::string> logs;
    std::map<std::string, View> views_ = {{FIRST_ACCOUNT_ID, View{}}};
    nlohmann::ordered_json accounts_ = nlohmann::ordered_json::array();
    std::string selected_ = FIRST_ACCOUNT_ID;
};

}  // namespace lumbrake
