/*
 * Reads and writes account ids and checks Twitch logins with ASCII rules of its own, so the locale
 * has no effect.
 */
#include "model/accounts/account.h"

#include <algorithm>
#include <cstddef>

namespace lumbrake {

namespace {

constexpr std::size_t MAX_LOGIN_BYTES = 64;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

unsigned long account_number(std::string_view id) {
    // The size test comes first because front() and id[1] need those characters. Refusing a
    // leading zero leaves each number one spelling: "a12" gives 12, "a012" gives 0, meaning no
    // number.
    if (id.size() < 2 || id.front() != 'a' || id[1] == '0') return 0;
    const std::string_view digits = id.substr(1);
    // Nine digits at most: the number fits and stays at or below MAX_ACCOUNT_NUMBER.
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), is_ascii_digit)) return 0;
    unsigned long number = 0;
    for (const char c : digits) number = number * 10 + static_cast<unsigned long>(c - '0');
    return number;
}

bool is_account_id(std::string_view id) { return id == FIRST_ACCOUNT_ID || account_number(id) != 0; }

// account_number() reads the result back only for 1 to 999999999; 0 becomes "a0", which it
// refuses.
std::string account_id_of(unsigned long number) { return "a" + std::to_string(number); }

bool is_twitch_login(std::string_view login) {
    const auto login_character = [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; };
    return !login.empty() && login.size() <= MAX_LOGIN_BYTES && std::all_of(login.begin(), login.end(), login_character);
}

bool same_login(std::string_view a, std::string_view b) {
    // With both ends given, lengths must match too: "Alpha" equals "alpha", but "alph" does not.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace lumbrake
