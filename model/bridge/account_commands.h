#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "model/accounts/account_list.h"
#include "model/bridge/account_board.h"
#include "model/bridge/log_line.h"
#include "model/bridge/panel_state.h"

namespace lumbrake {

class WorkerOwner;

// The panel's accounts: the list kept in accounts.json, how each is named and what it is doing (the
// chips, the log's and the notices' names, the tray's words), and the page's commands that add,
// pause, resume and remove one, which start and end its worker through the worker owner. Any thread:
// the list and the board keep their own locks; one more lock makes each command one step, so that two
// quick clicks never interleave their file writes and their workers.
class AccountCommands {
public:
    // Tells the tray (or whoever listens) its words for the accounts each time they change.
    using SummaryListener = std::function<void(const std::string& summary)>;

    // Reads accounts.json in `data_folder` (see AccountList) and shows the accounts on the panel.
    AccountCommands(const std::filesystem::path& data_folder, PanelState& panel, LogLine log);

    AccountCommands(const AccountCommands&) = delete;
    AccountCommands& operator=(const AccountCommands&) = delete;

    std::vector<Account> accounts() const { return list_.accounts(); }
    bool is_paused(const std::string& id) const;
    // What names the account's log lines and notices ("" with one account).
    std::string label(const std::string& id) const { return board_.label(id); }
    // The tray's words for the accounts ("" with one account); `listener` hears every change.
    std::string summary() const { return board_.summary(); }
    void set_summary_listener(SummaryListener listener);

    // What the account's worker shows: a channel it watches, or a text for none.
    void channel_shown(const std::string& id, const std::string& channel_name);
    // The account's worker window is shown for its sign-in (true), or no longer.
    void sign_in_needed(const std::string& id, bool needed);
    // Twitch answered for the account as `login`. A login that another account has is refused: the
    // log says so, and an added account is removed with its web data store (it was made for this
    // sign-in); the first account is never removed, and keeps the login it had.
    void signed_in_as(const std::string& id, const std::string& login, const std::string& display_name,
                      WorkerOwner& workers);

    // The page's "＋ 新增帳號": a new account at the end, its worker started (its window shown for its
    // sign-in in its turn). Gives its id; raises std::runtime_error, with a log line, when it cannot
    // be kept or its window cannot be made (nothing of it stays then).
    std::string add(WorkerOwner& workers);
    // The page's "暫停" and "繼續". Raises std::invalid_argument for an account not listed and
    // std::runtime_error when the change cannot be saved (the log says why; nothing changes).
    void pause(const std::string& id, bool paused, WorkerOwner& workers);
    // The page's "移除", after its confirmation: the account leaves the file, then its worker stops,
    // its window closes and its web data store is deleted (a store that cannot be deleted is told in
    // the log). Raises as pause does, and std::invalid_argument for the first account.
    void remove(const std::string& id, WorkerOwner& workers);

    // The chips and the listener's summary told again, in the language of now.
    void language_changed() { show(); }

private:
    // Hands the panel the chips (none while the first account is alone and earning) and the
    // listener the summary when it changed.
    void show();
    // Raises for a change that was not done, with a log line where the list gave none.
    void expect_done(AccountChange change, const std::string& id);

    PanelState& panel_;
    const LogLine log_;
    AccountList list_;
    AccountBoard board_;

    std::mutex command_mutex_;  // one command at a time
    mutable std::mutex listener_mutex_;  // guards listener_ and told_summary_
    SummaryListener listener_;
    std::string told_summary_;
};

}  // namespace lumbrake
