#include "model/bridge/account_commands.h"

#include <algorithm>
#include <stdexcept>

#include "model/bridge/worker_owner.h"
#include "model/language/tr.h"

namespace lumbrake {

namespace {

// The log's lines, translated where they are said; "{1}" is the reason.
const char* const LOGIN_TAKEN = N_("⚠️ 此 Twitch 帳號已經加入，已移除剛才新增的帳號。");
const char* const FIRST_LOGIN_TAKEN = N_("⚠️ 此 Twitch 帳號已經加入：第一個帳號登入的帳號與另一個帳號相同。");
const char* const LIST_FULL = N_("⚠️ 無法新增帳號：帳號數已達上限。");
const char* const NOT_SAVED = N_("⚠️ 帳號的變更無法儲存，未做任何變更。");
const char* const WINDOW_FAILED = N_("⚠️ 無法開啟新帳號的背景瀏覽器: {1}");
const char* const STORE_NOT_REMOVED = N_("⚠️ 無法刪除已移除帳號的網頁資料: {1}");

// The chips a page shows: none while the first account is alone and earning, which is the program as
// it always was.
bool shows_chips(const std::vector<Account>& accounts) {
    return accounts.size() >= 2 || std::any_of(accounts.begin(), accounts.end(),
                                                [](const Account& account) { return account.paused; });
}

}  // namespace

AccountCommands::AccountCommands(const std::filesystem::path& data_folder, PanelState& panel, LogLine log)
    : panel_(panel), log_(log), list_(data_folder, log) {
    board_.set(list_.accounts());
    show();
}

bool AccountCommands::is_paused(const std::string& id) const {
    const auto account = list_.account(id);
    return account && account->paused;
}

void AccountCommands::set_summary_listener(SummaryListener listener) {
    std::string summary = board_.summary();
    {
        std::lock_guard lock(listener_mutex_);
        listener_ = listener;
        told_summary_ = summary;
    }
    if (listener) listener(summary);
}

void AccountCommands::show() {
    const auto accounts = list_.accounts();
    board_.set(accounts);
    panel_.set_accounts(shows_chips(accounts) ? board_.chips() : nlohmann::ordered_json::array());
    const std::string summary = board_.summary();
    SummaryListener listener;
    {
        std::lock_guard lock(listener_mutex_);
        if (summary == told_summary_) return;
        told_summary_ = summary;
        listener = listener_;
    }
    if (listener) listener(summary);
}

void AccountCommands::channel_shown(const std::string& id, const std::string& channel_name) {
    if (is_twitch_login(channel_name)) {
        board_.state(id, AccountBoard::State::earning, channel_name);
    } else {
        board_.state(id, AccountBoard::State::resting);
    }
    show();
}

void AccountCommands::sign_in_needed(const std::string& id, bool needed) {
    board_.state(id, needed ? AccountBoard::State::needs_sign_in : AccountBoard::State::starting);
    show();
}

void AccountCommands::signed_in_as(const std::string& id, const std::string& login, const std::string& display_name,
                                   WorkerOwner& workers) {
    std::unique_lock lock(command_mutex_);
    if (!list_.account(id)) return;  // removed meanwhile
    const AccountChange change = list_.set_login(id, login);
    if (change == AccountChange::login_taken) {
        if (id == FIRST_ACCOUNT_ID) {
            log_(tr(FIRST_LOGIN_TAKEN));
            return;
        }
        log_(tr(LOGIN_TAKEN));
        if (list_.remove(id) != AccountChange::done) return;  // the log says why
        lock.unlock();
        try {
            workers.remove(id);
        } catch (const std::exception& error) {
            log_(tr(STORE_NOT_REMOVED, error.what()));
        }
        show();
        return;
    }
    // A login the list does not take (not one of Twitch's, or not saved) still names the account.
    board_.named(id, display_name.empty() ? login : display_name);
    lock.unlock();
    show();
}

void AccountCommands::expect_done(AccountChange change, const std::string& id) {
    switch (change) {
        case AccountChange::done: return;
        case AccountChange::no_such_account: throw std::invalid_argument("no account " + id);
        case AccountChange::first_account: throw std::invalid_argument("the first account is never removed");
        case AccountChange::list_full:
            log_(tr(LIST_FULL));
            throw std::runtime_error("the list of accounts is full");
        case AccountChange::not_saved: throw std::runtime_error("the accounts could not be saved");
        case AccountChange::not_a_login:
        case AccountChange::login_taken: break;
    }
    log_(tr(NOT_SAVED));
    throw std::runtime_error("the accounts could not be changed");
}

std::string AccountCommands::add(WorkerOwner& workers) {
    std::unique_lock lock(command_mutex_);
    const AccountList::Added added = list_.add();
    expect_done(added.change, added.id);
    const auto account = list_.account(added.id);
    try {
        // Named and shown before its worker starts, so that its first lines carry its name.
        show();
        workers.start(*account, true);
    } catch (const std::exception& error) {
        log_(tr(WINDOW_FAILED, error.what()));
        list_.remove(added.id);
        lock.unlock();
        try {
            workers.remove(added.id);
        } catch (...) {
            // Whatever was made of its store goes with the next removal attempt; the line above says enough.
        }
        show();
        throw std::runtime_error(std::string("the account's window could not be made: ") + error.what());
    }
    return added.id;
}

void AccountCommands::pause(const std::string& id, bool paused, WorkerOwner& workers) {
    std::lock_guard lock(command_mutex_);
    const auto account = list_.account(id);
    if (!account) throw std::invalid_argument("no account " + id);
    if (account->paused == paused) return;  // a second click
    expect_done(list_.set_paused(id, paused), id);
    show();
    workers.pause(id, paused);
}

void AccountCommands::remove(const std::string& id, WorkerOwner& workers) {
    std::unique_lock lock(command_mutex_);
    expect_done(list_.remove(id), id);
    lock.unlock();
    show();
    try {
        workers.remove(id);
    } catch (const std::exception& error) {
        log_(tr(STORE_NOT_REMOVED, error.what()));
    }
}

}  // namespace lumbrake
