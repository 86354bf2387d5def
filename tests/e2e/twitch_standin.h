#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/hls_live_stream.h"
#include "tests/support/loopback_server.h"

namespace lumbrake::testing {

// How the stand-in's GraphQL endpoint behaves.
enum class GqlMode {
    normal,        // answers from the scenario
    stall,         // holds each reply (longer than the program's 10-second time-out), then answers
    server_error,  // 500 with a short JSON body
    garbage,       // 200 with a body that is not JSON
};
const char* to_string(GqlMode mode);

// One request as the stand-in saw it.
struct StandinRequest {
    std::chrono::steady_clock::time_point at;
    ReceivedRequest request;
    std::string kind;    // "inventory", "streams", "gql-other", or "page" for every GET
    std::string game;    // streams: the game named in the query
    GqlMode mode = GqlMode::normal;  // the mode the GraphQL endpoint was in

    std::string authorization() const { return request.header("Authorization"); }
};

// A Twitch stand-in on 127.0.0.1 for whole-program tests, in the test's own process:
//   POST /gql                the inventory query (its text holds "dropCampaignsInProgress") and the
//                            streams query (holds "streams"), answered from a scenario file; the
//                            inventory is answered only for the scenario's token ("OAuth <token>"),
//                            as for a signed-out viewer otherwise
//   GET  /login              the sign-in page: sets the cookie auth-token=<token> (max-age, path=/)
//   GET  /404                the not-found page
//   GET  /<login>            a channel page for each channel of the scenario: a video element, the
//                            mature-content gate, a drop claim button and the channel-points bonus
//                            icon that appear a while after the load; other logins get the not-found page
//   GET  /img/<name>.svg     a drop picture
//   GET  /events/<login>/<what>  what the channel page reports: "mature-accepted", "muted",
//                            "drop-offered", "drop-claimed", "bonus-offered", "bonus-claimed",
//                            "summary-clicked", and each change of the window's real visibility,
//                            "page-visible" (then "shown-at/<screenX>/<screenY>") or "page-hidden"
//   GET  /hls/...            the live stream that every channel page plays (hls.js, playlist, segments)
//   GET  /events/<login>/playback/<page>/<advanced ms>/<playing ms>/<pauses>/<longest stall ms>
//                            how the stream of one page load has played since its first frame
// Every request is logged with its arrival time. The server stops when the stand-in is destroyed, and
// by itself at the latest after `lifetime`.
//
// Scenario files (tests/e2e/scenarios/<name>.json): {"token": ..., "inventory": <answer>,
// "streams": {<game>: <answer>, ...}, "channels": [{"login", "game", "title", "claim_after_ms",
// "bonus_after_ms", "mature_gate"}, ...]}. The text "{{base}}" anywhere in the file stands for the
// stand-in's own address, so that picture addresses point at it.
class TwitchStandin {
public:
    explicit TwitchStandin(const std::string& scenario_name,
                           std::chrono::seconds lifetime = std::chrono::seconds(600));
    ~TwitchStandin();
    TwitchStandin(const TwitchStandin&) = delete;
    TwitchStandin& operator=(const TwitchStandin&) = delete;

    std::string site_root() const { return server_.base_url(); }
    std::string gql_url() const { return server_.gql_url(); }
    const std::string& token() const { return token_; }

    void set_mode(GqlMode mode);
    GqlMode mode() const;
    void set_stall(std::chrono::milliseconds hold);

    std::vector<StandinRequest> requests() const;
    // GraphQL requests only, in arrival order.
    std::vector<StandinRequest> gql_requests() const;
    // Waits until some request satisfies `match`; returns it, or no value after `timeout`.
    std::optional<StandinRequest> wait_for(const std::function<bool(const StandinRequest&)>& match,
                                           std::chrono::milliseconds timeout) const;
    std::optional<StandinRequest> wait_for_path(const std::string& path, std::chrono::milliseconds timeout) const;
    bool received_path(const std::string& path) const;

    // How the stream played in each channel page loaded so far: the latest report of each page.
    struct Playback {
        std::string login;
        std::string page;
        double advanced_seconds = 0;  // the video's progress
        double playing_seconds = 0;   // time since its first frame
        int pauses = 0;               // pauses the page did not ask for
        double longest_stall_seconds = 0;
    };
    std::vector<Playback> playback() const;

    void stop();

private:
    Reply answer_gql(const ReceivedRequest& request);
    Reply answer_page(const ReceivedRequest& request);
    void record(StandinRequest entry);

    nlohmann::json scenario_;
    std::string token_;
    HlsLiveStream stream_;
    LoopbackServer server_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<StandinRequest> log_;
    GqlMode mode_ = GqlMode::normal;
    std::chrono::milliseconds stall_{12000};
    bool stopping_ = false;
    std::thread lifetime_guard_;
};

}  // namespace lumbrake::testing
