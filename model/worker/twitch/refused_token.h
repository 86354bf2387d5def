#pragma once

#include <cstddef>
#include <optional>

namespace lumbrake {

// The sign-in token that Twitch turned down (a 401 answer, or no user), and when it is tried again in
// the background: 5 minutes after the refusal, then 10, 20, 40 and from then on every 60 minutes, so
// that a passing fault on Twitch's side never keeps a signed-in user out for long, nor is a token that
// stays refused asked about all night. Only Twitch's word that the token is bad counts as a refusal: a
// try that gets no answer (no network, a time-out, a server error, an integrity refusal) changes
// nothing of that rhythm and is made again a minute later. Another token (a new sign-in) is taken at
// once.
class RefusedToken {
public:
    static constexpr double FIRST_WAIT = 300;
    static constexpr double LONGEST_WAIT = 3600;
    static constexpr double UNANSWERED_RETRY = 60;

    // Whether a token has been turned down, so that a cookie counts as a sign-in only once Twitch has
    // taken its token.
    bool any() const { return token_.has_value(); }
    // Whether the token hashed `token` is the one turned down.
    bool is(std::size_t token) const { return token_ == token; }

    // Whether the token hashed `token` is to be tried at `now` (monotonic seconds).
    bool due(std::size_t token, double now) const;

    // Twitch turned the token hashed `token` down at `now` (again, when it is the same one: the wait
    // before the next try doubles).
    void refused(std::size_t token, double now);
    // A try of the token turned down got no answer at `now`: it is tried again a minute later.
    void unanswered(double now) { retry_at_ = now + UNANSWERED_RETRY; }

    // Twitch took a token, or another one came: nothing is turned down any more.
    void accepted() { *this = RefusedToken(); }

private:
    std::optional<std::size_t> token_;
    double refused_at_ = 0;
    double wait_ = FIRST_WAIT;
    double retry_at_ = 0;  // not before this, after a try without an answer
};

}  // namespace lumbrake
