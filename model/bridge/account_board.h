#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/accounts/account.h"

namespace lumbrake {

// How each account is named and what it is doing, as the panel's chips, the log, the notices and the
// tray's tooltip say it. With one account nothing is named: the program reads as it always did. Any
// thread.
class AccountBoard {
public:
    enum class State { starting, needs_sign_in, earning, resting, paused };

    // The accounts in their order; what is known of those still there is kept.
    void set(const std::vector<Account>& accounts);
    // The account's Twitch display name, once Twitch has said it.
    void named(const std::string& id, const std::string& display_name);
    // What the account is doing; `channel` for one that is earning.
    void state(const std::string& id, State state, const std::string& channel = "");

    // How the account is named: its display name, else its login, else "帳號 N" (its place).
    std::string name(const std::string& id) const;
    // What names its log lines and notices: "[name] " with two accounts or more, else "".
    std::string label(const std::string& id) const;
    // The chips: [{"id", "name", "state", "paused"}] in order, "state" as the page shows it.
    nlohmann::ordered_json chips() const;
    // The tray's words for the accounts: "" with one account, else "N 個帳號掉寶中".
    std::string summary() const;
    std::size_t size() const;

private:
    struct Entry {
        Account account;
        std::string display_name;
        State state = State::starting;
        std::string channel;
    };
    std::string name_locked(const Entry& entry, std::size_t place) const;

    mutable std::mutex mutex_;
    std::vector<Entry> entries_ = {Entry{Account{FIRST_ACCOUNT_ID, "", false}, "", State::starting, ""}};
};

}  // namespace lumbrake
