#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/system_facts.h"

namespace lumbrake {

// Twitch's host names that the site, its player and its counting reach: the site, its GraphQL
// endpoint, the video playlists, the video and player CDNs, and the player's reports.
const std::vector<std::string>& twitch_hosts();

// What one host name resolved to; no addresses when it did not resolve (or not in time).
struct HostCheck {
    std::string host;
    std::vector<std::string> addresses;
};

// Whether `address` is a loopback address (127.0.0.0/8, ::1) or the unspecified one (0.0.0.0, ::):
// what ad-blocking DNS answers for the names it blocks.
bool blocking_address(const std::string& address);
// Whether any address of `check` is one of those.
bool blocked(const HostCheck& check);

// Runs every lookup of `hosts` in the background through `start_job` (which runs its job on another
// thread) and gives what they found within `limit_seconds` (real time); a lookup that failed or that
// had not ended by then has no addresses. Never waits longer than the limit.
std::vector<HostCheck> check_hosts(const std::vector<std::string>& hosts, std::shared_ptr<platform::HostLookup> lookup,
                                   const std::function<void(std::function<void()>)>& start_job, double limit_seconds);

// The log line said at start when some of Twitch's names resolve to such addresses; empty when none do.
std::string blocked_hosts_line(const std::vector<HostCheck>& checks);

// Everything a bug report says.
struct DiagnosticsInput {
    std::string version;
    platform::SystemFacts facts;
    std::vector<HostCheck> hosts;
    nlohmann::ordered_json settings;   // the settings as in the file
    std::vector<std::string> log;      // the newest lines, oldest first
    // Texts that must not appear anywhere in the report (the sign-in cookie's values, the webhook
    // address); short ones (under 8 characters) cannot be told from ordinary words and are left.
    std::vector<std::string> secrets;
};

// The plain-text report: the program and its machine, the host names, the settings (the webhook
// address only as set or not set, a key the program does not know by name only), and the last 200 log
// lines. No secret of `input.secrets`, no sign-in token or cookie and no webhook address is in it.
std::string diagnostics_report(const DiagnosticsInput& input);

// `text` with every secret, and whatever has the shape of a credential (a token after "auth-token=",
// "OAuth" or "Authorization", a cookie header, a webhook address), replaced by "[hidden]".
std::string hide_secrets(std::string text, const std::vector<std::string>& secrets);

// The values of the entries of a cookie text ("a=1; auth-token=xyz"), which are all kept out of reports.
std::vector<std::string> cookie_values(const std::string& cookies);

}  // namespace lumbrake
