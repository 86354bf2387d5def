// The tests' Twitch stand-in itself, with real pages in the real engine: its pages behave toward the
// GraphQL origin as Twitch's web app does, its inventory is gated on a token that a page minted, and
// minutes come only from a signed-in channel page that plays.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <thread>

#include "model/worker/browser_thread.h"
#include "platform/linux/curl_http_client.h"
#include "tests/e2e/twitch_standin.h"
#include "tests/support/engine_harness.h"

namespace lumbrake::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

const std::string kRefusal =
    R"({"errors":[{"message":"failed integrity check","path":["currentUser"]}],"data":{"currentUser":null}})";
const std::string kInventoryQuery = R"({"query": "query { currentUser { inventory { dropCampaignsInProgress { status } } } }"})";

json eval(platform::WebWindow& window, const std::string& expression) {
    return window.run_script(expression).value_or(json());
}

std::string cookie(platform::WebWindow& window, const std::string& name) {
    return eval(window, "(document.cookie.match(/(?:^|; )" + name + "=([^;]*)/) || [null, ''])[1]").get<std::string>();
}

// The inventory query as the program sends it, with libcurl, and the extra headers given.
std::string ask_inventory(const TwitchStandin& standin, const std::vector<std::pair<std::string, std::string>>& extra) {
    platform::HttpRequest request;
    request.url = standin.gql_url();
    request.headers = {{"Client-ID", "kimne78kx3ncx6brgo4mv6wki5h1ko"},
                       {"Content-Type", "application/json"},
                       {"Authorization", "OAuth " + standin.token()}};
    request.headers.insert(request.headers.end(), extra.begin(), extra.end());
    request.body = kInventoryQuery;
    return platform::CurlHttpClient().post(request);
}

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
            EXPECT_EQ(ask_inventory(standin, {}), kRefusal);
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
                      kRefusal);
            EXPECT_EQ(ask_inventory(standin, {{"Client-Integrity", token}, {"X-Device-Id", "0123"}, {"User-Agent", agent}}),
                      kRefusal);
            std::this_thread::sleep_until(got_token + 6500ms);  // the token's lifetime is 6 s
            EXPECT_EQ(ask_inventory(standin, page_identity), kRefusal);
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
            wrong.body = kInventoryQuery;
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
    EXPECT_EQ(ask_inventory(standin, {}), kRefusal);
    EXPECT_EQ(standin.integrity_refusals(), 1);
    ASSERT_EQ(standin.gql_requests().size(), 1u);
    EXPECT_EQ(standin.gql_requests()[0].outcome, "refused: missing");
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

}  // namespace
}  // namespace lumbrake::testing
