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

#include "tests/support/drop_ledger.h"
#include "tests/support/hls_live_stream.h"
#include "tests/support/integrity_tokens.h"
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

// The parts of Twitch that an outage takes down: their field of the answer comes back null, with an error
// that names it ("Failed to fetch from Subgraph"), and the rest of the answer as usual.
enum class Outage {
    inventory,  // the inventory query: currentUser.inventory
    campaigns,  // the campaigns list: currentUser.dropCampaigns
};

// One request as the stand-in saw it.
struct StandinRequest {
    std::chrono::steady_clock::time_point at;
    ReceivedRequest request;
    // The program's own GraphQL requests: "inventory", "campaigns" (the campaigns list), "campaign" (one
    // campaign's details), "users" (channels' status by login), "streams", "status", "gql-other". What
    // the pages send: "page" for every GET of the site, "preflight" (OPTIONS at the GraphQL origin),
    // "integrity" (a token minted), "page-gql" (a page's own GraphQL operation), "claim" (a page's drop
    // claim).
    std::string kind;
    std::string game;    // streams: the game named in the query; status: the login asked about; users:
                         // the logins, joined by ","; campaign: the campaign's id; page-gql: the
                         // operation's name; claim: the drop's id
    GqlMode mode = GqlMode::normal;  // the mode the GraphQL endpoint was in
    std::string outcome;  // inventory, campaigns, campaign, users: "answered" or "refused: <why>" when
                          // gated, "outage" when past the gate (or not gated) its field was taken down;
                          // claim: its outcome
    std::string user;     // the login of the user it was for: the one whose token it carried (the
                          // Authorization header at the GraphQL origin, the auth-token cookie on the
                          // site); "" without a token, or with one that no user has now

    std::string authorization() const { return request.header("Authorization"); }
    // Whether the program sent it (rather than one of the stand-in's own pages).
    bool from_program() const {
        return kind == "inventory" || kind == "campaigns" || kind == "campaign" || kind == "users" ||
               kind == "streams" || kind == "status" || kind == "gql-other";
    }
};

