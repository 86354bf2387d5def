/*
 * Resolves a host name to the text forms of its IPv4 and IPv6 addresses, without duplicates and in
 * the resolver's order. A failed lookup and one with no usable address both end in
 * std::runtime_error, so a returned list is never empty.
 */
#include "platform/linux/resolver_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>

namespace lumbrake::platform {

std::vector<std::string> ResolverLookup::addresses(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list each address several times, once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int status = getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0) throw std::runtime_error(gai_strerror(status));
    std::vector<std::string> result;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        const void* address = nullptr;
        if (entry->ai_family == AF_INET) {
            address = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        } else if (entry->ai_family == AF_INET6) {
            address = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
        }
        // Entries of other families, or that cannot be written as text, are passed over.
        if (address == nullptr || inet_ntop(entry->ai_family, address, text, sizeof text) == nullptr) continue;
        if (std::find(result.begin(), result.end(), text) == result.end()) result.emplace_back(text);
    }
    freeaddrinfo(found);
    if (result.empty()) throw std::runtime_error("no address");
    return result;
}

}  // namespace lumbrake::platform
