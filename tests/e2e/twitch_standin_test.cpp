// The tests' Twitch stand-in itself, with real pages in the real engine: its pages behave toward the
// GraphQL origin as Twitch's web app does, its inventory is gated on a token that a page minted,
// minutes come only from a signed-in channel page that plays, and each of several users has answers,
// minutes and claims of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include "model/worker/browser_thread.h"
#include "platform/linux/curl_http_client.h"
#include "tests/e2e/twitch_standin.h"
#include "tests/support/engine_harness.h"

#include <httplib.h>

namespace lumbrake::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string REFUSAL =
    R"({"errors":[{"message":"failed integrity check","path":["currentUser"]}],"data":{"currentUser":null}})";
const std::string INVENTORY_QUERY = R"({"query": "query { currentUser { inventory { dropCampaignsInProgress { status } } } }"})";

json eval(platform::WebWindow& window, const std::string& expression) {
    return window.run_script(expression).value_or(json());
}

std::string cookie(platform::WebWindow& window, const std::string& name) {
    return eval(window, "(document.cookie.match(/(?:^|; )" + name + "=([^;]*)/) || [null, ''])[1]").get<std::string>();
}

using Headers = std::vector<std::pair<std::string, std::string>>;

// A GraphQL request as the program sends it, with libcurl, signed in with `token`, and the extra
// headers given.
std::string ask_as(const TwitchStandin& standin, const std::string& token, const std::string& body,
                   const Headers& extra, const std::string& path = "/gql") {
    platform::HttpRequest request;
    request.url = standin.gql_origin() + path;
    request.headers = {{"Client-ID", "kimne78kx3ncx6brgo4mv6wki5h1ko"},
                       {"Content-Type", "application/json"},
                       {"Authorization", "OAuth " + token}};
    request.headers.insert(request.headers.end(), extra.begin(), extra.end());
    request.body = body;
    return platform::CurlHttpClient().post(request);
}

// The same, signed in as the default user.
std::string ask(const TwitchStandin& standin, const std::string& body, const Headers& extra,
                const std::string& path = "/gql") {
    return ask_as(standin, standin.token(), body, extra, path);
}

std::string ask_inventory(const TwitchStandin& standin, const Headers& extra) {
    return ask(standin, INVENTORY_QUERY, extra);
}

std::string query_body(const std::string& query) { return json{{"query", query}}.dump(); }

platform::WindowOptions page_window(const std::string& url) {
    platform::WindowOptions options;
    options.title = "Twitch stand-in";
    options.url = url;
    options.width = 1280;
    options.height = 720;
    options.muted = true;
    return options;
}

// The milliseconds that the latest playback report of each load of a channel's page gave, in order.
std::vector<std::int64_t> advanced_ms(const TwitchStandin& standin, const std::string& login) {
    std::vector<std::int64_t> loads;
    for (const auto& page : standin.playback()) {
        if (page.login == login) loads.push_back(std::llround(page.advanced_seconds * 1000));
    }
    return loads;
}

TEST(TwitchStandin, PagesMintTokensAndSendTheirIdentityAcrossOriginsAndOnlyTheirTokensOpenTheInventory) {
    TwitchStandin standin("standin_gate");
    ASSERT_NE(standin.gql_origin(), standin.site_root());
    EngineHarness harness;
    auto window = harness.create_window(page_window(standin.site_root() + "/login"));
    harness.run(
        [&] {
            ASSERT_TRUE(EngineHarness::wait_until(*window, "/auth-token=/.test(document.cookie)"));
            window->load_url(standin.site_root() + "/dst_gate");
            ASSERT_TRUE(EngineHarness::wait_until(*window, "!!(window.twitchApp && window.twitchApp.token())"));

            const std::string device = cookie(*window, "unique_id");
            EXPECT_TRUE(std::regex_match(device, std::regex("[0-9a-f]{32}"))) << device;
            const auto overlay = standin.wait_for(
                [](const StandinRequest& r) { return r.kind == "page-gql" && r.game == "VideoPlayerStatusOverlayChannel"; },
                10s);
            ASSERT_TRUE(overlay) << "the page sent no GraphQL request of its own";
            const auto minted = standin.wait_for([](const StandinRequest& r) { return r.kind == "integrity"; }, 0s);
            ASSERT_TRUE(minted);
            EXPECT_LE(std::chrono::duration<double>(overlay->at - minted->at).count(), 3.0);
            const auto& sent = overlay->request;
            EXPECT_EQ(sent.header("Origin"), standin.site_root());
            EXPECT_EQ(sent.header("Client-Id"), "kimne78kx3ncx6brgo4mv6wki5h1ko");
            EXPECT_EQ(sent.header("Authorization"), "OAuth " + standin.token());
            EXPECT_EQ(sent.header("Client-Integrity").rfind("v4.public.", 0), 0u) << sent.header("Client-Integrity");
            EXPECT_EQ(sent.header("X-Device-Id"), device);
            EXPECT_TRUE(std::regex_match(sent.header("Client-Session-Id"), std::regex("[0-9a-f]{16}")));
            EXPECT_EQ(sent.header("Client-Version"), standin.client_version());
            EXPECT_EQ(sent.header("Content-Type"), "text/plain;charset=UTF-8");
            EXPECT_EQ(minted->request.header("X-Device-Id"), device);
            EXPECT_TRUE(standin.wait_for([](const StandinRequest& r) { return r.kind == "preflight"; }, 0s))
                << "the browser asked the GraphQL origin nothing before its requests";
            EXPECT_TRUE(standin.gql_requests().empty()) << "the pages' requests are not the program's";

            // The program's request without a page's token is refused; with the page's token, device
            // id and browser it is answered; with another browser's agent, or once the token has
            // expired, it is refused.
            EXPECT_EQ(ask_inventory(standin, {}), REFUSAL);
            const std::string token = eval(*window, "window.twitchApp.token()").get<std::string>();
            const std::string agent = eval(*window, "navigator.userAgent").get<std::string>();
            const auto got_token = std::chrono::steady_clock::now();
            const std::vector<std::pair<std::string, std::string>> page_identity = {
                {"Client-Integrity", token}, {"X-Device-Id", device}, {"User-Agent", agent}};
            const json answer = json::parse(ask_inventory(standin, page_identity));
            const auto& campaigns = answer.at("/data/currentUser/inventory/dropCampaignsInProgress"_json_pointer);
            ASSERT_EQ(campaigns.size(), 1u) << answer.dump();
            EXPECT_EQ(campaigns[0]["self"]["isAccountConnected"], true);
            EXPECT_TRUE(campaigns[0].contains("accountLinkURL"));
            EXPECT_TRUE(std::regex_match(campaigns[0]["endAt"].get<std::string>(),
                                         std::regex("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ")));
            EXPECT_EQ(campaigns[0]["timeBasedDrops"][0]["requiredMinutesWatched"], 2);
            EXPECT_EQ(ask_inventory(standin, {{"Client-Integrity", token}, {"X-Device-Id", device}, {"User-Agent", "curl/8"}}),
                      REFUSAL);
            EXPECT_EQ(ask_inventory(standin, {{"Client-Integrity", token}, {"X-Device-Id", "0123"}, {"User-Agent", agent}}),
                      REFUSAL);
            std::this_thread::sleep_until(got_token + 6500ms);  // the token's lifetime is 6 s
            EXPECT_EQ(ask_inventory(standin, page_identity), REFUSAL);
            EXPECT_EQ(standin.integrity_refusals(), 4);
            // Meanwhile the page has minted a new one before the old one ran out.
            EXPECT_GE(standin.tokens_minted(), 2u);
            const std::string renewed = eval(*window, "window.twitchApp.token()").get<std::string>();
            EXPECT_NE(renewed, token);
            EXPECT_NO_THROW(json::parse(ask_inventory(standin, {{"Client-Integrity", renewed}, {"X-Device-Id", device},
                                                                {"User-Agent", agent}}))
                                .at("/data/currentUser/inventory"_json_pointer));

            // A token that Twitch does not take is still answered 401.
            platform::HttpRequest wrong;
            wrong.url = standin.gql_url();
            wrong.headers = {{"Authorization", "OAuth notTheToken"}};
            wrong.body = INVENTORY_QUERY;
            try {
                platform::CurlHttpClient().post(wrong);
                ADD_FAILURE() << "a wrong token was answered";
            } catch (const platform::HttpError& error) {
                EXPECT_EQ(error.status(), 401);
            }
        },
        90s);
}