// A Twitch stand-in on 127.0.0.1 for whole-program tests, in the test's own process. Two servers, two
// origins, as www.twitch.tv and gql.twitch.tv are: the site (site_root()) and the GraphQL endpoint
// (gql_url()), which answers the pages' CORS preflights and marks its answers for the site's origin.
//   POST /gql                told apart by their text, in this order: the inventory query (holds
//                            "dropCampaignsInProgress"), a page's claim ("claimDropRewards"), a page's
//                            own operation (has an operationName), a campaign's details
//                            ("dropCampaign(id:"), the channels' status ("users(logins:"), the
//                            campaigns list ("dropCampaigns"), the streams query ("streams") and one
//                            stream's status ("user(login:"), answered from a scenario file. The
//                            inventory, the list and the details are answered for the user whose
//                            current token ("OAuth <token>") the request carries (see Users), as for a
//                            signed-out viewer without one (a null currentUser, a null user); the
//                            details only for that user's own login (the list's currentUser.login),
//                            with a null dropCampaign for an unknown id. A request with any other
//                            token is answered 401, as Twitch answers a token that it does not take.
//                            currentUser gives the user's "id" always, and its "login" and
//                            "displayName" when the query's selection of currentUser names them (as
//                            GraphQL gives only what is asked). The streams answers leave out the
//                            scenario's channels that are offline or on another game by then; the status of a login (alone,
//                            or each of users(logins:)) follows its channel, or its entry in a streams
//                            answer (live on that game), and is a null user for a login known nowhere.
//                            A scenario with a fixed "inventory" has an empty campaigns list.
//                            During an outage (set_outage, scenario "outages") the inventory and the
//                            campaigns list of a signed-in viewer who passed the gate come back with
//                            their field null and {"errors": [{"message": "Failed to fetch from
//                            Subgraph", "path": ["currentUser", "inventory" or "dropCampaigns"]}]}
//   POST /integrity          (GraphQL origin) mints an integrity token for the page that asks:
//                            {"token": "v4.public.<random>", "expiration": <epoch ms>, "request_id"}
//   GET  /login              the sign-in page: sets the cookie auth-token=<token> of the default user
//                            (max-age, path=/); with "?as=<login>" its script goes on to
//                            /login/<login>, which signs in as that user (and answers the not-found
//                            page, setting nothing, for a login that is no user's). The step is the
//                            page's own because the stand-in's server does not see a request's query.
//   GET  /404                the not-found page
//   GET  /<login>            a channel page for each channel of the scenario: a video element, the
//                            mature-content gate, a drop claim button and the channel-points bonus
//                            icon that appear a while after the load; other logins get the not-found page
//   GET  /img/<name>.svg     a drop picture
//   GET  /events/<login>/<what>  what the channel page reports: "mature-accepted", "muted",
//                            "drop-offered", "drop-claimed", "bonus-offered", "bonus-claimed",
//                            "summary-clicked", and each change of the window's real visibility,
//                            "page-visible" (then "shown-at/<screenX>/<screenY>") or "page-hidden"
//   GET  /drops/inventory    the drops inventory page: the finished drops not yet claimed of the user
//                            whose auth-token cookie it carries, each with a "Claim Now" button
//                            ("Connect" for a campaign not connected)
//   GET  /assets/app.js      what every page of the site (channel, not-found, inventory) runs, as the
//                            web app does toward Twitch: a device id in the `unique_id` cookie, a
//                            session id per load, an integrity token minted at /integrity and minted
//                            anew before it expires, and the page's own GraphQL operation shortly after
//                            the load and every 20 s, with Client-Id, Authorization (when signed in),
//                            Client-Integrity, X-Device-Id, Client-Session-Id and Client-Version
//   GET  /hls/<login>/live.m3u8  the live playlist of one channel: 404 while the channel is offline,
//                            and always for a channel that "never_plays"
//   GET  /hls/...            the live stream's segments and hls.js; /ivs/... the IVS player
//   GET  /events/<login>/playback/<page>/<advanced ms>/<playing ms>/<pauses>/<longest stall ms>
//                            how the stream of one page load has played since its first frame
// Every request is logged with its arrival time and its user. The server stops when the stand-in is
// destroyed, and by itself at the latest after `lifetime`.
//
// Users, as Twitch has many: the scenario's own viewer ("token", "login" (default "lumbrake_viewer"),
// "display_name" (default: the login, capitalised), id "u-viewer") is the default user, and "users":
// [{"login", "token", "display_name" (default as above), "id" (default "u-<login>")}, ...] are more
// (logins and tokens each their own; a scenario that repeats one is refused with
// std::invalid_argument). Each user has a progress of its own: a DropLedger built from the scenario's
// "campaigns", or from "campaigns_of": {<login>: [...]} for a user whose campaigns differ, and its own
// minutes and claims. Every answer of the inventory, the campaigns list, the details, a page's claim
// and the claims a channel page offers is the asking user's, told by the token the request carries;
// a playback report credits the user whose auth-token cookie it carries (so two users' pages on one
// channel each earn for their own), and a report without a user's cookie credits nobody. Every ledger
// follows the progress of every page load, counting it only while the load reports with its user's
// cookie, so that a load whose cookie changes (a sign-in as another user in the same browser) gives
// each user only the time watched while signed in as that user. A claim that carries no token goes
// with the default user's claims. The channels, their status and the streams are the same for all.
// A scenario with a fixed "inventory" answers it to every user. The accessors without a login concern
// the default user; those with one raise std::invalid_argument for a login that is no user's.
//
// Scenario files (tests/e2e/scenarios/<name>.json): {"token": ..., "inventory": <answer>,
// "streams": {<game>: <answer>, ...}, "channels": [{"login", "game", "title", "claim_after_ms",
// "bonus_after_ms", "mature_gate", "offline" (offline from the start), "offline_after_s", "next_game",
// "next_game_after_s", "player", "never_plays", "hang_after_s", "hang_loads"}, ...], "sign_out_after_s":
// N, "login": the viewer's login, "display_name", "users": [...], "campaigns_of": {...} (see Users),
// "outages": [...], "image_error_drop": <drop id>}. "player": "ivs" plays the channel with the IVS
// player instead of hls.js.
//  - "never_plays": true: a channel that Twitch calls live (in the status and users answers, and in
//    the directory when its streams answer lists it) whose player never starts: its playlist is never
//    served (404, as an offline channel's), so its page's video never advances. Nothing else tells it
//    apart from a channel that plays.
//  - "hang_after_s": N, "hang_loads": K (default 1): the first K loads of the channel's page hang their
//    web process N seconds after the page's load event (a busy loop on its main thread, from a timer):
//    the page stops answering scripts and reporting, and its video stops once what was buffered has
//    played. Later loads play as any other channel's, so a program that replaces the hung page (in a
//    new engine process) goes on earning there.
//  - "outages": ["inventory", "campaigns"]: the outages on from the start (see set_outage).
//  - "image_error_drop": an everyday error on one field, not a refusal: while that drop's campaign is
//    in the inventory (of any user), the inventory answer gives its reward's imageAssetURL as null,
//    with an error {"message": "service timeout", "path": ["currentUser", "inventory",
//    "dropCampaignsInProgress", <i>, "timeBasedDrops", <j>, "benefitEdges", 0, "benefit",
//    "imageAssetURL"]}, the rest intact.
//
// Counting, as today's Twitch counts and gates ("counting": true, with "campaigns" as DropLedger reads
// them, "seconds_per_minute" (default 60) and "integrity_lifetime_s" (default 300)):
//  - the inventory, the campaigns list and the details are built from the campaigns; the inventory
//    lists a campaign in dropCampaignsInProgress only once it has begun (a credited minute, earlier
//    minutes, a claim, or "begun") and until every drop of it is claimed; the rewards awarded (a claim,
//    or a drop "claimed" before) are in its gameEventDrops, one entry per reward id {"id", "name",
//    "imageURL", "lastAwardedAt", "totalCount"}, given only when the query asks for "gameEventDrops"
//    as GraphQL gives only what is asked (see DropLedger); the reward ids agree in the inventory, the
//    list, the details and gameEventDrops; the list gives every campaign, without allow and
//    timeBasedDrops (null, missing) for a campaign with "list_details": false; a drop's minutes advance
//    only from the channel pages' playback reports that carry a user's current auth-token cookie (that
//    user's drops), for every campaign that counts on the channel then (see DropLedger: named
//    channels, start and end, a campaign of no game);
//  - the inventory, list, details and users queries and drop claims are answered only with a
//    Client-Integrity token minted within its lifetime for the same X-Device-Id, User-Agent and
//    sign-in; otherwise 200 with {"errors":[{"message":"failed integrity check","path":["currentUser"]}],
//    "data":{"currentUser":null}} ("user" for the details, "users" for the users query, in place of
//    "currentUser"); a token that Twitch does not take is still answered 401 first;
//  - a channel page shows a "Claim Now" button while a drop of its game (or of a campaign of no game
//    that names the channel) is finished and not claimed by the page's user; a click sends the page's claim, which is
//    taken unless the drop says "claim_fails", its campaign is not connected or it is not finished
//    (then the button stays).
// "startAt" and "endAt" may be written "{{in_minutes:N}}": the time N minutes after the stand-in starts.
// A channel goes offline, or on to `next_game`, that many seconds after the first load of its page; the
// default user's sign-in is turned down (see sign_out) N seconds after the program's first request with
// its token. The text "{{base}}" anywhere in the file stands for the stand-in's own address, so that
// picture addresses point at it.
class TwitchStandin {
public:
    explicit TwitchStandin(const std::string& scenario_name,
                           std::chrono::seconds lifetime = std::chrono::seconds(600));
    ~TwitchStandin();
    TwitchStandin(const TwitchStandin&) = delete;
    TwitchStandin& operator=(const TwitchStandin&) = delete;

