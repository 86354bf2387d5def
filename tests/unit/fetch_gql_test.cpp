#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/worker/twitch/auth_token.h"
#include "platform/text.h"
#include "platform/linux/curl_http_client.h"
#include "tests/support/loopback_server.h"
#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::LoopbackServer;
using testing::Reply;
using testing::WorkerRig;

const std::string FAILURE_PREFIX = "⚠️ fetch_gql 請求錯誤: ";
const std::string USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

TEST(TokenFromCookies, TakesTheFirstEntryThatBeginsWithTheName) {
    struct Case {
        const char* label;
        std::string cookies;
        std::string token;
    };
    const Case cases[] = {
        {"empty text", "", ""},
        {"no token entry", "theme=dark; lang=zh-tw", ""},
        {"only entry", "auth-token=abc123", "abc123"},
        {"among others", "theme=dark; auth-token=abc123; lang=zh-tw", "abc123"},
        {"nothing after the equals sign", "theme=dark; auth-token=; lang=zh", ""},
        {"blank in front of the entry", "theme=dark;  auth-token=abc", "abc"},
        {"tab in front of the entry", "theme=dark; \tauth-token=abc", "abc"},
        {"a longer name that ends in auth-token", "xauth-token=abc; theme=dark", ""},
        {"a name that only begins like it", "auth-tokens=abc", ""},
        {"token holding an equals sign", "auth-token=abc=def=ghi", "abc"},
        {"two entries: the first wins", "auth-token=first; auth-token=second", "first"},
        {"an empty first entry still wins", "auth-token=; auth-token=second", ""},
        {"separator without the blank is no separator", "theme=dark;auth-token=abc", ""},
        {"percent escapes kept", "auth-token=a%3Db", "a%3Db"},
        {"trailing blanks of the entry kept", "auth-token=abc ; x=1", "abc "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(token_from_cookies(c.cookies), c.token);
    }
}

// The worker with a real libcurl client pointed at a loopback GraphQL endpoint.
class FetchGql : public ::testing::Test {
protected:
    FetchGql() : rig(std::make_shared<platform::CurlHttpClient>(), server.gql_url()) {}

    std::vector<std::string> failure_lines() const {
        std::vector<std::string> lines;
        for (const auto& line : rig.log_texts())
            if (line.rfind(FAILURE_PREFIX, 0) == 0) lines.push_back(line);
        return lines;
    }

    LoopbackServer server;
    WorkerRig rig;
};

TEST_F(FetchGql, HeadersFollowTheCookieText) {
    struct Case {
        const char* label;
        std::optional<json> cookies;
        std::optional<std::string> authorization;
    };
    const Case cases[] = {
        {"no token entry", json("theme=dark; lang=zh-tw"), std::nullopt},
        {"empty token", json("theme=dark; auth-token=; lang=zh"), std::nullopt},
        {"blank in front", json("theme=dark;  auth-token=tok1"), "OAuth tok1"},
        {"name only ends in auth-token", json("xauth-token=tok2"), std::nullopt},
        {"token holding =", json("auth-token=tok3=rest"), "OAuth tok3"},
        {"two entries", json("auth-token=first; auth-token=second"), "OAuth first"},
        {"no cookie value", std::nullopt, std::nullopt},
        {"empty cookie text", json(""), std::nullopt},
    };
    rig.attach_window();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.clear_requests();
        rig.set_cookies(c.cookies);

        const auto answer = rig.worker().fetch_gql("query { currentUser { id } }");

        ASSERT_TRUE(answer.has_value());
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        std::vector<std::pair<std::string, std::string>> ours;
        for (const auto& [name, value] : requests[0].headers)
            if (name == "Client-ID" || name == "Content-Type" || name == "User-Agent" || name == "Authorization")
                ours.emplace_back(name, value);
        std::vector<std::pair<std::string, std::string>> expected = {
            {"Client-ID", "kimne78kx3ncx6brgo4mv6wki5h1ko"},
            {"Content-Type", "application/json"},
            {"User-Agent", USER_AGENT},
        };
        if (c.authorization) expected.emplace_back("Authorization", *c.authorization);
        EXPECT_EQ(ours, expected);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/gql");
    }
    EXPECT_TRUE(rig.log_texts().empty());
}