TEST(TwitchStandin, MinutesComeOnlyFromPlayingSignedInPagesOfTheGameAndAFailedClaimStays) {
    TwitchStandin standin("standin_gate");
    EngineHarness harness;
    auto window = harness.create_window(page_window(standin.site_root() + "/dst_gate"));
    const auto play_for = [&](const std::string& login, int at_least_ms) {
        window->load_url(standin.site_root() + "/" + login);
        EXPECT_TRUE(EngineHarness::wait_until(
            *window, "!!(window.lumbrakePlayback && window.lumbrakePlayback.advanced >= " + std::to_string(at_least_ms) + ")",
            60s))
            << login << " did not play";
    };
    harness.run(
        [&] {
            // Signed out, a playing page counts nothing.
            ASSERT_TRUE(EngineHarness::wait_until(
                *window, "!!(window.lumbrakePlayback && window.lumbrakePlayback.advanced >= 3000)", 60s));
            std::this_thread::sleep_for(1500ms);  // a report or more after that
            EXPECT_EQ(standin.minutes_of("dst-long"), 0);

            window->load_url(standin.site_root() + "/login");
            ASSERT_TRUE(EngineHarness::wait_until(*window, "/auth-token=/.test(document.cookie)"));
            // A load of the game's channel: every whole 2 s it advanced, to each drop up to its need.
            play_for("dst_gate", 7000);
            // Another game (no campaign here), then the same channel again.
            play_for("hs_gate", 3000);
            const auto first_loads = advanced_ms(standin, "dst_gate");
            ASSERT_EQ(first_loads.size(), 2u);  // signed out, signed in
            const int first = static_cast<int>(first_loads[1] / 2000);
            EXPECT_GE(first, 3);
            EXPECT_EQ(standin.minutes_of("dst-long"), first);
            EXPECT_EQ(standin.minutes_of("dst-quick"), 2);
            EXPECT_EQ(standin.minutes_of("dst-stuck"), 3);
            EXPECT_EQ(standin.minutes_credited(), first);

            play_for("dst_gate", 5000);
            // The drops finished: the page offers their claims, and the worker's in-page script
            // clicks them. One is taken; the one that fails stays on offer.
            ASSERT_TRUE(EngineHarness::wait_until(
                *window, "document.querySelectorAll('.drop-notice button').length === 2", 15s));
            window->run_script(AUTO_CLAIM_SCRIPT);
            ASSERT_TRUE(standin.wait_for([](const StandinRequest& r) { return r.kind == "claim" && r.game == "dst-stuck"; }, 10s));
            ASSERT_TRUE(standin.wait_for([](const StandinRequest& r) { return r.kind == "claim" && r.game == "dst-quick"; }, 10s));
            EXPECT_TRUE(EngineHarness::wait_until(*window, "document.querySelectorAll('.drop-notice button').length === 1", 10s));
            EXPECT_EQ(eval(*window, "document.querySelector('.drop-notice').textContent"), "You earned a drop: Stuck ScarfClaim Now");
            std::map<std::string, std::string> outcomes;
            for (const auto& claim : standin.claims()) outcomes[claim.drop_id] = claim.outcome;
            EXPECT_EQ(outcomes, (std::map<std::string, std::string>{{"dst-quick", "claimed"}, {"dst-stuck", "refused"}}));

            // The inventory page offers what is left to claim.
            window->load_url(standin.site_root() + "/drops/inventory");
            ASSERT_TRUE(EngineHarness::wait_until(*window, "document.querySelectorAll('button[data-claim]').length === 1"));
            EXPECT_EQ(eval(*window, "document.querySelector('button[data-claim]').dataset.claim"), "dst-stuck");

            // Taken offline, a channel's playlist is gone: its page plays nothing and counts nothing.
            const int before = standin.minutes_of("dst-long");
            const auto loads = advanced_ms(standin, "dst_gate");
            ASSERT_EQ(loads.size(), 3u);
            EXPECT_EQ(before, first + static_cast<int>(loads[2] / 2000)) << "each load's unfinished minute is its own";
            standin.set_offline("dst_dark");
            window->load_url(standin.site_root() + "/dst_dark");
            ASSERT_TRUE(standin.wait_for_path("/hls/dst_dark/live.m3u8", 20s));
            std::this_thread::sleep_for(5s);
            EXPECT_EQ(eval(*window, "window.lumbrakePlayback.started"), json());
            EXPECT_EQ(standin.minutes_of("dst-long"), before);
        },
        240s);
}

