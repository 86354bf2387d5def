#pragma once

#include <cstddef>
#include <optional>

namespace lumbrake {

// The sign-in token that Twitch turned down (a 401 answer, or no user), and when it is tried again in
// the background: 5 minutes after the refusal, then 10, 20, 40 and from then on every 60 minutes, so
// that a passing fault on Twitch's side never keeps a signed-in user out for long, nor is a token that
// stays refused asked about all night. Another token (a new sign-in) is tried at once.
class RefusedToken {
public:
    static constexpr double FIRST_WAIT = 300;
    static constexpr double LONGEST_WAIT = 3600;

    // Whether a token has been turned down, so that a cookie counts as a sign-in only once Twitch has
    // taken its token.
    bool any() const { return token_.has_value(); }

    // Whether the token hashed `token` is to be tried at `now` (monotonic seconds).
    bool due(std::size_t token, double now) const;

    // Twitch turned the token hashed `token` down at `now` (again, when it is the same one: the wait
    // before the next try doubles).
    void refused(std::size_t token, double now);

    // Twitch took a token: nothing is turned down any more.
    void accepted() { *this = RefusedToken(); }

private:
    std::optional<std::size_t> token_;
    double refused_at_ = 0;
    double wait_ = FIRST_WAIT;
};

}  // namespace lumbrake
