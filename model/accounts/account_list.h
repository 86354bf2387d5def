#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/accounts/account.h"
#include "model/accounts/accounts_file.h"

namespace lumbrake {

// What a change of the account list did.
enum class AccountChange {
    done,             // changed and written; also when it was so already (nothing is written then)
    no_such_account,  // no account has that id
    first_account,    // the first account is never removed
    not_a_login,      // the text is not a Twitch login (see is_twitch_login)
    login_taken,      // another account has that Twitch login (letter case aside)
    list_full,        // MAX_ACCOUNTS accounts already, or every id number given
    not_saved,        // the file could not be written: nothing changed, and the log says why
};

// The accounts the program earns drops for, kept in accounts.json in the settings folder (beside
// data.json). The first account (FIRST_ACCOUNT_ID) is always there, first: today's program. While it
// is alone and unpaused and no file exists, no file is written at all, so a user who never adds an
// account never sees one; the file appears when an account is added or the first is paused, and from
// then on every change is written. Writes replace the file as one step, owner-only (0600), and a
// change that cannot be written changes nothing.
//
// A file that cannot be used (unreadable, not JSON, of another shape, breaking the file's rules: see
// parse_accounts_file) is told in the log once, at the read, and the accounts are then the first
// alone; the next write first keeps the file beside it as "accounts.json.unreadable-<local date>"
// (as the settings file's unreadable copy is kept) and tells where, and writes nothing when no copy
// can be made. Nothing is raised for the file's sake.
//
// Any thread: one lock guards the list and the file. The log is told after the lock is released, so
// it may read the list.
class AccountList {
public:
    static inline const std::string FILE_NAME = "accounts.json";
    using Log = std::function<void(const std::string&)>;

    // Reads FILE_NAME in `data_folder`. The folder is not made here: the settings store makes it
    // (owner-only) before; a missing folder makes every write fail, as not_saved.
    AccountList(const std::filesystem::path& data_folder, Log log);

    AccountList(const AccountList&) = delete;
    AccountList& operator=(const AccountList&) = delete;

    // The accounts in their order, the first account first.
    std::vector<Account> accounts() const;
    // The account with `id`, if any.
    std::optional<Account> account(const std::string& id) const;

    struct Added {
        AccountChange change;  // done, list_full or not_saved
        std::string id;        // the new account's id (when done): one never given before in the file
    };
    // Adds an account at the end of the order, unpaused, its login not known.
    Added add();
    // Removes the account `id`; never the first (first_account). Its id is not given again.
    AccountChange remove(const std::string& id);
    // Pauses or resumes the account `id`.
    AccountChange set_paused(const std::string& id, bool paused);
    // Notes the Twitch login of the account `id` (empty: not known). Refused with login_taken when
    // another account has the same login, letter case aside, and with not_a_login for text that
    // cannot be one. The first account's login alone is no reason for a file: it is kept in memory
    // until the file is written for another reason.
    AccountChange set_login(const std::string& id, const std::string& login);

private:
    // Changes a copy of the record with `apply`; a change that is done and alters the record is
    // written and then taken. The lines for the log are told at the end.
    AccountChange change(const std::function<AccountChange(AccountsRecord&)>& apply);
    // Writes `changed` (unless it needs no file yet) and takes it; the lock must be held. Lines for
    // the log go to `told`.
    AccountChange commit_locked(AccountsRecord changed, std::vector<std::string>& told);
    void tell(const std::vector<std::string>& lines) const;

    const std::filesystem::path file_;
    const Log log_;

    mutable std::mutex mutex_;  // guards everything below, and the file
    AccountsRecord record_;
    bool file_exists_ = false;  // a file is there (or something in its place): every change is written
    bool unreadable_ = false;   // the file read could not be used, and no copy of it is kept yet
};

}  // namespace lumbrake