// The scenario of the whole-program runs reads as the stand-in's counting mode: its campaigns start
// at nothing and its inventory is gated.
TEST(TwitchStandin, TheCountingScenarioStartsGated) {
    TwitchStandin standin("counting");
    for (const char* drop : {"dst-winter-hat", "dst-winter-scarf", "dst-spring-umbrella", "hs-arena-pack",
                             "hs-arena-portrait", "hs-linked-back"}) {
        EXPECT_EQ(standin.minutes_of(drop), 0) << drop;
    }
    EXPECT_EQ(ask_inventory(standin, {}), REFUSAL);
    EXPECT_EQ(standin.integrity_refusals(), 1);
    ASSERT_EQ(standin.gql_requests().size(), 1u);
    EXPECT_EQ(standin.gql_requests()[0].outcome, "refused: missing");
}

// The campaigns list, a campaign's details and the channels' status, as the program asks them, are gated
// like the inventory; the inventory lists a campaign only once a minute of it was credited (or it had
// minutes before), and a channel that no campaign names earns nothing.
TEST(TwitchStandin, TheCampaignQueriesAreGatedAndAnsweredAndTheInventoryListsACampaignOnceBegun) {
    TwitchStandin standin("campaigns");
    const std::string drop_fields = "id name requiredMinutesWatched startAt endAt benefitEdges { benefit { id name imageAssetURL } }";
    const std::string campaign_fields = "id name status startAt endAt accountLinkURL self { isAccountConnected } "
                                        "game { id name displayName } allow { isEnabled channels { id name displayName } } "
                                        "timeBasedDrops { " + drop_fields + " }";
    const std::string list = query_body("query { currentUser { id login dropCampaigns { " + campaign_fields + " } } }");
    const auto details = [&](const std::string& login, const std::string& id) {
        return query_body("query { user(login: \"" + login + "\") { dropCampaign(id: \"" + id + "\") { " +
                          campaign_fields + " } } }");
    };
    const auto users = [](const std::string& logins) {
        return query_body("query { users(logins: [" + logins + "]) { id login stream { id type game { id name } } } }");
    };
    const auto refusal = [](const std::string& field) {
        return R"({"errors":[{"message":"failed integrity check","path":[")" + field + R"("]}],"data":{")" + field +
               R"(":null}})";
    };

    // Without a page's token, each is refused with its own field null.
    EXPECT_EQ(ask(standin, list, {}), REFUSAL);
    EXPECT_EQ(ask(standin, details("campaign_viewer", "dst-spotlight"), {}), refusal("user"));
    EXPECT_EQ(ask(standin, users(R"("klei_both")"), {}), refusal("users"));
    std::vector<std::string> kinds;
    for (const auto& r : standin.gql_requests()) kinds.push_back(r.kind + " " + r.game + " " + r.outcome);
    EXPECT_EQ(kinds, (std::vector<std::string>{"campaigns  refused: missing", "campaign dst-spotlight refused: missing",
                                               "users klei_both refused: missing"}));

    // With a token minted for this device, browser and sign-in, they are answered.
    const Headers device = {{"X-Device-Id", "0123456789abcdef0123456789abcdef"}, {"User-Agent", "StandinTest/1"}};
    Headers identity = device;
    identity.emplace_back("Client-Integrity",
                          json::parse(ask(standin, "", device, "/integrity"))["token"].get<std::string>());
    const json campaigns = json::parse(ask(standin, list, identity))["data"]["currentUser"];
    EXPECT_EQ(campaigns["login"], "campaign_viewer");
    std::map<std::string, json> by_id;
    for (const auto& campaign : campaigns["dropCampaigns"]) by_id[campaign["id"].get<std::string>()] = campaign;
    ASSERT_EQ(by_id.size(), 5u) << campaigns.dump();
    EXPECT_EQ(by_id["dst-named"]["allow"]["channels"][1]["name"], "klei_one");
    EXPECT_EQ(by_id["dst-named"]["timeBasedDrops"][0]["id"], "dst-named-hat");
    EXPECT_TRUE(by_id["dst-spotlight"]["allow"].is_null());
    EXPECT_FALSE(by_id["dst-spotlight"].contains("timeBasedDrops"));
    EXPECT_TRUE(by_id["reward-weekend"]["game"].is_null());
    EXPECT_EQ(by_id["hs-fresh"]["allow"]["isEnabled"], false);
    EXPECT_GT(by_id["sdv-festival"]["startAt"].get<std::string>(), by_id["hs-fresh"]["startAt"].get<std::string>());

    const json spotlight = json::parse(ask(standin, details("campaign_viewer", "dst-spotlight"), identity));
    EXPECT_EQ(spotlight["data"]["user"]["dropCampaign"]["allow"]["channels"],
              json::parse(R"([{"id": "u-klei_both", "name": "klei_both", "displayName": "Klei_both"}])"));
    EXPECT_EQ(spotlight["data"]["user"]["dropCampaign"]["timeBasedDrops"][0]["requiredMinutesWatched"], 4);
    EXPECT_EQ(json::parse(ask(standin, details("campaign_viewer", "nope"), identity)),
              json::parse(R"({"data": {"user": {"id": "u-viewer", "dropCampaign": null}}})"));
    EXPECT_EQ(json::parse(ask(standin, details("klei_both", "dst-spotlight"), identity)),
              json::parse(R"({"data": {"user": null}})"));

    standin.set_offline("klei_one");
    const json status = json::parse(ask(standin, users(R"("klei_both", "klei_one", "nobody")"), identity));
    const json& found = status["data"]["users"];
    ASSERT_EQ(found.size(), 3u) << status.dump();
    EXPECT_EQ(found[0]["login"], "klei_both");
    EXPECT_EQ(found[0]["stream"]["type"], "live");
    EXPECT_EQ(found[0]["stream"]["game"]["name"], "Don't Starve Together");
    EXPECT_EQ(found[0]["stream"]["game"]["id"], by_id["dst-named"]["game"]["id"]);
    EXPECT_TRUE(found[1]["stream"].is_null());
    EXPECT_TRUE(found[2].is_null());
    EXPECT_EQ(standin.gql_requests().back().outcome, "answered");

    // The inventory: only the campaign with earlier minutes, until a channel's playback credits more.
    const auto inventory_ids = [&] {
        std::set<std::string> ids;
        const json answer = json::parse(ask_inventory(standin, identity));
        for (const auto& c : answer.at("/data/currentUser/inventory/dropCampaignsInProgress"_json_pointer)) {
            ids.insert(c["id"].get<std::string>());
        }
        return ids;
    };
    EXPECT_EQ(inventory_ids(), (std::set<std::string>{"dst-named"}));
    httplib::Client site(standin.site_root());
    const httplib::Headers signed_in = {{"Cookie", "auth-token=" + standin.token()}};
    // Two minutes on the channel both campaigns name, two on one that neither names.
    ASSERT_TRUE(site.Get("/events/klei_both/playback/load1/8000/8000/0/0", signed_in));
    ASSERT_TRUE(site.Get("/events/dst_plain_one/playback/load2/8000/8000/0/0", signed_in));
    EXPECT_EQ(standin.minutes_of("dst-named-hat"), 3);
    EXPECT_EQ(standin.minutes_of("dst-spotlight-scarf"), 2);
    EXPECT_EQ(standin.minutes_credited(), 2);
    EXPECT_DOUBLE_EQ(standin.minutes_for_nothing(), 2.0);
    EXPECT_EQ(inventory_ids(), (std::set<std::string>{"dst-named", "dst-spotlight"}));
}

