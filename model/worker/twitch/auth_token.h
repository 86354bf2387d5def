#pragma once

#include <string>

namespace lumbrake {

// The sign-in token in a page's cookie text ("a=1; auth-token=xyz; b=2"): the first entry that
// begins with "auth-token=" once trimmed; the token is that entry, as split, between its first and
// its second "=" (or its end). Empty when there is no such entry.
std::string token_from_cookies(const std::string& cookies);

// Whether the cookie text holds a sign-in: an entry that token_from_cookies takes, with a token that
// is not empty. The sign-in test of the worker, which agrees with the token that requests carry.
bool cookies_show_sign_in(const std::string& cookies);

}  // namespace lumbrake
