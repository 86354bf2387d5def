#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumbrake {

// The first error's message of an answer with a non-empty `errors` list ("" when it has none), or no
// value for an answer without errors.
std::optional<std::string> refusal_message(const nlohmann::ordered_json& reply);

// Where the data that a query is for hangs in its answer: the root field first (`currentUser`, `game`,
// `user`, `users`), then the fields down to what the caller reads (`inventory`,
// `dropCampaignsInProgress`).
using AnswerPath = std::vector<std::string>;

// What the errors of an answer mean for a query whose data hangs at `path`. A refusal is an answer
// with errors whose `data` or `data.<root>` is null or missing, or one of whose errors has no `path` or
// a path that names a field on the way to the data itself (the root, or the inventory when the
// campaigns in progress are read): its data says nothing then (a null user is neither a sign-out nor
// an empty list, a null inventory no sign that every drop was claimed). Any other error is on a field
// beside or inside the data (an image address that timed out): the data is read as usual.
struct AnswerErrors {
    std::optional<std::string> refusal;  // the first error's message ("" when none) of a refusal
    std::optional<std::string> partial;  // the first error's message of an answer that is no refusal
};
AnswerErrors errors_of(const nlohmann::ordered_json& reply, const AnswerPath& path);

// Whether a refusal is for the request's integrity token (missing, stale, or from another browser).
bool is_integrity_refusal(const std::string& message);

// Which refusals to write in the log: each kind (its message) at most once an hour.
class RefusalLog {
public:
    static constexpr double QUIET_FOR = 3600;

    // Whether a refusal with `message`, seen at `now` (monotonic seconds), should be logged; notes it.
    bool should_log(const std::string& message, double now);

private:
    std::map<std::string, double> logged_at_;
};

// When the next drop check is due. Checks come more than 60 seconds apart; after a failed check (no
// answer, a refused one, one without the user's data) the next waits 60 seconds, then twice as long
// after each further failure up to 10 minutes, and 60 again after a check that worked.
class CheckSchedule {
public:
    static constexpr double INTERVAL = 60;
    static constexpr double LONGEST = 600;

    bool due(double now) const { return !last_ || now - *last_ > wait_; }
    void done(double now, bool worked);

private:
    std::optional<double> last_;
    double wait_ = INTERVAL;
    int failures_ = 0;
};

// The sign-out rule: Twitch has ended the sign-in when it answers 401, or answers a null user
// without any error twice, at least 30 seconds apart. A null user once may be a passing fault.
class NullUserWatch {
public:
    static constexpr double CONFIRM_AFTER = 30;

    // A null user at `now`; true when that confirms the sign-out.
    bool null_user(double now);
    // The user was there.
    void user_seen() { first_.reset(); }

private:
    std::optional<double> first_;
};

}  // namespace lumbrake