// A token minted for a made-up device and browser, with the headers that go with it.
Headers page_identity(const TwitchStandin& standin) {
    Headers identity = {{"X-Device-Id", "0123456789abcdef0123456789abcdef"}, {"User-Agent", "StandinTest/1"}};
    identity.emplace_back("Client-Integrity",
                          json::parse(ask(standin, "", identity, "/integrity"))["token"].get<std::string>());
    return identity;
}

// The seconds between a time as Twitch writes it and `expected` (large when it is no time).
double seconds_off(const json& written, std::chrono::system_clock::time_point expected) {
    const auto time = written.is_string() ? parse_twitch_time(written.get<std::string>()) : std::nullopt;
    if (!time) return 1e9;
    return std::abs(std::chrono::duration<double>(*time - expected).count());
}

// What the viewer holds: a campaign leaves dropCampaignsInProgress with its last claim, and its rewards
// stay in gameEventDrops, given only to a query that asks for them. Outages take whole fields down and
// an image error one field, each behind the integrity gate.
TEST(TwitchStandin, OutagesAndFieldErrorsComeBehindTheGateAndClaimedRewardsStayInGameEventDrops) {
    TwitchStandin standin("standin_partial");
    const std::string list = query_body("query { currentUser { id login dropCampaigns { id name } } }");
    const std::string drop_fields =
        "id name requiredMinutesWatched benefitEdges { benefit { id name imageAssetURL } } "
        "self { currentMinutesWatched isClaimed dropInstanceID }";
    const std::string inventory = query_body("query { currentUser { id inventory { dropCampaignsInProgress { id "
                                             "timeBasedDrops { " + drop_fields + " } } } } }");
    const std::string holdings = query_body("query { currentUser { id inventory { dropCampaignsInProgress { id "
                                            "timeBasedDrops { " + drop_fields + " } } gameEventDrops { id name "
                                            "imageURL lastAwardedAt totalCount } } } }");
    const auto claim = [&](const std::string& drop, const Headers& identity) {
        const json body = {{"query", "mutation ClaimDrop($input: ClaimDropRewardsInput!) { claimDropRewards(input: "
                                     "$input) { status } }"},
                           {"variables", {{"input", {{"dropInstanceID", drop}}}}}};
        return ask(standin, body.dump(), identity);
    };
    const auto in_progress = [](const json& answer) {
        std::vector<std::string> ids;
        for (const auto& c : answer.at("/data/currentUser/inventory/dropCampaignsInProgress"_json_pointer)) {
            ids.push_back(c["id"].get<std::string>());
        }
        return ids;
    };
    const auto held = [](const json& answer, const std::string& reward) {
        for (const auto& entry : answer.at("/data/currentUser/inventory/gameEventDrops"_json_pointer)) {
            if (entry["id"] == reward) return entry;
        }
        return json();
    };

    // The gate comes first, down or not.
    standin.set_outage(Outage::inventory, true);
    EXPECT_EQ(ask(standin, inventory, {}), REFUSAL);
    EXPECT_EQ(ask(standin, list, {}), REFUSAL);

    // Past it: the part that is down is null with an error naming it, the rest of the user as usual.
    const Headers identity = page_identity(standin);
    EXPECT_EQ(ask(standin, inventory, identity),
              R"({"errors":[{"message":"Failed to fetch from Subgraph","path":["currentUser","inventory"]}],)"
              R"("data":{"currentUser":{"id":"u-viewer","inventory":null}}})");
    EXPECT_EQ(json::parse(ask(standin, list, identity)), json::parse(R"({
              "errors": [{"message": "Failed to fetch from Subgraph", "path": ["currentUser", "dropCampaigns"]}],
              "data": {"currentUser": {"id": "u-viewer", "login": "lumbrake_viewer", "dropCampaigns": null}}})"));
    std::vector<std::string> outcomes;
    for (const auto& r : standin.gql_requests()) outcomes.push_back(r.kind + " " + r.outcome);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"inventory refused: missing", "campaigns refused: missing",
                                                  "inventory outage", "campaigns outage"}));

    // Back up: the list offers both campaigns; the inventory lists only the one with something left, with
    // the picture that failed null and an error on that field alone, and no rewards unless asked.
    standin.set_outage(Outage::inventory, false);
    standin.set_outage(Outage::campaigns, false);
    EXPECT_EQ(json::parse(ask(standin, list, identity))["data"]["currentUser"]["dropCampaigns"].size(), 2u);
    const std::string text = ask(standin, inventory, identity);
    EXPECT_EQ(text.rfind(R"({"errors":)", 0), 0u) << text;
    const json answer = json::parse(text);
    EXPECT_EQ(in_progress(answer), (std::vector<std::string>{"dst-now"}));
    EXPECT_EQ(answer["errors"], json::parse(R"([{"message": "service timeout", "path": ["currentUser", "inventory",
              "dropCampaignsInProgress", 0, "timeBasedDrops", 0, "benefitEdges", 0, "benefit", "imageAssetURL"]}])"));
    const json& drops = answer["data"]["currentUser"]["inventory"]["dropCampaignsInProgress"][0]["timeBasedDrops"];
    EXPECT_TRUE(drops[0]["benefitEdges"][0]["benefit"]["imageAssetURL"].is_null());
    EXPECT_EQ(drops[0]["benefitEdges"][0]["benefit"]["name"], "Picture Frame");
    EXPECT_EQ(drops[1]["benefitEdges"][0]["benefit"]["imageAssetURL"], standin.site_root() + "/img/klei-cap.svg");
    EXPECT_EQ(drops[1]["benefitEdges"][0]["benefit"]["id"], "shared-cap");
    EXPECT_FALSE(answer["data"]["currentUser"]["inventory"].contains("gameEventDrops"));

    // Asked for, the rewards held: the one claimed a week ago, and one claimed a minute after its
    // campaign's start.
    const auto now = std::chrono::system_clock::now();
    const json before = json::parse(ask(standin, holdings, identity));
    ASSERT_EQ(before["data"]["currentUser"]["inventory"]["gameEventDrops"].size(), 2u) << before.dump();
    EXPECT_EQ(held(before, "shared-cap")["totalCount"], 1);
    EXPECT_EQ(held(before, "shared-cap")["name"], "Klei Cap");
    EXPECT_EQ(held(before, "shared-cap")["imageURL"], standin.site_root() + "/img/klei-cap.svg");
    EXPECT_LT(seconds_off(held(before, "shared-cap")["lastAwardedAt"], now - std::chrono::minutes(10080)), 120);
    EXPECT_LT(seconds_off(held(before, "b-dst-old-badge")["lastAwardedAt"], now - std::chrono::minutes(20159)), 120);

    // Two minutes on the channel finish both drops. The first claim awards the shared reward again,
    // now; the last claim takes the campaign out of progress, and its picture's error with it.
    httplib::Client site(standin.site_root());
    ASSERT_TRUE(site.Get("/events/dst_partial/playback/load1/4000/4000/0/0", {{"Cookie", "auth-token=" + standin.token()}}));
    ASSERT_EQ(standin.minutes_of("dst-pic"), 2);
    EXPECT_EQ(json::parse(claim("dst-cap", identity))["data"]["claimDropRewards"]["status"], "ELIGIBLE_FOR_ALL");
    const json after_one = json::parse(ask(standin, holdings, identity));
    EXPECT_EQ(in_progress(after_one), (std::vector<std::string>{"dst-now"}));
    EXPECT_EQ(held(after_one, "shared-cap")["totalCount"], 2);
    EXPECT_LT(seconds_off(held(after_one, "shared-cap")["lastAwardedAt"], std::chrono::system_clock::now()), 5);
    EXPECT_EQ(json::parse(claim("dst-pic", identity))["data"]["claimDropRewards"]["status"], "ELIGIBLE_FOR_ALL");
    const json after_both = json::parse(ask(standin, holdings, identity));
    EXPECT_EQ(in_progress(after_both), std::vector<std::string>{});
    EXPECT_FALSE(after_both.contains("errors")) << after_both.dump();
    EXPECT_EQ(held(after_both, "b-dst-pic")["name"], "Picture Frame");
    EXPECT_EQ(after_both["data"]["currentUser"]["inventory"]["gameEventDrops"].size(), 3u);
    EXPECT_EQ(json::parse(ask(standin, list, identity))["data"]["currentUser"]["dropCampaigns"].size(), 2u);
}