TEST_F(FetchGql, BodyIsTheQueryWithEveryNonAsciiCharacterEscaped) {
    rig.attach_window();
    const std::string query = R"(query { game(name: "爐石戰記 😀") { id } })";

    rig.worker().fetch_gql(query);

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body,
              R"({"query": "query { game(name: \"\u7210\u77f3\u6230\u8a18 \ud83d\ude00\") { id } }"})");
    EXPECT_EQ(json::parse(requests[0].body).at("query"), query);
}

TEST_F(FetchGql, AnswersOfAnyJsonShapeAreReturnedUnchanged) {
    rig.attach_window();
    const std::string bodies[] = {
        R"({"errors": [{"message": "service timeout"}], "extensions": {"z": 1, "a": 2}})",
        R"({"data": {"currentUser": null}})",
        R"([1, "two"])",
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body);
        server.set_gql_reply(Reply(200, body));
        const auto answer = rig.worker().fetch_gql("query { x }");
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, ordered_json::parse(body));
        EXPECT_EQ(answer->dump(), ordered_json::parse(body).dump());  // member order kept
    }
    EXPECT_TRUE(rig.log_texts().empty());
}

TEST_F(FetchGql, EachFailureLogsOneLineAndGivesNoValue) {
    struct Case {
        const char* label;
        Reply reply;
    };
    const Case cases[] = {
        {"status 401", Reply(401, R"({"error": "Unauthorized"})")},
        {"status 500", Reply(500, "oops", "text/plain")},
        {"not JSON", Reply(200, "<html>maintenance</html>", "text/html")},
        {"empty body", Reply(200, "")},
        {"not UTF-8", Reply(200, "{\"data\": \"\xff\xfe\"}")},
        {"nested 200,000 levels deep",
         Reply(200, R"({"data": {"currentUser": {"dropCampaignsInProgress": )" + std::string(200000, '[') +
                        std::string(200000, ']') + "}}}")},
    };
    rig.attach_window();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::size_t before = failure_lines().size();
        server.set_gql_reply(c.reply);

        EXPECT_FALSE(rig.worker().fetch_gql("query { x }").has_value());

        const auto lines = failure_lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_GT(lines.back().size(), FAILURE_PREFIX.size());  // the facility's own message follows
        EXPECT_EQ(lines.back().find("secret-token"), std::string::npos);
    }
    EXPECT_EQ(server.request_count(), std::size(cases));  // no retry
    EXPECT_EQ(rig.log_texts().size(), std::size(cases));
}

TEST_F(FetchGql, StatusLineNamesTheStatus) {
    rig.attach_window();
    server.set_gql_reply(Reply(401, "{}"));
    rig.worker().fetch_gql("query { x }");
    ASSERT_EQ(failure_lines().size(), 1u);
    EXPECT_NE(failure_lines()[0].find("401"), std::string::npos);
}

TEST_F(FetchGql, OnlyA401MarksTheSignInLost) {
    rig.attach_window();
    for (const int status : {400, 403, 404, 500, 503}) {
        server.set_gql_reply(Reply(status, "{}"));
        rig.worker().fetch_gql("query { x }");
        EXPECT_FALSE(rig.worker().sign_in_lost()) << status;
    }
    server.set_gql_reply(Reply(401, R"({"error": "Unauthorized", "status": 401})"));
    rig.worker().fetch_gql("query { x }");
    EXPECT_TRUE(rig.worker().sign_in_lost());
}

TEST_F(FetchGql, RefusedConnectionIsAFailure) {
    std::string closed_url;
    {
        LoopbackServer gone;
        closed_url = gone.gql_url();
    }
    WorkerRig refused(std::make_shared<platform::CurlHttpClient>(), closed_url);
    refused.attach_window();

    EXPECT_FALSE(refused.worker().fetch_gql("query { x }").has_value());

    const auto lines = refused.log_texts();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind(FAILURE_PREFIX, 0), 0u);
}

