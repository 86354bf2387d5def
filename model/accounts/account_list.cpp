#include "model/accounts/account_list.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>

#include "model/language/tr.h"
#include "platform/files.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

std::string shown(const std::filesystem::path& path) { return platform::valid_utf8(path.string()); }

std::vector<Account>::iterator find_account(AccountsRecord& record, const std::string& id) {
    return std::find_if(record.accounts.begin(), record.accounts.end(),
                        [&](const Account& account) { return account.id == id; });
}

}  // namespace

AccountList::AccountList(const std::filesystem::path& data_folder, Log log)
    : file_(data_folder / FILE_NAME), log_(std::move(log)), record_(first_account_alone()) {
    std::error_code looked;
    const auto status = std::filesystem::status(file_, looked);
    if (status.type() == std::filesystem::file_type::not_found) return;
    file_exists_ = true;
    try {
        if (looked) throw std::filesystem::filesystem_error("cannot look for the file", file_, looked);
        record_ = parse_accounts_file(platform::read_file(file_, MAX_ACCOUNTS_FILE_BYTES));
    } catch (const std::exception& e) {
        // Never lost and never fatal: the first account goes on alone, and the file is kept aside
        // before anything replaces it.
        record_ = first_account_alone();
        unreadable_ = true;
        tell({tr("⚠️ 帳號清單 {1} 無法讀取（{2}），目前只使用第一個帳號；下次寫入前會將它另存為 {1}.unreadable-<日期>",
                 shown(file_), platform::valid_utf8(e.what()))});
    }
}

std::vector<Account> AccountList::accounts() const {
    std::lock_guard lock(mutex_);
    return record_.accounts;
}

std::optional<Account> AccountList::account(const std::string& id) const {
    std::lock_guard lock(mutex_);
    for (const Account& account : record_.accounts) {
        if (account.id == id) return account;
    }
    return std::nullopt;
}

AccountList::Added AccountList::add() {
    std::string id;
    const AccountChange change_done = change([&](AccountsRecord& record) {
        if (record.accounts.size() >= MAX_ACCOUNTS || record.next_number > MAX_ACCOUNT_NUMBER) {
            return AccountChange::list_full;
        }
        id = account_id_of(record.next_number++);
        record.accounts.push_back(Account{id, "", false});
        return AccountChange::done;
    });
    return {change_done, change_done == AccountChange::done ? id : std::string()};
}

AccountChange AccountList::remove(const std::string& id) {
    return change([&](AccountsRecord& record) {
        if (id == FIRST_ACCOUNT_ID) return AccountChange::first_account;
        const auto found = find_account(record, id);
        if (found == record.accounts.end()) return AccountChange::no_such_account;
        record.accounts.erase(found);
        return AccountChange::done;
    });
}

AccountChange AccountList::set_paused(const std::string& id, bool paused) {
    return change([&](AccountsRecord& record) {
        const auto found = find_account(record, id);
        if (found == record.accounts.end()) return AccountChange::no_such_account;
        found->paused = paused;
        return AccountChange::done;
    });
}

AccountChange AccountList::set_login(const std::string& id, const std::string& login) {
    return change([&](AccountsRecord& record) {
        const auto found = find_account(record, id);
        if (found == record.accounts.end()) return AccountChange::no_such_account;
        if (!login.empty() && !is_twitch_login(login)) return AccountChange::not_a_login;
        for (const Account& other : record.accounts) {
            if (other.id != id && !login.empty() && same_login(other.login, login)) return AccountChange::login_taken;
        }
        found->login = login;
        return AccountChange::done;
    });
}

AccountChange AccountList::change(const std::function<AccountChange(AccountsRecord&)>& apply) {
    std::vector<std::string> told;
    AccountChange outcome;
    {
        std::lock_guard lock(mutex_);
        AccountsRecord changed = record_;
        outcome = apply(changed);
        if (outcome == AccountChange::done && changed != record_) outcome = commit_locked(std::move(changed), told);
    }
    tell(told);
    return outcome;
}

AccountChange AccountList::commit_locked(AccountsRecord changed, std::vector<std::string>& told) {
    if (!file_exists_ && needs_no_file(changed)) {
        record_ = std::move(changed);
        return AccountChange::done;
    }
    try {
        if (unreadable_) {
            const auto kept = platform::keep_unreadable_copy(file_);
            unreadable_ = false;
            if (kept) told.push_back(tr("💡 原帳號清單無法讀取，已另存為 {1}", shown(*kept)));
        }
        platform::replace_file(file_, accounts_file_text(changed), platform::AtLink::replace_target,
                               platform::FileAccess::owner_only);
    } catch (const std::exception& e) {
        told.push_back(tr("⚠️ 帳號清單儲存失敗（帳號沒有變更）：{1}", platform::valid_utf8(e.what())));
        return AccountChange::not_saved;
    }
    record_ = std::move(changed);
    file_exists_ = true;
    return AccountChange::done;
}

void AccountList::tell(const std::vector<std::string>& lines) const {
    if (!log_) return;
    for (const std::string& line : lines) log_(line);
}

}  // namespace lumbrake
