#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumbrake {

// A webhook address the program accepts: https:// to any host, or http:// to this machine only
// (127.0.0.0/8, [::1], localhost), since anything else would carry the address and the notices in
// clear over the network. The address is a credential (it alone lets anyone post there): it is never
// logged, and the panel shows it masked.
struct WebhookAddress {
    std::string url;     // as given
    std::string scheme;  // "https" or "http", lower-cased
    std::string host;    // lower-cased; an IPv6 address keeps its brackets
    std::string port;    // digits; empty when the scheme's own
    std::string path;    // from the first '/' on, query and fragment left out; may be empty
};

// The address in `text` when it is one the program accepts; none otherwise. Refused besides the
// schemes and hosts above: user names and passwords in the address (user@host: what would take them
// for the host?), spaces, control characters, backslashes and characters beyond ASCII anywhere (so
// that the address reads the same to every parser), a bad port, an empty or malformed host.
std::optional<WebhookAddress> parse_webhook_address(std::string_view text);

// Whether notices to `address` take Discord's form: Discord's hosts, or a path of Discord's webhooks
// (which a server of one's own may offer).
bool takes_discord_form(const WebhookAddress& address);

// The address as the panel shows it: scheme, host and port kept, anything after them as "/…".
std::string masked(const WebhookAddress& address);

}  // namespace lumbrake
