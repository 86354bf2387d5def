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
    std::string kind;    // "inventory", "streams", "status", "gql-other", or "page" for every GET
    std::string game;    // streams: the game named in the query; status: the login asked about
    GqlMode mode = GqlMode::normal;  // the mode the GraphQL endpoint was in

    std::string authorization() const { return request.header("Authorization"); }
};

// A Twitch stand-in on 127.0.0.1 for whole-program tests, in the test's own process:
//   POST /gql                the inventory query (its text holds "dropCampaignsInProgress"), the
//                            streams query (holds "streams") and the stream status query (holds
//                            "user(login:"), answered from a scenario file. The inventory is answered
//                            only for the current token ("OAuth <token>"), as for a signed-out viewer
//                            without one; a request with any other token is answered 401, as Twitch
//                            answers a token that it does not take. The streams answers leave out the
//                            scenario's channels that are offline or on another game by then; the
//                            status of a login follows its channel, or its entry in a streams answer
//                            (live on that game), and is a null user for a login known nowhere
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
// "bonus_after_ms", "mature_gate", "offline_after_s", "next_game", "next_game_after_s"}, ...],
// "sign_out_after_s": N}. A channel goes offline, or on to `next_game`, that many seconds after the
// first load of its page; the sign-in is turned down (see sign_out) N seconds after the first request
// with the token. The text "{{base}}" anywhere in the file stands for the stand-in's own address, so
// that picture addresses point at it.
class TwitchStandin {
public:
    explicit TwitchStandin(const std::string& scenario_name,
                           std::chrono::seconds lifetime = std::chrono::seconds(600));
    ~TwitchStandin();
    TwitchStandin(const TwitchStandin&) = delete;
    TwitchStandin& operator=(const TwitchStandin&) = delete;

    std::string site_root() const { return server_.base_url(); }
    std::string gql_url() const { return server_.gql_url(); }
    // The token that the sign-in page gives and the endpoint takes now.
    std::string token() const;

    // Twitch ends the sign-in: the token given so far is answered 401 from now on, and the sign-in page
    // gives a new one.
    void sign_out();
    // A channel of the scenario goes offline, or on to another game, now.
    void set_offline(const std::string& login);
    void set_game(const std::string& login, const std::string& game);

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
    using SteadyTime = std::chrono::steady_clock::time_point;

    // What a channel of the scenario does at a moment: live or not, and on which game.
    struct ChannelNow {
        bool live = true;
        std::string game;
    };
    struct ChannelState {
        std::optional<SteadyTime> first_load;
        std::optional<bool> live;          // set by the test; else from the scenario's timings
        std::optional<std::string> game;   // likewise
    };

    Reply answer_gql(const ReceivedRequest& request);
    Reply answer_page(const ReceivedRequest& request);
    nlohmann::json streams_answer(const std::string& game);
    nlohmann::json status_answer(const std::string& login);
    // Called with the lock held.
    std::optional<ChannelNow> channel_now(const std::string& login, SteadyTime now) const;
    const nlohmann::json* scenario_channel(const std::string& login) const;
    void sign_out_locked();
    void record(StandinRequest entry);

    nlohmann::json scenario_;
    std::string token_;
    int sign_outs_ = 0;
    std::optional<SteadyTime> first_signed_request_;
    std::map<std::string, ChannelState> channels_;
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
