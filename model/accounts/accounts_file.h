#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/accounts/account.h"

namespace lumbrake {

// What accounts.json holds: the accounts in their order, and the number that the next added
// account's id takes, so that an id once given is never given again within the file.
//
//   {
//       "accounts": [
//           { "id": "main", "login": "someone", "paused": false },
//           { "id": "a2", "login": "", "paused": true }
//       ],
//       "next_number": 3
//   }
struct AccountsRecord {
    std::vector<Account> accounts;   // the first account first
    unsigned long next_number = 1;   // above every id's number; MAX_ACCOUNT_NUMBER + 1 once all are given

    bool operator==(const AccountsRecord&) const = default;
};

// More accounts than this the list does not take: each has a worker, a web view that plays a stream,
// and a web data store.
constexpr std::size_t MAX_ACCOUNTS = 32;
// A file larger than this is refused at read like any unreadable file; MAX_ACCOUNTS accounts with the
// longest logins take a small part of it.
constexpr std::size_t MAX_ACCOUNTS_FILE_BYTES = 64 * 1024;

// The record without a file: the first account alone, unpaused, its login not known.
AccountsRecord first_account_alone();

// Whether the record is first_account_alone() but for the first account's login, which the program
// learns again at each start: a record that needs no file.
bool needs_no_file(const AccountsRecord& record);

// Reads the file's bytes. Raises std::runtime_error (or the JSON parser's errors, which derive from
// std::exception) saying why, as UTF-8 text, when they are not UTF-8 JSON nested within the usual
// bound, not of the shape above, or break its rules: an empty list, a first account other than
// FIRST_ACCOUNT_ID, an id that is not ours or given twice, a login that is not a Twitch login or that
// two accounts share (letter case aside), more than MAX_ACCOUNTS accounts, a next number not above
// every id's. A missing login reads as not known, a missing paused as false, a missing next number
// as one above the highest id's; members of other names are left out.
AccountsRecord parse_accounts_file(std::string_view bytes);

// The file's text for `record`: the layout above, 4-space indent, a line end after the last brace.
std::string accounts_file_text(const AccountsRecord& record);

}  // namespace lumbrake
