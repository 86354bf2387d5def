#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <random>
#include <string>

namespace lumbrake::testing {

// The integrity tokens of a Twitch stand-in: minted for a page at its request, each tied to the device
// id, the browser's User-Agent and the sign-in of that request, and good for a lifetime from then.
// Not thread-safe: the stand-in calls it under its own lock.
class IntegrityTokens {
public:
    using Time = std::chrono::steady_clock::time_point;

    explicit IntegrityTokens(std::chrono::milliseconds lifetime);

    struct Minted {
        std::string token;        // "v4.public.<random>"
        Time minted_at;
        std::string device_id;
        std::string user_agent;
        std::string authorization;  // "OAuth <token>" of the minting request, "" when signed out
    };
    // A new token for a request with these values.
    const Minted& mint(const std::string& device_id, const std::string& user_agent, const std::string& authorization,
                       Time now);

    enum class Verdict { accepted, missing, unknown, expired, other_device, other_agent, other_sign_in };
    // Whether a request with these values may use `token` at `now`.
    Verdict check(const std::string& token, const std::string& device_id, const std::string& user_agent,
                  const std::string& authorization, Time now) const;

    std::chrono::milliseconds lifetime() const { return lifetime_; }
    std::size_t minted_count() const { return tokens_.size(); }

private:
    std::chrono::milliseconds lifetime_;
    std::map<std::string, Minted> tokens_;
    std::mt19937_64 random_;
};

const char* to_string(IntegrityTokens::Verdict verdict);

}  // namespace lumbrake::testing
