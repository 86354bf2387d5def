#pragma once

#include <string>
#include <string_view>

namespace lumbrake {

// One Twitch account that the program earns drops for: one worker, one hidden web view and one web
// data store each, named by its id.
struct Account {
    // Ours, never Twitch's: FIRST_ACCOUNT_ID for the first account, "a<number>" for the others
    // (see is_account_id), never given twice within one accounts file. Safe as a folder name.
    std::string id;
    // The Twitch login once known (see is_twitch_login); empty until then.
    std::string login;
    // A paused account's worker does not run.
    bool paused = false;

    bool operator==(const Account&) const = default;
};

// The first account: today's program, its worker, web view and web data store as they always were.
inline const std::string FIRST_ACCOUNT_ID = "main";

// Whether `id` is one of ours: FIRST_ACCOUNT_ID, or "a" followed by a number from 1 to 999999999
// written without leading zeros.
bool is_account_id(std::string_view id);
// The number of an added account's id ("a12" gives 12); 0 for FIRST_ACCOUNT_ID and for any other text.
unsigned long account_number(std::string_view id);
// The id of the added account with `number`.
std::string account_id_of(unsigned long number);

// The longest id number, so that an id stays short.
constexpr unsigned long MAX_ACCOUNT_NUMBER = 999'999'999;

// Whether `login` can be a Twitch login: 1 to 64 ASCII letters, digits and underscores. (Twitch's own
// are 4 to 25 of them; the wider bound takes older or future ones, and keeps the file small.)
bool is_twitch_login(std::string_view login);
// Whether two Twitch logins name one user: Twitch compares them without regard to letter case.
bool same_login(std::string_view a, std::string_view b);

}  // namespace lumbrake
