#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "model/worker/page/page_watch.h"
#include "model/worker/twitch/gql_pace.h"
#include "model/worker/twitch/refusals.h"
#include "model/worker/twitch/twitch_questions.h"
#include "model/worker/page/window_driver.h"
#include "model/worker/worker_context.h"
#include "platform/web_window.h"

namespace lumbrake {

// Twitch's public web client id: it names Twitch's own web client, not a user, and is no secret.
extern const std::string CLIENT_ID;

// The worker's GraphQL client: posts queries to Twitch with the sign-in of the worker window's page and
// that page's identity, going through the page's own fetch for a while after Twitch refused a request
// of the program's own for its integrity; reads refusals, and keeps the sign-out rule. Worker thread
// only, except sign_in_lost, which any thread may read.
class GqlClient final : public TwitchQuestions {
public:
    struct Parts {
        Endpoints endpoints;
        std::shared_ptr<platform::Clock> clock;
        std::shared_ptr<platform::HttpClient> http;
        std::function<void(const std::string&)> log;
        // The worker window (none before the shell has made it) and the watch in its page.
        WindowDriver& window;
        // Whether the worker still runs: waits end early when it no longer does.
        std::function<bool()> running;
        // Loads the worker window's page again (the page of the watched channel, or the off-channel
        // page); raises when the window cannot load now.
        std::function<void()> reload_page;
        // The pace that every account's requests keep, and the account these are for; none: no pace.
        std::shared_ptr<GqlPace> pace;
        std::string account;
    };
    explicit GqlClient(Parts parts);

    // Posts one query and returns the parsed answer, or no value when there is no worker window or the
    // request failed (after one log line). A 401 answer also marks the sign-in lost.
    std::optional<nlohmann::ordered_json> fetch(const std::string& query) override;

    // Whether `reply` is a refusal for a query whose data hangs at `path` (see errors_of); logs it, or
    // an error on a field beside or inside the data (each kind at most once an hour).
    std::optional<std::string> refused(const nlohmann::ordered_json& reply, const AnswerPath& path) override;
    // Sends `query` and gives its answer, or none when there is none or Twitch refused it. With
    // `renew`, an integrity refusal loads the page again and the question is asked once more.
    std::optional<nlohmann::ordered_json> ask(const std::string& query, const AnswerPath& path, bool renew) override;

    // After the start or a sign-in: forgets the identity learnt so far and gives the site's page in
    // the worker window up to 15 seconds to make its first request.
    void await_page_identity();

    // The sign-out rule. A new sign-in starts with the sign-in taken and the user seen.
    bool sign_in_lost() const { return sign_in_lost_; }
    void mark_sign_in_lost();
    void signed_in_anew();
    // An answer without the user at `now` (monotonic seconds): marks the sign-in lost when that
    // confirms a sign-out (see NullUserWatch).
    void null_user(double now) override;
    void user_seen() override { null_user_.user_seen(); }
    // The hash of the token that Twitch stopped taking (0 before any).
    std::size_t lost_token() const { return lost_token_hash_; }
    // Whether the latest request was answered 401: Twitch does not take its token.
    bool last_unauthorized() const { return last_unauthorized_; }

private:
    // The two ways a request goes out: the program's own, and the page's own fetch.
    nlohmann::ordered_json post(const HttpHeaders& headers, const std::string& body);
    nlohmann::ordered_json post_from_page(platform::WebWindow& window, const HttpHeaders& headers,
                                          const std::string& body);
    // The newest identity of the site's page; no value before any.
    std::optional<PageIdentity> page_identity();
    // After an integrity refusal: loads the page again (it mints a fresh token) and waits for its next
    // request. True once the page has sent one.
    bool renew_page_identity();

    Parts parts_;
    std::atomic<bool> sign_in_lost_{false};
    std::atomic<std::size_t> sent_token_hash_{0};  // the token of the latest request, hashed
    std::atomic<std::size_t> lost_token_hash_{0};  // the token that Twitch stopped taking, hashed
    bool last_unauthorized_ = false;
    std::optional<PageIdentity> identity_;
    std::optional<double> from_page_since_;  // monotonic; since when requests go out from the page
    RefusalLog refusal_log_;
    NullUserWatch null_user_;
};

}  // namespace lumbrake
