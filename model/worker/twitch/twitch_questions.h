#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/worker/twitch/refusals.h"

namespace lumbrake {

// What the worker's parts ask of Twitch's GraphQL endpoint and tell it back: the questions, the
// refusals read from an answer, and what an answer said of the user (the sign-out rule). The worker's
// GraphQL client answers them; a part's tests answer them from a table. Worker thread only.
class TwitchQuestions {
public:
    virtual ~TwitchQuestions() = default;

    // Posts `query` and gives its answer as it came, or no value after a failure (told in the log).
    virtual std::optional<nlohmann::ordered_json> fetch(const std::string& query) = 0;
    // Whether `reply` refuses a query whose data hangs at `path` (see errors_of); logs it.
    virtual std::optional<std::string> refused(const nlohmann::ordered_json& reply, const AnswerPath& path) = 0;
    // Sends `query` and gives its answer, or none when there is none or Twitch refused it. With
    // `renew`, an integrity refusal loads the page again and the question is asked once more.
    virtual std::optional<nlohmann::ordered_json> ask(const std::string& query, const AnswerPath& path,
                                                      bool renew) = 0;
    // An answer named no user at `now` (monotonic seconds); an answer had the user.
    virtual void null_user(double now) = 0;
    virtual void user_seen() = 0;
};

}  // namespace lumbrake