TEST_F(FetchGql, CookieScriptFailureIsAFailureAndSendsNothing) {
    auto window = rig.attach_window();
    window->fail_calls_starting_with("run_script");

    EXPECT_FALSE(rig.worker().fetch_gql("query { x }").has_value());

    EXPECT_EQ(server.request_count(), 0u);
    ASSERT_EQ(rig.log_texts().size(), 1u);
    EXPECT_EQ(rig.log_texts()[0].rfind(FAILURE_PREFIX, 0), 0u);
}

// Off the site (the user took the shown window elsewhere) the cookies are not the site's: nothing
// is read from them and nothing is sent.
TEST_F(FetchGql, APageOffTheSiteSendsNothing) {
    rig.attach_window();
    rig.set_cookies(json{{"elsewhere", true}});  // what the cookie read gives on another origin

    EXPECT_FALSE(rig.worker().fetch_gql("query { x }").has_value());

    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(failure_lines(), std::vector<std::string>{FAILURE_PREFIX + "the worker window is not on http://127.0.0.1:9"});
}

TEST_F(FetchGql, WithoutAWorkerWindowNothingIsSentOrLogged) {
    EXPECT_FALSE(rig.worker().fetch_gql("query { x }").has_value());
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_TRUE(rig.log_texts().empty());
}

// Waits the real ten seconds once.
TEST_F(FetchGql, ServerThatNeverAnswersTimesOutOnce) {
    rig.attach_window();
    Reply stall(200, R"({"data": {}})");
    stall.delay = std::chrono::seconds(60);
    server.set_gql_reply(stall);

    EXPECT_FALSE(rig.worker().fetch_gql("query { x }").has_value());

    EXPECT_EQ(server.request_count(), 1u);
    ASSERT_EQ(failure_lines().size(), 1u);
    EXPECT_EQ(rig.log_texts().size(), 1u);
}

// The watch of a site page as the page gives it (JSON text), with the identity its own requests carried.
json watched_page(const json& identity, const std::string& load = "load-1") {
    return json{{"load", load}, {"identity", identity}, {"requests", 3}, {"userAgent", "PageBrowser/1.0 (X11)"},
                {"stoppedSeconds", 0.5}, {"path", "/some_channel"}}
        .dump();
}

bool is_page_watch(const std::string& script) { return script.find("lumbrake.pageWatch") != std::string::npos; }