    std::string site_root() const { return server_.base_url(); }
    std::string gql_origin() const { return gql_server_.base_url(); }
    std::string gql_url() const { return gql_server_.gql_url(); }
    // The Client-Version that the pages send (one per stand-in).
    const std::string& client_version() const { return client_version_; }
    // The token that the sign-in page gives and the endpoint takes now: of the default user, or of the
    // user `login`.
    std::string token() const;
    std::string token(const std::string& login) const;

    // Twitch ends a sign-in, the default user's or that of `login`: the token given so far is answered
    // 401 from now on, and the sign-in page gives a new one.
    void sign_out();
    void sign_out(const std::string& login);
    // A channel of the scenario goes offline, or on to another game, now.
    void set_offline(const std::string& login);
    void set_game(const std::string& login, const std::string& game);

    void set_mode(GqlMode mode);
    GqlMode mode() const;
    // Takes a part of Twitch down (or brings it back) now; see Outage.
    void set_outage(Outage part, bool on);
    void set_stall(std::chrono::milliseconds hold);

    std::vector<StandinRequest> requests() const;
    // The program's GraphQL requests only (see StandinRequest::from_program), in arrival order.
    std::vector<StandinRequest> gql_requests() const;
    // The pages' own GraphQL operations, in arrival order.
    std::vector<StandinRequest> page_gql_requests() const;

