#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model/worker/twitch/gql_pace.h"
#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/notifier.h"

namespace lumbrake {

// Where the worker finds Twitch. The program uses Twitch's own; tests use a loopback server.
struct Endpoints {
    std::string gql_url = "https://gql.twitch.tv/gql";
    std::string site_root = "https://www.twitch.tv";

    // The page of the site that the worker window shows while it watches no channel (at start, with
    // no game to watch, and when reloaded without a channel): the site's not-found page.
    std::string off_channel_page() const { return site_root + "/404"; }
};

// Whose worker window is shown for a sign-in: one account at a time, the others wait their turn.
// Any thread.
class SignInTurn {
public:
    // Whether `account` has the turn now (it takes it when nobody has it).
    bool take(const std::string& account) {
        std::lock_guard lock(mutex_);
        if (!holder_) holder_ = account;
        return holder_ == account;
    }
    void release(const std::string& account) {
        std::lock_guard lock(mutex_);
        if (holder_ == account) holder_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<std::string> holder_;
};

// What the worker is given besides the bridge: the endpoints, time, HTTP, timers, chance and the
// desktop's notifications.
struct WorkerContext {
    Endpoints endpoints;
    std::shared_ptr<platform::Clock> clock;
    std::shared_ptr<platform::HttpClient> http;
    // Runs `task` once, `seconds` later (on the worker's clock), on a thread other than the caller's.
    std::function<void(double seconds, std::function<void()> task)> start_timer;
    // A uniformly chosen index in [0, count); count is at least 1.
    std::function<std::size_t(std::size_t count)> random_index;
    // Desktop notifications of claims and of a sign-in to renew; none when empty.
    std::shared_ptr<platform::Notifier> notifier;
    // The account the worker earns for ("main" for the first), and the turn of the accounts' sign-ins
    // (none: the worker signs in whenever it needs to).
    std::string account = "main";
    std::shared_ptr<SignInTurn> sign_in_turn;
    // The pace of the GraphQL requests of every account (none: each request goes out at once).
    std::shared_ptr<GqlPace> gql_pace;
};

}  // namespace lumbrake
