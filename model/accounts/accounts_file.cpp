#include "model/accounts/accounts_file.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/bounded_json.h"
#include "platform/text.h"

namespace lumbrake {

namespace {

// Ids and logins are quoted in the reasons only when short: a reason goes into one log line.
constexpr std::size_t MAX_QUOTED_BYTES = 64;

std::string quoted_short(const std::string& text) {
    if (text.size() > MAX_QUOTED_BYTES) return "(" + std::to_string(text.size()) + " bytes)";
    return nlohmann::json(text).dump();
}

[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

// A member's text, empty when the member is missing; a value of any other kind is refused.
std::string text_member(const nlohmann::json& object, const char* key, const std::string& whose) {
    const auto found = object.find(key);
    if (found == object.end()) return "";
    if (!found->is_string()) refuse(whose + "'s " + key + " is a JSON " + found->type_name() + ", not text");
    return found->get<std::string>();
}

Account account_of(const nlohmann::json& entry, std::size_t place) {
    const std::string where = "account " + std::to_string(place + 1);
    if (!entry.is_object()) refuse(where + " is a JSON " + std::string(entry.type_name()) + ", not an object");
    const auto id = entry.find("id");
    if (id == entry.end()) refuse(where + " has no id");
    if (!id->is_string()) refuse(where + "'s id is a JSON " + std::string(id->type_name()) + ", not text");
    Account account;
    account.id = id->get<std::string>();
    if (!is_account_id(account.id)) {
        refuse(where + "'s id " + quoted_short(account.id) + " is not one of the program's");
    }
    const std::string whose = "account " + account.id;
    account.login = text_member(entry, "login", whose);
    if (!account.login.empty() && !is_twitch_login(account.login)) {
        refuse(whose + "'s login " + quoted_short(account.login) + " is not a Twitch login");
    }
    if (const auto paused = entry.find("paused"); paused != entry.end()) {
        if (!paused->is_boolean()) {
            refuse(whose + "'s paused is a JSON " + std::string(paused->type_name()) + ", not true or false");
        }
        account.paused = paused->get<bool>();
    }
    return account;
}

// The rules between accounts: the first first, each id and each known login once.
void check_together(const std::vector<Account>& accounts) {
    if (accounts.front().id != FIRST_ACCOUNT_ID) {
        refuse("the first account is " + accounts.front().id + ", not " + FIRST_ACCOUNT_ID);
    }
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (accounts[j].id == accounts[i].id) refuse("the id " + accounts[i].id + " is given twice");
            if (!accounts[i].login.empty() && same_login(accounts[j].login, accounts[i].login)) {
                refuse("accounts " + accounts[j].id + " and " + accounts[i].id + " have one Twitch login, " +
                       accounts[i].login);
            }
        }
    }
}

unsigned long highest_number(const std::vector<Account>& accounts) {
    unsigned long highest = 0;
    for (const Account& account : accounts) highest = std::max(highest, account_number(account.id));
    return highest;
}

}  // namespace

AccountsRecord first_account_alone() { return {{Account{FIRST_ACCOUNT_ID, "", false}}, 1}; }

bool needs_no_file(const AccountsRecord& record) {
    return record.accounts.size() == 1 && record.accounts.front().id == FIRST_ACCOUNT_ID &&
           !record.accounts.front().paused && record.next_number == 1;
}

AccountsRecord parse_accounts_file(std::string_view bytes) {
    if (!platform::is_valid_utf8(bytes)) refuse("it is not UTF-8 text");
    const auto file = platform::parse_bounded_json<nlohmann::json>(bytes);
    if (!file.is_object()) refuse("it holds a JSON " + std::string(file.type_name()) + ", not an object");
    const auto list = file.find("accounts");
    if (list == file.end() || !list->is_array()) refuse("it holds no list of accounts");
    if (list->empty()) refuse("the list of accounts is empty");
    if (list->size() > MAX_ACCOUNTS) {
        refuse("it lists " + std::to_string(list->size()) + " accounts, more than " + std::to_string(MAX_ACCOUNTS));
    }

    AccountsRecord record;
    for (std::size_t place = 0; place < list->size(); ++place) {
        record.accounts.push_back(account_of((*list)[place], place));
    }
    check_together(record.accounts);

    const unsigned long highest = highest_number(record.accounts);
    record.next_number = highest + 1;
    if (const auto next = file.find("next_number"); next != file.end()) {
        if (!next->is_number_unsigned()) refuse("its next_number is not a whole number");
        const auto number = next->get<std::uint64_t>();
        if (number <= highest || number > MAX_ACCOUNT_NUMBER + 1) {
            refuse("its next_number " + std::to_string(number) + " is not above every id's number (" +
                   std::to_string(highest) + ") and at most " + std::to_string(MAX_ACCOUNT_NUMBER + 1));
        }
        record.next_number = static_cast<unsigned long>(number);
    }
    return record;
}

std::string accounts_file_text(const AccountsRecord& record) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Account& account : record.accounts) {
        list.push_back({{"id", account.id}, {"login", account.login}, {"paused", account.paused}});
    }
    const nlohmann::ordered_json file = {{"accounts", std::move(list)}, {"next_number", record.next_number}};
    return file.dump(4) + "\n";
}

}  // namespace lumbrake