    // Counting, of the default user or of the user `login`: the minutes a drop has now (-1 for a drop
    // that user's campaigns do not have), the minutes earned since the start, the claims and how each
    // ended; and for all, the tokens minted and the requests refused for integrity.
    int minutes_of(const std::string& drop_id) const;
    int minutes_of(const std::string& drop_id, const std::string& login) const;
    // Minutes earned: each counted minute once, however many campaigns it advanced.
    int minutes_credited() const;
    int minutes_credited(const std::string& login) const;
    // Counted playback on channels for which no campaign of the user counted then, in minutes.
    double minutes_for_nothing() const;
    double minutes_for_nothing(const std::string& login) const;
    struct Claim {
        std::string drop_id;
        std::string outcome;  // DropLedger's outcome, "refused: <why>" for a failed integrity check, or
                              // "signed_out" for a claim that carried no token
    };
    std::vector<Claim> claims() const;
    std::vector<Claim> claims(const std::string& login) const;
    std::size_t tokens_minted() const;
    int integrity_refusals() const;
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
        int loads = 0;                     // of its page
        std::optional<bool> live;          // set by the test; else from the scenario's timings
        std::optional<std::string> game;   // likewise
    };

    // A user of the scenario: who it is, its sign-in and its progress.
    struct User {
        std::string login;
        std::string display_name;
        std::string id;
        std::string first_token;  // the scenario's
        std::string token;        // the one taken now
        int sign_outs = 0;
        DropLedger ledger;
        int minutes_credited = 0;
        std::vector<Claim> claims;
    };
    static constexpr std::size_t DEFAULT_USER = 0;
    // The users of a scenario, the default user first; raises std::invalid_argument for a scenario
    // whose users repeat a login or a token, or whose "campaigns_of" names no user.
    static std::vector<User> scenario_users(const std::string& name, const nlohmann::json& scenario);

    Reply answer_gql_origin(const ReceivedRequest& request);
    Reply answer_gql(const ReceivedRequest& request);
    Reply answer_integrity(const ReceivedRequest& request);
    Reply answer_page(const ReceivedRequest& request);
    // The sign-in page of a user (an index of users_).
    Reply login_page(std::size_t user);
    Reply channel_page(const std::string& login, const nlohmann::json& channel);
    Reply inventory_page(const ReceivedRequest& request);
    std::string app_script() const;
    // A playback report of a channel page: credits its minutes. Called with the lock held.
    void count_playback(const ReceivedRequest& request, SteadyTime now);
    // Whether the request may have an answer that needs integrity; "" when it may, else why not.
    // Called with the lock held.
    std::string integrity_refusal(const ReceivedRequest& request, SteadyTime now) const;
    // The user whose current token an Authorization header ("OAuth <token>") or a request's auth-token
    // cookie carries; no value for none. Called with the lock held.
    std::optional<std::size_t> user_of_authorization(const std::string& authorization) const;
    std::optional<std::size_t> user_of_cookie(const ReceivedRequest& request) const;
    // The user `login`; raises std::invalid_argument for a login that is no user's. Called with the
    // lock held.
    const User& user_named(const std::string& login) const;
    User& user_named(const std::string& login);
    // currentUser of an answer to `query` for `user`: its id, and its login and displayName when asked.
    static nlohmann::json current_user(const std::string& query, const User& user);
    nlohmann::json streams_answer(const std::string& game);
    // A user as the status and users answers give it, {"id", "login", "stream": null | {"id", "type",
    // "game": {"id", "name"}}}; null for a login known nowhere.
    nlohmann::json user_now(const std::string& login);
    nlohmann::json users_answer(const std::vector<std::string>& logins);
    // Called with the lock held.
    std::optional<ChannelNow> channel_now(const std::string& login, SteadyTime now) const;
    const nlohmann::json* scenario_channel(const std::string& login) const;
    void sign_out_locked(User& user);
    void record(StandinRequest entry);

    nlohmann::json scenario_;
    std::vector<User> users_;  // the default user first; made once, never resized, and each user's login,
                               // name and id never change (read without the lock)
    std::optional<SteadyTime> first_signed_request_;  // the program's first with the default user's token
    std::map<std::string, ChannelState> channels_;
    bool counting_ = false;
    IntegrityTokens tokens_{std::chrono::minutes(5)};
    int refusals_ = 0;
    std::string client_version_;
    HlsLiveStream stream_;
    LoopbackServer server_;
    LoopbackServer gql_server_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<StandinRequest> log_;
    GqlMode mode_ = GqlMode::normal;
    std::map<Outage, bool> outages_;
    std::chrono::milliseconds stall_{12000};
    bool stopping_ = false;
    std::thread lifetime_guard_;
};

}  // namespace lumbrake::testing