TEST_F(FetchGql, CarriesTheIdentityThatThePageSentAndItsAgent) {
    rig.other_scripts = [](const std::string& script) -> std::optional<json> {
        if (!is_page_watch(script)) return std::nullopt;
        return watched_page({{"client-id", "kimne78kx3ncx6brgo4mv6wki5h1ko"},
                             {"client-integrity", "v4.public.minted-by-the-page"},
                             {"x-device-id", "0123456789abcdef0123456789abcdef"},
                             {"client-session-id", "fedcba9876543210"},
                             {"client-version", "1b2c3d4e"},
                             {"authorization", "OAuth someone-else"},      // the page's own: never taken
                             {"x-smuggled", "a\r\nInjected: yes"},         // cannot be sent as it is
                             {"cookie", "auth-token=elsewhere"}});         // a page never sets it
    };
    rig.attach_window();

    ASSERT_TRUE(rig.worker().fetch_gql("query { currentUser { id } }").has_value());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& sent = requests[0];
    EXPECT_EQ(sent.header("Client-Integrity"), "v4.public.minted-by-the-page");
    EXPECT_EQ(sent.header("X-Device-Id"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(sent.header("Client-Session-Id"), "fedcba9876543210");
    EXPECT_EQ(sent.header("Client-Version"), "1b2c3d4e");
    EXPECT_EQ(sent.header("User-Agent"), "PageBrowser/1.0 (X11)") << "the token goes with the agent that minted it";
    EXPECT_EQ(sent.header("Authorization"), "OAuth secret-token") << "the sign-in comes from the cookie only";
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_FALSE(sent.has_header("X-Smuggled"));
    EXPECT_FALSE(sent.has_header("Injected"));
    EXPECT_EQ(sent.header("Cookie"), "");
    std::size_t client_ids = 0;
    for (const auto& [name, value] : sent.headers) client_ids += platform::utf8_lower(name) == "client-id";
    EXPECT_EQ(client_ids, 1u) << "the page's Client-Id replaces ours, it is not sent twice";
    // The credential never reaches the log.
    for (const auto& line : rig.log_texts()) EXPECT_EQ(line.find("minted-by-the-page"), std::string::npos);
}

TEST_F(FetchGql, WithoutAPageIdentityOnlyTheProgramsOwnHeadersGo) {
    // No site page (or one that has sent nothing yet, after the first request's wait): our four headers.
    rig.other_scripts = [](const std::string& script) -> std::optional<json> {
        if (!is_page_watch(script)) return std::nullopt;
        return json{{"load", "load-1"}, {"identity", nullptr}, {"requests", 0}, {"userAgent", "PageBrowser/1.0"}}.dump();
    };
    rig.attach_window();

    ASSERT_TRUE(rig.worker().fetch_gql("query { currentUser { id } }").has_value());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("User-Agent"), USER_AGENT);
    EXPECT_FALSE(requests[0].has_header("Client-Integrity"));
    EXPECT_TRUE(rig.clock->sleeps().empty()) << "only the first request after a sign-in waits for the page";
}

TEST_F(FetchGql, RefusedForIntegrityTheRequestIsMadeFromThePageItself) {
    const std::string refused = R"({"errors":[{"message":"failed integrity check"}],"data":{"currentUser":null}})";
    server.set_gql_reply({200, refused});
    std::vector<std::string> page_requests;
    rig.other_scripts = [&page_requests](const std::string& script) -> std::optional<json> {
        if (is_page_watch(script)) return watched_page({{"client-integrity", "v4.public.page-token"}});
        if (script.find("await fetch(") == std::string::npos) return std::nullopt;
        page_requests.push_back(script);
        return json{{"status", 200}, {"body", R"({"data":{"currentUser":{"id":"7"}}})"}};
    };
    rig.attach_window();

    const auto first = rig.worker().fetch_gql("query { currentUser { id } }");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ((*first)["data"]["currentUser"]["id"], "7") << "the page's answer is the answer";
    const auto calls = rig.window->calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.rfind("run_isolated_async_script(", 0) == 0; }),
              1)
        << "in the program's own script world, never the page's";
    ASSERT_EQ(page_requests.size(), 1u);
    EXPECT_NE(page_requests[0].find(json(server.gql_url()).dump()), std::string::npos);
    EXPECT_NE(page_requests[0].find("v4.public.page-token"), std::string::npos);
    EXPECT_NE(page_requests[0].find("OAuth secret-token"), std::string::npos);
    EXPECT_EQ(server.requests().size(), 1u);

    // For a while the next requests go from the page at once; later the quicker way is tried again.
    rig.worker().fetch_gql("query { currentUser { id } }");
    EXPECT_EQ(page_requests.size(), 2u);
    EXPECT_EQ(server.requests().size(), 1u);
    rig.clock->advance(601);
    rig.worker().fetch_gql("query { currentUser { id } }");
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(page_requests.size(), 3u) << "refused again, so again from the page";

    // A page request that Twitch answers with an error status fails as any request does.
    rig.other_scripts = [](const std::string& script) -> std::optional<json> {
        if (is_page_watch(script)) return watched_page({{"client-integrity", "v4.public.page-token"}});
        return json{{"status", 503}, {"body", "busy"}};
    };
    rig.attach_window();
    EXPECT_FALSE(rig.worker().fetch_gql("query { currentUser { id } }").has_value());
    EXPECT_EQ(failure_lines().size(), 1u);
}

}  // namespace
}  // namespace lumbrake
