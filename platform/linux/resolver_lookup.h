#pragma once

#include "platform/system_facts.h"

namespace lumbrake::platform {

// Host names resolved by the C library's resolver (getaddrinfo), as every other program's are.
class ResolverLookup final : public HostLookup {
public:
    std::vector<std::string> addresses(const std::string& host) override;
};

}  // namespace lumbrake::platform
