/*
 * Mints random tokens and later judges whether a request may use one, by comparing the request
 * with the values stored at minting. mint() files each token in a map under its own text; check()
 * looks it up there and reports the first condition that fails. The caller passes the time to
 * both, so a test can age a token without waiting. Nothing leaves the map, which is why an expired
 * token can still be told from an unknown one.
 */
#include "tests/support/integrity_tokens.h"

namespace lumbrake::testing {

IntegrityTokens::IntegrityTokens(std::chrono::milliseconds lifetime)
    : lifetime_(lifetime), random_(std::random_device{}()) {}

const IntegrityTokens::Minted& IntegrityTokens::mint(const std::string& device_id, const std::string& user_agent,
                                                     const std::string& authorization, Time now) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string token;
    // Draws again on a collision, because storing under an existing key would overwrite the
    // earlier token's record.
    do {
        token = "v4.public.";
        for (int i = 0; i < 96; ++i) token += ALPHABET[random_() % 64];
    } while (tokens_.contains(token));
    return tokens_[token] = Minted{token, now, device_id, user_agent, authorization};
}

IntegrityTokens::Verdict IntegrityTokens::check(const std::string& token, const std::string& device_id,
                                                const std::string& user_agent, const std::string& authorization,
                                                Time now) const {
    if (token.empty()) return Verdict::missing;
    const auto found = tokens_.find(token);
    if (found == tokens_.end()) return Verdict::unknown;
    const Minted& minted = found->second;
    // The end of the lifetime is exclusive: with 1000 ms, a token passes 999 ms after minting and
    // is expired at 1000 ms. A time before minting counts as expired too.
    if (now < minted.minted_at || now - minted.minted_at >= lifetime_) return Verdict::expired;
    if (device_id != minted.device_id) return Verdict::other_device;
    if (user_agent != minted.user_agent) return Verdict::other_agent;
    if (authorization != minted.authorization) return Verdict::other_sign_in;
    return Verdict::accepted;
}

const char* to_string(IntegrityTokens::Verdict verdict) {
    switch (verdict) {
        case IntegrityTokens::Verdict::accepted: return "accepted";
        case IntegrityTokens::Verdict::missing: return "missing";
        case IntegrityTokens::Verdict::unknown: return "unknown";
        case IntegrityTokens::Verdict::expired: return "expired";
        case IntegrityTokens::Verdict::other_device: return "other_device";
        case IntegrityTokens::Verdict::other_agent: return "other_agent";
        case IntegrityTokens::Verdict::other_sign_in: return "other_sign_in";
    }
    return "?";
}

}  // namespace lumbrake::testing