// A channel that Twitch calls live, whose player never starts: live in every answer, and its page
// loads as any channel's, but its video never advances.
TEST(TwitchStandin, ANeverPlayingChannelIsLiveInEveryAnswerWhileItsVideoDoesNotAdvance) {
    TwitchStandin standin("standin_faults");
    EngineHarness harness;
    auto window = harness.create_window(page_window(standin.site_root() + "/dst_stalled"));
    harness.run(
        [&] {
            const json status = json::parse(ask(
                standin, query_body(R"(query { user(login: "dst_stalled") { id login stream { id type game { id name } } } })"), {}));
            EXPECT_EQ(status["data"]["user"]["stream"]["type"], "live") << status.dump();
            EXPECT_EQ(status["data"]["user"]["stream"]["game"]["name"], "Don't Starve Together");
            const json users = json::parse(ask(
                standin, query_body(R"(query { users(logins: ["dst_stalled"]) { id login stream { id type } } })"),
                page_identity(standin)));
            EXPECT_EQ(users["data"]["users"][0]["stream"]["type"], "live") << users.dump();
            const json directory = json::parse(ask(
                standin,
                query_body(R"(query { game(name: "Don't Starve Together") { streams { edges { node { broadcaster { login } type } } } } })"),
                {}));
            std::vector<std::string> listed;
            for (const auto& edge : directory["data"]["game"]["streams"]["edges"]) {
                listed.push_back(edge["node"]["broadcaster"]["login"].get<std::string>());
            }
            EXPECT_EQ(listed, (std::vector<std::string>{"dst_stalled", "dst_hangs"}));

            // The page loads and its player asks for the stream, again and again, and gets none.
            ASSERT_TRUE(EngineHarness::wait_until(
                *window, "document.body && document.body.dataset.channel === 'dst_stalled' && document.readyState === 'complete'",
                60s));
            EXPECT_EQ(eval(*window, "document.querySelector('video').dataset.player"), "hls.js");
            ASSERT_TRUE(standin.wait_for_path("/hls/dst_stalled/live.m3u8", 30s));
            std::this_thread::sleep_for(6s);
            EXPECT_EQ(eval(*window, "document.querySelector('video').currentTime"), 0);
            EXPECT_EQ(eval(*window, "window.lumbrakePlayback.started"), json());
            EXPECT_TRUE(advanced_ms(standin, "dst_stalled").empty());
            const auto status_after = json::parse(ask(
                standin, query_body(R"(query { user(login: "dst_stalled") { id login stream { id type } } })"), {}));
            EXPECT_EQ(status_after["data"]["user"]["stream"]["type"], "live");
        },
        120s);
}

// The first load of a hanging channel's page stops answering scripts a while after its load; a load
// in a new engine process after it plays, answers and earns.
TEST(TwitchStandin, AHangingChannelHangsItsFirstLoadAndPlaysOnTheNext) {
    TwitchStandin standin("standin_faults");
    EngineHarness harness;
    auto window = harness.create_window(page_window(standin.site_root() + "/login"));
    const std::string channel = standin.site_root() + "/dst_hangs";
    // Whether a script run in the page gets its answer within `limit` (a run that fails, as on a page
    // that the window finds unanswering, is no answer); the run goes on meanwhile.
    const auto answers_within = [&](std::chrono::seconds limit) {
        std::shared_future<json> run = std::async(std::launch::async, [window] {
            return window->run_script("6 * 7").value_or(json());
        });
        bool answered = false;
        if (run.wait_for(limit) == std::future_status::ready) {
            try {
                answered = run.get() == 42;
            } catch (const platform::WindowError&) {
                // the page did not answer
            }
        }
        return std::make_pair(answered, run);
    };
    harness.run(
        [&] {
            ASSERT_TRUE(EngineHarness::wait_until(*window, "/auth-token=/.test(document.cookie)", 60s));
            window->load_url(channel);
            ASSERT_TRUE(EngineHarness::wait_until(
                *window, "document.body && document.body.dataset.channel === 'dst_hangs' && document.readyState === 'complete'",
                60s));
            const auto loaded = std::chrono::steady_clock::now();
            EXPECT_EQ(eval(*window, "6 * 7"), 42) << "the page answers before it hangs";
            std::this_thread::sleep_until(loaded + 5500ms);
            auto [answered, stuck] = answers_within(5s);
            EXPECT_FALSE(answered) << "the first load did not hang";

            // Another load in a new process: the hung one is ended (and the script run in it with it).
            window->load_url_in_new_process(channel);
            const auto reloaded = std::chrono::steady_clock::now();
            EXPECT_EQ(stuck.wait_for(70s), std::future_status::ready);
            ASSERT_TRUE(EngineHarness::wait_until(
                *window, "!!(window.lumbrakePlayback && window.lumbrakePlayback.advanced >= 6000)", 60s))
                << "the second load did not play";
            std::this_thread::sleep_until(reloaded + 5500ms);
            EXPECT_TRUE(answers_within(10s).first) << "the second load hung";
            EXPECT_GE(standin.minutes_of("dst-fault-coat"), 3);
            int loads = 0;
            for (const auto& r : standin.requests()) loads += r.kind == "page" && r.request.path == "/dst_hangs";
            EXPECT_EQ(loads, 2);
        },
        240s);
}

// Twitch's own player technology plays the stand-in's stream as well, in a page on show.
TEST(TwitchStandin, TheIvsPlayerPlaysAChannel) {
    TwitchStandin standin("standin_gate");
    EngineHarness harness;
    auto window = harness.create_window(page_window(standin.site_root() + "/ivs_gate"));
    harness.run(
        [&] {
            const bool played = EngineHarness::wait_until(
                *window, "!!(window.lumbrakePlayback && window.lumbrakePlayback.advanced >= 4000)", 60s);
            EXPECT_TRUE(played) << "player: " << eval(*window, "document.querySelector('video').dataset.player")
                                << ", error: " << eval(*window, "document.querySelector('video').dataset.playerError")
                                << ", state: " << eval(*window, "window.lumbrakeIvsPlayer && window.lumbrakeIvsPlayer.getState()")
                                << ", video time: " << eval(*window, "document.querySelector('video').currentTime");
            EXPECT_EQ(eval(*window, "document.querySelector('video').dataset.player"), "ivs");
            EXPECT_TRUE(standin.received_path("/ivs/amazon-ivs-wasmworker.min.wasm"));
        },
        90s);
}

// The users of the scenario "standin_users": the default one first.
const std::string MAIN = "main_viewer";
const std::string SECOND = "second_viewer";
const std::string THIRD = "third_viewer";

// A page's identity for each user, as two browsers would have it: a device of its own, and a token
// minted there for that user's sign-in.
std::map<std::string, Headers> identities(const TwitchStandin& standin) {
    std::map<std::string, Headers> by_user;
    int device = 0;
    for (const std::string& login : {MAIN, SECOND, THIRD}) {
        Headers identity = {{"X-Device-Id", std::string(31, 'a') + std::to_string(++device)}, {"User-Agent", "StandinTest/1"}};
        identity.emplace_back(
            "Client-Integrity",
            json::parse(ask_as(standin, standin.token(login), "", identity, "/integrity"))["token"].get<std::string>());
        by_user[login] = identity;
    }
    return by_user;
}

const std::string USERS_INVENTORY = query_body(
    "query { currentUser { id inventory { dropCampaignsInProgress { id timeBasedDrops { id self { "
    "currentMinutesWatched isClaimed } } } gameEventDrops { id totalCount } } } }");

// A drop's progress in an inventory answer: "<minutes> claimed" or "<minutes> open"; "" when it is not there.
std::string progress_of(const json& answer, const std::string& drop) {
    for (const auto& campaign : answer.at("/data/currentUser/inventory/dropCampaignsInProgress"_json_pointer)) {
        for (const auto& entry : campaign["timeBasedDrops"]) {
            if (entry["id"] != drop) continue;
            return std::to_string(entry["self"]["currentMinutesWatched"].get<int>()) +
                   (entry["self"]["isClaimed"].get<bool>() ? " claimed" : " open");
        }
    }
    return "";
}

// Each user's answers are its own, told by the token it sends: who it is, the campaigns it is offered,
// its inventory and a campaign's details; and a page's integrity token is good only for the sign-in
// it was minted for.
TEST(TwitchStandin, EachUsersListInventoryAndDetailsAreTheirOwnToldByTheirToken) {
    TwitchStandin standin("standin_users");
    auto identity = identities(standin);
    EXPECT_EQ(standin.token(MAIN), standin.token());
    const auto as = [&](const std::string& login, const std::string& body) {
        return json::parse(ask_as(standin, standin.token(login), body, identity[login]));
    };
    const std::string list = query_body("query { currentUser { id login displayName dropCampaigns { id } } }");
    const auto details = [](const std::string& login, const std::string& id) {
        return query_body("query { user(login: \"" + login + "\") { dropCampaign(id: \"" + id + "\") { id name } } }");
    };

    struct Case {
        std::string login;
        json user;                        // currentUser, without its campaigns
        std::vector<std::string> campaigns;  // the list's
        std::string hat;                  // the hat's progress in the inventory
        bool has_arena;                   // the details of the Hearthstone campaign
    };
    const std::vector<Case> cases = {
        {MAIN, {{"id", "u-viewer"}, {"login", MAIN}, {"displayName", "Main Viewer"}}, {"dst-shared"}, "0 open", false},
        {SECOND, {{"id", "u-second_viewer"}, {"login", SECOND}, {"displayName", "Second Viewer"}}, {"dst-shared", "hs-second"},
         "1 open", true},
        {THIRD, {{"id", "u-third_viewer"}, {"login", THIRD}, {"displayName", "Third_viewer"}}, {"dst-shared"}, "0 open", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        json user = as(c.login, list)["data"]["currentUser"];
        std::vector<std::string> campaigns;
        for (const auto& campaign : user["dropCampaigns"]) campaigns.push_back(campaign["id"].get<std::string>());
        user.erase("dropCampaigns");
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(campaigns, c.campaigns);

        const json inventory = as(c.login, USERS_INVENTORY);
        EXPECT_EQ(progress_of(inventory, "dst-shared-hat"), c.hat) << inventory.dump();
        // Only what the query asks for: this one names neither the login nor the name.
        EXPECT_EQ(inventory["data"]["currentUser"].size(), 2u) << inventory.dump();
        EXPECT_EQ(inventory["data"]["currentUser"]["id"], c.user["id"]);

        const json arena = as(c.login, details(c.login, "hs-second"))["data"]["user"];
        EXPECT_EQ(arena["id"], c.user["id"]);
        EXPECT_EQ(arena["dropCampaign"].is_object(), c.has_arena) << arena.dump();
        EXPECT_EQ(as(c.login, details(c.login, "dst-shared"))["data"]["user"]["dropCampaign"]["name"], "Shared Drops");
    }
    // Details for another user's login are no one's.
    EXPECT_EQ(as(MAIN, details(SECOND, "hs-second")), json::parse(R"({"data": {"user": null}})"));

    // A page's token belongs to the sign-in it was minted for.
    EXPECT_EQ(ask_as(standin, standin.token(SECOND), USERS_INVENTORY, identity[MAIN]), REFUSAL);
    EXPECT_EQ(standin.gql_requests().back().outcome, "refused: other_sign_in");

    // Each request is told as the user whose token it carried.
    std::map<std::string, std::set<std::string>> users_by_token;
    for (const auto& r : standin.gql_requests()) users_by_token[r.authorization()].insert(r.user);
    EXPECT_EQ(users_by_token, (std::map<std::string, std::set<std::string>>{{"OAuth " + standin.token(MAIN), {MAIN}},
                                                                           {"OAuth " + standin.token(SECOND), {SECOND}},
                                                                           {"OAuth " + standin.token(THIRD), {THIRD}}}));
}

// Minutes go to the user whose cookie a playback report carries: two users on one channel both earn,
// each for its own, and a load whose sign-in changes gives each only its own time. A claim claims for
// the user whose token it carries, and what a channel page offers is its user's.
TEST(TwitchStandin, MinutesGoToTheUserOfTheCookieAndAClaimToTheUserOfTheToken) {
    TwitchStandin standin("standin_users");
    auto identity = identities(standin);
    httplib::Client site(standin.site_root());
    const auto report = [&](const std::string& token, const std::string& login, const std::string& load,
                            int advanced_ms) {
        httplib::Headers cookie;
        if (!token.empty()) cookie = {{"Cookie", "unique_id=0123; auth-token=" + token}};
        const std::string ms = std::to_string(advanced_ms);
        EXPECT_TRUE(site.Get("/events/" + login + "/playback/" + load + "/" + ms + "/" + ms + "/0/0", cookie));
    };
    report(standin.token(MAIN), "dst_users", "main-load", 4000);
    report(standin.token(SECOND), "dst_users", "second-load", 4000);
    report("", "dst_users", "signed-out-load", 4000);
    report("someoneElsesToken", "dst_users", "stranger-load", 4000);
    // One load signed in as the first user, then as the second.
    report(standin.token(MAIN), "dst_users", "switched-load", 2000);
    report(standin.token(SECOND), "dst_users", "switched-load", 6000);
    // A channel whose game only the second user has a campaign of.
    report(standin.token(SECOND), "hs_users", "second-hs-load", 6000);
    report(standin.token(MAIN), "hs_users", "main-hs-load", 6000);

    struct Case {
        std::string login;
        int hat, coat, pack, credited;
        double for_nothing;
    };
    const std::vector<Case> cases = {
        {MAIN, 2, 3, -1, 3, 3.0},
        {SECOND, 2, 4, 3, 7, 0.0},  // the hat had a minute before
        {THIRD, 0, 0, -1, 0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login);
        EXPECT_EQ(standin.minutes_of("dst-shared-hat", c.login), c.hat);
        EXPECT_EQ(standin.minutes_of("dst-shared-coat", c.login), c.coat);
        EXPECT_EQ(standin.minutes_of("hs-second-pack", c.login), c.pack);
        EXPECT_EQ(standin.minutes_credited(c.login), c.credited);
        EXPECT_DOUBLE_EQ(standin.minutes_for_nothing(c.login), c.for_nothing);
    }
    EXPECT_EQ(standin.minutes_of("dst-shared-coat"), 3);
    EXPECT_EQ(standin.minutes_credited(), 3);
    std::vector<std::string> reporters;
    for (const auto& r : standin.requests()) {
        if (r.request.path.find("/playback/") != std::string::npos) reporters.push_back(r.user);
    }
    EXPECT_EQ(reporters, (std::vector<std::string>{MAIN, SECOND, "", "", MAIN, SECOND, SECOND, MAIN}));

    const auto claim = [&](const std::string& login) {
        const json body = {{"query", "mutation ClaimDrop($input: ClaimDropRewardsInput!) { claimDropRewards(input: "
                                     "$input) { status } }"},
                           {"variables", {{"input", {{"dropInstanceID", "dst-shared-hat"}}}}}};
        return json::parse(ask_as(standin, standin.token(login), body.dump(), identity[login]));
    };
    // What the channel's page offers each user to claim there.
    const auto offered = [&](const std::string& login) {
        const json body = {{"operationName", "DropCurrentSessionContext"},
                           {"variables", {{"channelLogin", "dst_users"}}},
                           {"query", "query DropCurrentSessionContext($channelLogin: String!) { "
                                     "claimableDrops(channel: $channelLogin) { id name } }"}};
        std::vector<std::string> ids;
        const json answer = json::parse(ask_as(standin, standin.token(login), body.dump(), {}));
        for (const auto& drop : answer["data"]["claimableDrops"]) {
            ids.push_back(drop["id"].get<std::string>());
        }
        return ids;
    };
    const std::vector<std::string> hat = {"dst-shared-hat"};
    const std::vector<std::string> nothing;
    EXPECT_EQ(offered(MAIN), hat);
    EXPECT_EQ(offered(SECOND), hat);
    EXPECT_EQ(offered(THIRD), nothing);

    EXPECT_EQ(claim(MAIN)["data"]["claimDropRewards"]["status"], "ELIGIBLE_FOR_ALL");
    EXPECT_EQ(standin.requests().back().kind, "claim");
    EXPECT_EQ(standin.requests().back().user, MAIN);
    const json main_holds = json::parse(ask_as(standin, standin.token(MAIN), USERS_INVENTORY, identity[MAIN]));
    const json second_holds = json::parse(ask_as(standin, standin.token(SECOND), USERS_INVENTORY, identity[SECOND]));
    EXPECT_EQ(progress_of(main_holds, "dst-shared-hat"), "2 claimed");
    const json& main_rewards = main_holds["data"]["currentUser"]["inventory"]["gameEventDrops"];
    ASSERT_EQ(main_rewards.size(), 1u) << main_holds.dump();
    EXPECT_EQ(main_rewards[0]["id"], "b-dst-shared-hat");
    EXPECT_EQ(main_rewards[0]["totalCount"], 1);
    EXPECT_EQ(progress_of(second_holds, "dst-shared-hat"), "2 open");
    EXPECT_EQ(second_holds["data"]["currentUser"]["inventory"]["gameEventDrops"], json::array());
    EXPECT_EQ(offered(MAIN), nothing);
    EXPECT_EQ(offered(SECOND), hat);

    EXPECT_EQ(claim(SECOND)["data"]["claimDropRewards"]["status"], "ELIGIBLE_FOR_ALL");
    EXPECT_TRUE(claim(THIRD)["data"]["claimDropRewards"].is_null());
    EXPECT_TRUE(claim(MAIN)["data"]["claimDropRewards"].is_null());
    const auto outcomes = [&](const std::vector<TwitchStandin::Claim>& claims) {
        std::vector<std::string> told;
        for (const auto& c : claims) told.push_back(c.drop_id + " " + c.outcome);
        return told;
    };
    EXPECT_EQ(outcomes(standin.claims()),
              (std::vector<std::string>{"dst-shared-hat claimed", "dst-shared-hat already_claimed"}));
    EXPECT_EQ(outcomes(standin.claims(MAIN)), outcomes(standin.claims()));
    EXPECT_EQ(outcomes(standin.claims(SECOND)), (std::vector<std::string>{"dst-shared-hat claimed"}));
    EXPECT_EQ(outcomes(standin.claims(THIRD)), (std::vector<std::string>{"dst-shared-hat not_finished"}));
}

// One user's sign-out ends only that user's token; the others' go on.
TEST(TwitchStandin, SigningOutOneUserEndsOnlyItsToken) {
    TwitchStandin standin("standin_users");
    auto identity = identities(standin);
    const std::string main_token = standin.token();
    const std::string old = standin.token(SECOND);
    standin.sign_out(SECOND);
    EXPECT_NE(standin.token(SECOND), old);
    EXPECT_EQ(standin.token(), main_token);
    try {
        ask_as(standin, old, USERS_INVENTORY, identity[SECOND]);
        ADD_FAILURE() << "a token that was signed out was answered";
    } catch (const platform::HttpError& error) {
        EXPECT_EQ(error.status(), 401);
    }
    EXPECT_EQ(standin.gql_requests().back().user, "") << "a token that no user has now is no one's";
    EXPECT_EQ(progress_of(json::parse(ask(standin, USERS_INVENTORY, identity[MAIN])), "dst-shared-hat"), "0 open");
    EXPECT_EQ(standin.gql_requests().back().user, MAIN);

    // The new token is taken, once a page has minted for it.
    Headers renewed = {{"X-Device-Id", std::string(32, 'b')}, {"User-Agent", "StandinTest/1"}};
    renewed.emplace_back("Client-Integrity",
                         json::parse(ask_as(standin, standin.token(SECOND), "", renewed, "/integrity"))["token"].get<std::string>());
    EXPECT_EQ(progress_of(json::parse(ask_as(standin, standin.token(SECOND), USERS_INVENTORY, renewed)), "dst-shared-hat"),
              "1 open");

    EXPECT_THROW(standin.sign_out("nobody"), std::invalid_argument);
    EXPECT_THROW(standin.minutes_of("dst-shared-hat", "nobody"), std::invalid_argument);
}

// Two users signed in one after the other in one browser: each load earns for the user whose cookie
// it carried, and its page offers and claims that user's drops.
TEST(TwitchStandin, APagesMinutesAndClaimsGoToTheUserWhoseCookieItCarried) {
    TwitchStandin standin("standin_users");
    EngineHarness harness;
    auto window = harness.create_window(page_window(standin.site_root() + "/login"));
    const auto signed_in_as = [&](const std::string& login) {
        return EngineHarness::wait_until(
            *window, "(document.cookie.match(/(?:^|; )auth-token=([^;]*)/) || [])[1] === " + json(standin.token(login)).dump());
    };
    const auto play = [&] {
        window->load_url(standin.site_root() + "/dst_users");
        EXPECT_TRUE(EngineHarness::wait_until(
            *window, "!!(window.lumbrakePlayback && window.lumbrakePlayback.advanced >= 5000)", 60s))
            << "the channel did not play";
    };
    harness.run(
        [&] {
            ASSERT_TRUE(signed_in_as(MAIN));
            play();
            window->load_url(standin.site_root() + "/login?as=" + SECOND);
            ASSERT_TRUE(signed_in_as(SECOND)) << "the sign-in page did not sign in as " << SECOND;
            EXPECT_TRUE(standin.received_path("/login/" + SECOND));
            const auto first = advanced_ms(standin, "dst_users");
            ASSERT_EQ(first.size(), 1u);
            EXPECT_EQ(standin.minutes_of("dst-shared-coat"), first[0] / 2000);
            EXPECT_EQ(standin.minutes_of("dst-shared-coat", SECOND), 0);

            play();
            // The second user's hat (a minute before) is finished: the page offers it, and its claim
            // is the second user's; the first user's finished hat stays unclaimed.
            ASSERT_TRUE(EngineHarness::wait_until(
                *window, "document.querySelectorAll('.drop-notice button').length === 1", 15s));
            EXPECT_EQ(eval(*window, "document.querySelector('.drop-notice button').click(), true"), true);
            const auto claimed = standin.wait_for([](const StandinRequest& r) { return r.kind == "claim"; }, 10s);
            ASSERT_TRUE(claimed);
            EXPECT_EQ(claimed->user, SECOND);
            ASSERT_EQ(standin.claims(SECOND).size(), 1u);
            EXPECT_EQ(standin.claims(SECOND)[0].outcome, "claimed");
            EXPECT_TRUE(standin.claims().empty());
            EXPECT_EQ(standin.minutes_of("dst-shared-hat"), 2);

            window->load_url(standin.site_root() + "/404");
            ASSERT_TRUE(EngineHarness::wait_until(*window, "document.title === 'Twitch stand-in'"));
            std::this_thread::sleep_for(1500ms);  // past any report still on its way
            const auto loads = advanced_ms(standin, "dst_users");
            ASSERT_EQ(loads.size(), 2u);
            EXPECT_EQ(standin.minutes_of("dst-shared-coat"), loads[0] / 2000);
            EXPECT_EQ(standin.minutes_credited(), loads[0] / 2000);
            EXPECT_EQ(standin.minutes_of("dst-shared-coat", SECOND), loads[1] / 2000);
            EXPECT_EQ(standin.minutes_credited(SECOND), loads[1] / 2000);
            EXPECT_EQ(standin.minutes_credited(THIRD), 0);
            // Whose each load's reports were.
            std::vector<std::set<std::string>> reporters;
            for (const auto& page : standin.playback()) {
                std::set<std::string> users;
                for (const auto& r : standin.requests()) {
                    if (r.request.path.rfind("/events/dst_users/playback/" + page.page + "/", 0) == 0) users.insert(r.user);
                }
                reporters.push_back(users);
            }
            EXPECT_EQ(reporters, (std::vector<std::set<std::string>>{{MAIN}, {SECOND}}));
        },
        240s);
}

}  // namespace
}  // namespace lumbrake::testing
