/*
 * Takes a typed address apart and refuses it at the first part that breaks a rule: its characters,
 * then scheme, user info, port and host. The host is lowercased before it is checked, because the
 * host tests compare with lowercase names. The parsed parts then serve to choose the message form
 * and to build a text that can be shown without the path or query.
 */
#include "model/webhook/webhook_address.h"

#include <cctype>
#include <charconv>

namespace lumbrake {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char is needed: std::tolower is undefined for negative char values.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool is_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    }
    return true;
}

// A dotted quad of four decimal numbers up to 255, as "127.0.0.1"; its first number in `first`.
bool is_ipv4(std::string_view host, int& first) {
    int parts = 0;
    while (true) {
        const auto dot = host.find('.');
        const std::string_view part = host.substr(0, dot);
        int value = 0;
        // At most three digits, so the number always fits an int and the conversion cannot fail.
        if (!is_digits(part) || part.size() > 3) return false;
        std::from_chars(part.data(), part.data() + part.size(), value);
        if (value > 255) return false;
        // Written even when a later part fails, so `first` means something only when the result is
        // true.
        if (parts == 0) first = value;
        ++parts;
        if (dot == std::string_view::npos) break;
        host.remove_prefix(dot + 1);
    }
    return parts == 4;
}

// Labels of letters, digits and '-' between dots, none empty.
bool is_host_name(std::string_view host) {
    if (host.empty()) return false;
    std::size_t label = 0;
    for (const char c : host) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-') return false;
        ++label;
    }
    // Zero here means the name ended in a dot, which is refused like an empty label.
    return label != 0;
}

bool is_ipv6_literal(std::string_view host) {
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
    for (const char c : host.substr(1, host.size() - 2)) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.') return false;
    }
    return true;
}

bool is_loopback(const std::string& host) {
    int first = 0;
    if (is_ipv4(host, first)) return first == 127;
    return host == "localhost" || host == "[::1]";
}

bool is_discord_host(const std::string& host) {
    for (const std::string domain : {"discord.com", "discordapp.com"}) {
        // The dot put before the domain makes only true subdomains match: a name that merely ends
        // in the same letters does not.
        if (host == domain || (host.size() > domain.size() && host.ends_with("." + domain))) return true;
    }
    return false;
}

}  // namespace

std::optional<WebhookAddress> parse_webhook_address(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Only printable ASCII passes: no spaces, control characters or bytes from 0x7f up. The
        // backslash is refused as well, since some URL parsers read it as a slash and would end
        // the host elsewhere.
        if (byte <= 0x20 || byte >= 0x7f || c == '\\') return std::nullopt;
    }
    WebhookAddress address;
    address.url = std::string(text);
    const auto separator = text.find("://");
    if (separator == std::string_view::npos) return std::nullopt;
    address.scheme = lower(text.substr(0, separator));
    if (address.scheme != "https" && address.scheme != "http") return std::nullopt;
    std::string_view rest = text.substr(separator + 3);
    const auto authority_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authority_end);
    if (authority.find('@') != std::string_view::npos) return std::nullopt;

    std::string_view host = authority;
    // The port follows the last ':' outside an IPv6 literal's brackets.
    const auto colon = authority.rfind(':');
    // In "[::1]" the last colon is at 2, before the bracket at 4, so there is no port; in
    // "[::1]:8080" it is at 5, and 8080 is the port.
    if (colon != std::string_view::npos && (authority.front() != '[' || colon > authority.rfind(']'))) {
        const std::string_view port = authority.substr(colon + 1);
        int number = 0;
        // Five digits make at most 99999, which fits an int; a colon with nothing after it is
        // refused here too.
        if (!is_digits(port) || port.size() > 5) return std::nullopt;
        std::from_chars(port.data(), port.data() + port.size(), number);
        if (number < 1 || number > 65535) return std::nullopt;
        address.port = std::string(port);
        host = authority.substr(0, colon);
    }
    address.host = lower(host);
    // A dotted IPv4 address passes as a host name, being digits between dots.
    if (!is_ipv6_literal(address.host) && !is_host_name(address.host)) return std::nullopt;
    // Unencrypted http is accepted only when the notice stays on this machine.
    if (address.scheme == "http" && !is_loopback(address.host)) return std::nullopt;

    if (authority_end != std::string_view::npos) {
        const std::string_view after = rest.substr(authority_end);
        // Query and fragment are left out: "/a/b?c=1" gives "/a/b".
        address.path = std::string(after.substr(0, after.find_first_of("?#")));
    }
    return address;
}

bool takes_discord_form(const WebhookAddress& address) {
    return is_discord_host(address.host) || address.path.starts_with("/api/webhooks/");
}

std::string masked(const WebhookAddress& address) {
    std::string shown = address.scheme + "://" + address.host;
    if (!address.port.empty()) shown += ":" + address.port;
    const std::string_view url = address.url;
    // The search starts behind "://", whose own slashes would match: at 8 for "https", which has 5
    // letters.
    const auto after_authority = url.find_first_of("/?#", address.scheme.size() + 3);
    // A lone "/" hides nothing, so no "/…" is added for it; anything longer is replaced, as it may
    // hold the credential.
    if (after_authority != std::string_view::npos && url.substr(after_authority) != "/") shown += "/…";
    return shown;
}

}  // namespace lumbrake
