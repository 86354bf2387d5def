#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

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
};

}  // namespace lumbrake
