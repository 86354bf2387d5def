// Notices beyond the desktop: which webhook addresses are taken and how they are shown, the two forms
// of a notice, the pace and the back-off of the sender on virtual time, the campaigns announced as
// new, and the address through the bridge.
#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/bridge/api.h"
#include "model/bridge/api_bridge.h"
#include "model/webhook/new_campaigns.h"
#include "model/webhook/webhook_address.h"
#include "model/webhook/webhook_message.h"
#include "model/webhook/webhook_sender.h"
#include "platform/linux/curl_http_client.h"
#include "tests/support/fake_clock.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

using nlohmann::ordered_json;

TEST(WebhookAddress, HttpsAnywhereAndHttpOnlyToThisMachine) {
    struct Case {
        const char* text;
        const char* shown;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://discord.com/api/webhooks/123/secret-token", "https://discord.com/…"},
        {"HTTPS://NTFY.SH/my-topic?auth=xyz", "https://ntfy.sh/…"},
        {"https://ntfy.example.org:8443/topic", "https://ntfy.example.org:8443/…"},
        {"https://ntfy.example.org", "https://ntfy.example.org"},
        {"https://ntfy.example.org/", "https://ntfy.example.org"},
        {"http://127.0.0.1:8080/api/webhooks/1/t", "http://127.0.0.1:8080/…"},
        {"http://127.200.3.4/t", "http://127.200.3.4/…"},
        {"http://localhost:2586/alerts", "http://localhost:2586/…"},
        {"http://[::1]:9/t", "http://[::1]:9/…"},
        {"http://ntfy.example.org/topic", nullptr},            // in clear over the network
        {"http://192.168.1.10/topic", nullptr},
        {"http://127.0.0.1@evil.example/", nullptr},           // the host is evil.example
        {"https://user:pass@ntfy.example.org/topic", nullptr},  // no names or passwords in the address
        {"http://evil.example#@127.0.0.1/", nullptr},
        {"http://127.1/t", nullptr},                           // not written as a loopback address
        {"http://localhost.evil.example/t", nullptr},
        {"http://[::2]/t", nullptr},
        {"ftp://files.example.org/x", nullptr},
        {"discord.com/api/webhooks/1/t", nullptr},
        {"https:///path", nullptr},
        {"https://host:0/t", nullptr},
        {"https://host:99999/t", nullptr},
        {"https://ho st/t", nullptr},
        {"https://host/t\r\nX-Evil: 1", nullptr},
        {"https://host\\@evil.example/", nullptr},
        {"https://例え.jp/t", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = parse_webhook_address(c.text);
        if (c.shown == nullptr) {
            EXPECT_FALSE(address);
        } else {
            ASSERT_TRUE(address);
            EXPECT_EQ(masked(*address), c.shown);
            EXPECT_EQ(address->url, c.text);
        }
    }
}

TEST(WebhookMessage, DiscordGetsItsJsonAndOthersPlainTextWithATitle) {
    const Notice claim{"🎟️ 已領取 Twitch 掉寶", "🎟️ 已領取：Hero Portrait", "https://static-cdn.example/portrait.png"};
    struct Case {
        const char* url;
        bool discord;
    };
    const Case cases[] = {
        {"https://discord.com/api/webhooks/1/t", true},
        {"https://canary.discordapp.com/api/webhooks/1/t", true},
        {"http://127.0.0.1:5000/api/webhooks/1/t", true},  // Discord's path on a server of one's own
        {"https://ntfy.sh/lumbrake-alerts", false},
        {"https://notdiscord.com/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto request = webhook_request(*parse_webhook_address(c.url), claim);
        EXPECT_EQ(request.url, c.url);
        EXPECT_EQ(request.total_limit.count(), 10);
        if (c.discord) {
            EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
            EXPECT_EQ(nlohmann::json::parse(request.body), nlohmann::json::parse(R"({
                "content": "🎟️ 已領取 Twitch 掉寶",
                "embeds": [{"title": "🎟️ 已領取 Twitch 掉寶", "description": "🎟️ 已領取：Hero Portrait",
                            "thumbnail": {"url": "https://static-cdn.example/portrait.png"}}],
                "allowed_mentions": {"parse": []}})"));
        } else {
            EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                           {"Content-Type", "text/plain; charset=utf-8"},
                                           {"Title", "🎟️ 已領取 Twitch 掉寶"},
                                           {"Attach", "https://static-cdn.example/portrait.png"}}));
            EXPECT_EQ(request.body, "🎟️ 已領取：Hero Portrait");
        }
    }

    // A title cannot end its header early; without a picture there is no thumbnail nor attachment.
    const Notice sneaky{"Arena\r\nX-Injected: 1\n", "line one\nline two", ""};
    const auto plain = webhook_request(*parse_webhook_address("https://ntfy.sh/t"), sneaky);
    EXPECT_EQ(plain.headers, (std::vector<std::pair<std::string, std::string>>{
                                 {"Content-Type", "text/plain; charset=utf-8"}, {"Title", "ArenaX-Injected: 1"}}));
    EXPECT_EQ(plain.body, "line one\nline two");
    const auto json = nlohmann::json::parse(webhook_request(*parse_webhook_address("https://discord.com/api/webhooks/1/t"), sneaky).body);
    EXPECT_FALSE(json["embeds"][0].contains("thumbnail"));

    // Discord's limits: a title of 300 characters is cut to 256, the last being "…".
    std::string long_title;
    for (int i = 0; i < 300; ++i) long_title += "字";
    const auto cut = nlohmann::json::parse(
        webhook_request(*parse_webhook_address("https://discord.com/api/webhooks/1/t"), {long_title, "b", ""}).body);
    const std::string embed_title = cut["embeds"][0]["title"];
    EXPECT_EQ(embed_title.size(), 255u * 3 + std::string("…").size());
    EXPECT_TRUE(embed_title.ends_with("…"));
}

// What the sender needs of libcurl, against a loopback server: any status with its Retry-After, the
// title header's UTF-8 as it was, and the limit on the whole exchange.
TEST(WebhookOverCurl, RepliesOfAnyStatusRetryAfterAndTheTotalLimit) {
    LoopbackServer server;
    std::mutex mutex;
    Reply next;
    server.set_request_handler([&](const ReceivedRequest&) {
        std::lock_guard lock(mutex);
        return next;
    });
    const auto answer = [&](Reply reply) {
        std::lock_guard lock(mutex);
        next = std::move(reply);
    };
    platform::CurlHttpClient curl;
    const auto request = webhook_request(*parse_webhook_address(server.base_url() + "/alerts"),
                                         {"🎟️ 已領取 Twitch 掉寶", "🎟️ 已領取：Hero Portrait", ""});

    answer(Reply(200, "ok", "text/plain"));
    auto reply = curl.exchange(request);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "ok");
    EXPECT_FALSE(reply.retry_after);
    ASSERT_EQ(server.request_count(), 1u);
    EXPECT_EQ(server.requests()[0].header("Title"), "🎟️ 已領取 Twitch 掉寶");
    EXPECT_EQ(server.requests()[0].body, "🎟️ 已領取：Hero Portrait");

    Reply slow_down(429, "", "text/plain");
    slow_down.headers = {{"Retry-After", "7"}};
    answer(slow_down);
    reply = curl.exchange(request);
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(reply.retry_after, 7.0);
    EXPECT_THROW(curl.post(request), platform::HttpError);  // post() still raises on an error status

    Reply stalled(204, "");
    stalled.delay = std::chrono::seconds(20);
    answer(stalled);
    auto hurried = request;
    hurried.total_limit = std::chrono::seconds(1);
    EXPECT_THROW(curl.exchange(hurried), platform::HttpError);
    server.stop();
}

// A webhook that answers from a script, recording when (on virtual time) each notice came.
class ScriptedWebhook : public platform::HttpClient {
public:
    struct Answer {
        Answer(int answer_status = 204, std::optional<double> seconds = std::nullopt, std::string failure_text = "")
            : status(answer_status), retry_after(seconds), failure(std::move(failure_text)) {}
        int status;  // 0: no answer at all
        std::optional<double> retry_after;
        std::string failure;  // the client's message when there is no answer; empty: a time-out
    };
    explicit ScriptedWebhook(std::shared_ptr<FakeClock> clock) : clock_(std::move(clock)) {}

    std::string post(const platform::HttpRequest&) override { return ""; }
    platform::HttpReply exchange(const platform::HttpRequest& request) override {
        std::lock_guard lock(mutex_);
        const Answer answer = answers_.empty() ? Answer{} : answers_.front();
        if (!answers_.empty()) answers_.pop_front();
        bodies.push_back(request.body);
        times.push_back(clock_->monotonic());
        if (answer.status == 0 && !answer.failure.empty()) throw platform::HttpError(answer.failure);
        if (answer.status == 0) throw platform::HttpError("timed out: no reply data for 10 seconds from " + request.url);
        return {answer.status, "", answer.retry_after};
    }
    void answer_next(std::vector<Answer> answers) { answers_.insert(answers_.end(), answers.begin(), answers.end()); }

    std::vector<std::string> bodies;
    std::vector<double> times;

private:
    std::shared_ptr<FakeClock> clock_;
    std::mutex mutex_;
    std::deque<Answer> answers_;
};

// A sender on virtual time: its timers are kept and run by the test, the clock moved on to each.
struct SenderRig {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<ScriptedWebhook> webhook = std::make_shared<ScriptedWebhook>(clock);
    std::multimap<double, std::function<void()>> timers;  // by when they are due
    std::vector<std::string> log;
    WebhookSender sender{{webhook, clock,
                          [this](double seconds, std::function<void()> task) {
                              timers.emplace(clock->monotonic() + seconds, std::move(task));
                          },
                          [this](const std::string& line) { log.push_back(line); }}};
    const double start = clock->monotonic();

    SenderRig() { sender.set_address(parse_webhook_address("https://ntfy.sh/secret-topic")); }

    // Runs the timers due within `seconds` from now, in their order, the clock moved on to each.
    void run_for(double seconds) {
        const double end = clock->monotonic() + seconds;
        while (!timers.empty() && timers.begin()->first <= end) {
            auto first = timers.begin();
            const double due = first->first;
            auto task = std::move(first->second);
            timers.erase(first);
            if (due > clock->monotonic()) clock->advance(due - clock->monotonic());
            task();
        }
        if (end > clock->monotonic()) clock->advance(end - clock->monotonic());
    }
    // The moments of the notices sent, in seconds from the start.
    std::vector<double> sent_at() const {
        std::vector<double> at;
        for (const double t : webhook->times) at.push_back(t - start);
        return at;
    }
    long log_count(const std::string& beginning) const {
        return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(beginning); });
    }
};

Notice notice(int n) { return {"title " + std::to_string(n), "body " + std::to_string(n), ""}; }

TEST(WebhookSender, OneASecondAndNothingWaitsOnASend) {
    SenderRig rig;
    for (int n = 1; n <= 3; ++n) rig.sender.send(notice(n));
    EXPECT_TRUE(rig.webhook->bodies.empty());  // handed over, not sent on the caller's thread
    rig.run_for(10);
    EXPECT_EQ(rig.sent_at(), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(rig.webhook->bodies, (std::vector<std::string>{"body 1", "body 2", "body 3"}));
    EXPECT_TRUE(rig.log.empty());

    // Off: nothing is queued.
    rig.sender.set_address(std::nullopt);
    rig.sender.send(notice(4));
    rig.run_for(10);
    EXPECT_EQ(rig.webhook->bodies.size(), 3u);
    EXPECT_FALSE(rig.sender.send_test(notice(5)));
}

TEST(WebhookSender, FailuresBackOffAndAreLoggedOnceAnHour) {
    SenderRig rig;
    // No answer five times, then the server takes it: kept and tried after 1, 5, 30, 30 and 30 minutes.
    rig.webhook->answer_next({{0}, {0}, {0}, {0}, {0}, {204}});
    rig.sender.send(notice(1));
    rig.run_for(4 * 3600);
    EXPECT_EQ(rig.sent_at(), (std::vector<double>{0, 60, 360, 2160, 3960, 5760}));
    EXPECT_EQ(rig.webhook->bodies, std::vector<std::string>(6, "body 1"));
    // The first failure and the fifth, over an hour later, are logged; the address is not.
    ASSERT_EQ(rig.log_count("⚠️ 無法送出 webhook 通知"), 2) << ::testing::PrintToString(rig.log);
    EXPECT_EQ(rig.log.front(), "⚠️ 無法送出 webhook 通知（timed out: no reply data for 10 seconds from https://ntfy.sh/…），1 "
                               "分鐘後再試；一小時內不再記錄失敗");
    for (const auto& line : rig.log) EXPECT_EQ(line.find("secret-topic"), std::string::npos) << line;

    // After a success the back-off starts again from a minute. A refusal (4xx) drops its notice.
    rig.webhook->answer_next({{404}, {204}});
    rig.sender.send(notice(2));
    rig.sender.send(notice(3));
    rig.run_for(3600);
    EXPECT_EQ(std::vector<std::string>(rig.webhook->bodies.begin() + 6, rig.webhook->bodies.end()),
              (std::vector<std::string>{"body 2", "body 3"}));
    EXPECT_EQ(rig.sent_at().back() - rig.sent_at()[6], 60);
}

TEST(WebhookSender, RetryAfterIsObeyedAndTheTestSkipsTheBackOff) {
    SenderRig rig;
    rig.webhook->answer_next({{429, 7}, {204}, {429}, {204}});
    rig.sender.send(notice(1));
    rig.run_for(20);
    EXPECT_EQ(rig.sent_at(), (std::vector<double>{0, 7}));
    EXPECT_EQ(rig.webhook->bodies, (std::vector<std::string>{"body 1", "body 1"}));
    // Without a Retry-After, a minute.
    rig.sender.send(notice(2));
    rig.run_for(120);
    EXPECT_EQ(rig.sent_at().back() - rig.sent_at()[2], 60);

    // A test goes past the back-off (not past the pace) and logs the answer's status.
    rig.webhook->answer_next({{0}, {500}, {204}});
    rig.sender.send(notice(3));
    rig.run_for(1);  // no answer: the next try is a minute away
    ASSERT_TRUE(rig.sender.send_test(notice(9)));
    rig.run_for(2);
    EXPECT_EQ(rig.webhook->bodies.back(), "body 9");
    EXPECT_EQ(rig.log.back(), "⚠️ webhook 測試通知未被接受，回應狀態：500");
    ASSERT_TRUE(rig.sender.send_test(notice(9)));
    rig.run_for(2);
    EXPECT_EQ(rig.log.back(), "✅ webhook 測試通知已送出，回應狀態：204");
    // The test's success ended the back-off: the waiting notice went a second after it.
    EXPECT_EQ(rig.webhook->bodies.back(), "body 3");
    EXPECT_EQ(rig.webhook->times.back() - rig.webhook->times[rig.webhook->times.size() - 2], 1);
}

TEST(WebhookSender, TheOldestGoWhenTooManyWait) {
    SenderRig rig;
    rig.webhook->answer_next({{0}});
    rig.sender.send(notice(0));
    rig.run_for(1);  // backing off for a minute now
    for (int n = 1; n <= 25; ++n) rig.sender.send(notice(n));
    rig.run_for(600);
    // The failed one and the five next are gone; the others go out in order, and the log says how many went.
    ASSERT_EQ(rig.webhook->bodies.size(), 1u + WebhookSender::queue_limit);
    EXPECT_EQ(rig.webhook->bodies[1], "body 6");
    EXPECT_EQ(rig.webhook->bodies.back(), "body 25");
    EXPECT_EQ(rig.log_count("⚠️ webhook 通知太多，已略過 6 則較舊的通知"), 1) << ::testing::PrintToString(rig.log);
}

// A client's failure may quote what the other side sent: the log has it as UTF-8, without the address.
TEST(WebhookSender, AFailureIsLoggedAsUtf8TextWithoutTheAddress) {
    SenderRig rig;
    rig.webhook->answer_next({{0, std::nullopt, "SSL: no name matches caf\xE9\xE5 at https://ntfy.sh/secret-topic"}});
    EXPECT_TRUE(rig.sender.send_test(notice(1)));
    rig.run_for(1);
    ASSERT_EQ(rig.log.size(), 1u);
    EXPECT_EQ(rig.log[0], "⚠️ webhook 測試通知沒有送達：SSL: no name matches caf\xEF\xBF\xBD\xEF\xBF\xBD at https://ntfy.sh/…");
}

ordered_json card(const std::string& id, const std::string& game, bool target) {
    return {{"id", id},
            {"name", "Campaign " + id},
            {"game", game},
            {"target", target},
            {"end", "2026-12-20T08:00:00Z"},
            {"drops", ordered_json::array({{{"name", "Hat"}, {"image", "https://img.example/hat.png"}},
                                           {{"name", "Cape"}, {"image", ""}}})}};
}

TEST(NewCampaigns, OnlyCampaignsNewSinceTheLastRunOfTargetGamesAreAnnounced) {
    TempFolder home;
    const auto file = home / NewCampaigns::file_name;
    std::optional<std::string> failure;
    const auto first = ordered_json::array({card("a", "Rust", true), card("b", "Other", false)});
    {
        NewCampaigns campaigns(file);
        EXPECT_TRUE(campaigns.first_seen(first, true, failure).empty());  // the first run's list is what is known
        const auto later = ordered_json::array({card("a", "Rust", true), card("c", "Rust", true), card("d", "Other", false)});
        const auto notices = campaigns.first_seen(later, true, failure);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].title, "🆕 新的掉寶活動：Rust");
        EXPECT_TRUE(notices[0].body.starts_with("[Rust] Campaign c\n結束：2026-12-"));
        EXPECT_TRUE(notices[0].body.ends_with("\n獎勵：Hat、Cape"));
        EXPECT_EQ(notices[0].image, "https://img.example/hat.png");
        EXPECT_TRUE(campaigns.first_seen(later, true, failure).empty());
    }
    // The next run: what the last one saw stays known, a campaign that came meanwhile is new.
    NewCampaigns next_run(file);
    const auto notices = next_run.first_seen(ordered_json::array({card("c", "Rust", true), card("e", "Rust", true)}), true, failure);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].body.starts_with("[Rust] Campaign e"));
    EXPECT_FALSE(failure);

    // A file that cannot be written is told of once, not with every list.
    NewCampaigns nowhere(home / "no-such-folder" / NewCampaigns::file_name);
    std::optional<std::string> first_failure, second_failure;
    nowhere.first_seen(ordered_json::array({card("a", "Rust", true)}), true, first_failure);
    nowhere.first_seen(ordered_json::array({card("f", "Rust", true)}), true, second_failure);
    EXPECT_TRUE(first_failure);
    EXPECT_FALSE(second_failure);
}

// The ids recorded in the file, oldest first.
std::vector<std::string> recorded(const std::filesystem::path& file) {
    return nlohmann::json::parse(read_file(file)).get<std::vector<std::string>>();
}

// The first run's baseline comes from a good, complete campaigns list only. Whatever cards come
// before one (an empty list, the inventory's begun campaigns, a refused or partial list, whatever the
// file that could not be read held) take nothing: the good list after them announces nothing, and
// the one after that only what is new.
TEST(NewCampaigns, TheBaselineIsTakenFromAGoodCompleteListOnly) {
    struct Handover {
        ordered_json cards;
        bool complete;
    };
    struct Case {
        const char* label;
        std::optional<std::string> file;  // what the file holds at the start; none: no file
        std::vector<Handover> before;      // the cards handed over before the good list
    };
    const auto cards = [](std::initializer_list<const char*> ids) {
        ordered_json list = ordered_json::array();
        for (const char* id : ids) list.push_back(card(id, "Rust", true));
        return list;
    };
    const Case cases[] = {
        {"an empty list, even a complete one", std::nullopt, {{ordered_json::array(), true}, {ordered_json::array(), false}}},
        {"the inventory's campaigns before the list answered", std::nullopt, {{cards({"a"}), false}}},
        {"a refused list: the cards stay as they were", std::nullopt, {{cards({"a"}), false}, {cards({"a"}), false}}},
        {"a partial list", std::nullopt, {{cards({"a", "b"}), false}}},
        {"cards without ids", std::nullopt, {{ordered_json::array({{{"name", "no id"}, {"target", true}}}), true}}},
        {"a file that cannot be read", "{not json", {{cards({"b"}), false}}},
        {"a file of another shape", R"({"ids": ["a", "b", "c"]})", {{cards({"a"}), false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder home;
        const auto file = home / NewCampaigns::file_name;
        if (c.file) write_file(file, *c.file);
        NewCampaigns campaigns(file);
        std::optional<std::string> failure;
        for (const auto& handover : c.before) {
            EXPECT_TRUE(campaigns.first_seen(handover.cards, handover.complete, failure).empty());
        }
        if (c.file) {
            EXPECT_EQ(read_file(file), *c.file) << "nothing recorded";
        } else {
            EXPECT_FALSE(std::filesystem::exists(file)) << "nothing recorded";
        }
        EXPECT_TRUE(campaigns.first_seen(cards({"a", "b", "c"}), true, failure).empty()) << "the baseline";
        EXPECT_EQ(recorded(file), (std::vector<std::string>{"a", "b", "c"}));
        // From now on a campaign not seen before is new, whatever the cards it comes with.
        const auto notices = campaigns.first_seen(cards({"a", "d"}), false, failure);
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_TRUE(notices[0].body.starts_with("[Rust] Campaign d")) << notices[0].body;
        EXPECT_FALSE(failure);
    }
}

// At most kept_limit ids are kept, the ones seen longest ago going first: a campaign still listed
// stays known however many others come and go. Seeing known ones again writes nothing.
TEST(NewCampaigns, TheIdsSeenLongestAgoAreTheOnesLetGo) {
    TempFolder home;
    const auto file = home / NewCampaigns::file_name;
    std::optional<std::string> failure;
    const auto id = [](const char* head, std::size_t n) { return head + std::to_string(n); };
    ordered_json baseline = ordered_json::array();
    for (std::size_t n = 0; n < NewCampaigns::kept_limit; ++n) baseline.push_back(card(id("old-", n), "Rust", true));
    {
        NewCampaigns campaigns(file);
        EXPECT_TRUE(campaigns.first_seen(baseline, true, failure).empty());
        // "old-0", the first ever seen, is listed all along while new campaigns come.
        for (std::size_t n = 0; n < 3; ++n) {
            const auto notices =
                campaigns.first_seen(ordered_json::array({card("old-0", "Rust", true), card(id("new-", n), "Rust", true)}), true, failure);
            ASSERT_EQ(notices.size(), 1u) << n;
            EXPECT_TRUE(notices[0].body.starts_with("[Rust] Campaign new-" + std::to_string(n))) << notices[0].body;
        }
        auto kept = recorded(file);
        ASSERT_EQ(kept.size(), NewCampaigns::kept_limit);
        EXPECT_EQ(kept.front(), "old-4") << "the three seen longest ago went";
        EXPECT_EQ(std::vector<std::string>(kept.end() - 2, kept.end()), (std::vector<std::string>{"old-0", "new-2"}));

        // Known campaigns seen again: the order of sight changes in memory, the file is not written.
        const std::string before = read_file(file);
        EXPECT_TRUE(campaigns.first_seen(ordered_json::array({card("old-4", "Rust", true)}), true, failure).empty());
        EXPECT_EQ(read_file(file), before);
        // With the next new one it is, in the order of sight: "old-4" is now among the newest.
        EXPECT_EQ(campaigns.first_seen(ordered_json::array({card("new-3", "Rust", true)}), true, failure).size(), 1u);
        kept = recorded(file);
        EXPECT_EQ(kept.front(), "old-6");
        EXPECT_EQ(std::vector<std::string>(kept.end() - 2, kept.end()), (std::vector<std::string>{"old-4", "new-3"}));
    }
    // The next run reads that order, and a whole list still within the limit loses none of its own.
    NewCampaigns next_run(file);
    ordered_json listed = ordered_json::array();
    for (const char* known : {"old-4", "old-6", "old-0"}) listed.push_back(card(known, "Rust", true));
    for (std::size_t n = 10; n < 20; ++n) listed.push_back(card(id("new-", n), "Rust", true));
    EXPECT_EQ(next_run.first_seen(listed, true, failure).size(), 10u);
    EXPECT_TRUE(next_run.first_seen(listed, true, failure).empty());
    EXPECT_FALSE(failure);
}

// Through the bridge as the page calls it: an accepted address is saved and shown masked; a refused one
// is logged without itself and changes nothing; the log never holds an address.
TEST(ApiBridge, TheWebhookAddressIsSavedMaskedOrRefused) {
    TempFolder home;
    ApiContext context;
    context.folders = {home / "data", home / "temp", home / "res", home / "web", home / "autostart"};
    context.autostart = {home / "autostart", "/opt/lumbrake/lumbrake"};
    context.worker.clock = std::make_shared<FakeClock>();
    Api api(context);
    ApiBridge bridge(api);
    const auto args = [](const std::string& text) { return ordered_json::array({text}); };
    const std::string secret = "https://discord.com/api/webhooks/42/very-secret";

    EXPECT_EQ(bridge.call_operation("get_webhook", ordered_json::array()), "");
    EXPECT_EQ(bridge.call_operation("set_webhook", args(secret)), "https://discord.com/…");
    EXPECT_EQ(bridge.call_operation("get_webhook", ordered_json::array()), "https://discord.com/…");
    const auto saved = [&] { return nlohmann::json::parse(read_file(home / "data" / "data.json"))["webhook_url"]; };
    EXPECT_EQ(saved(), secret);
    EXPECT_THROW(bridge.call_operation("set_webhook", args("http://evil.example/hook")), std::invalid_argument);
    EXPECT_EQ(saved(), secret);
    EXPECT_EQ(bridge.call_operation("get_webhook", ordered_json::array()), "https://discord.com/…");
    const auto logs = api.get_logs();
    ASSERT_FALSE(logs.empty());
    EXPECT_NE(logs.back().find("已拒絕 webhook 位址"), std::string::npos);
    for (const auto& line : logs) {
        EXPECT_EQ(line.find("very-secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("evil.example"), std::string::npos) << line;
    }
    // Empty turns it off.
    EXPECT_EQ(bridge.call_operation("set_webhook", args("")), "");
    EXPECT_EQ(saved(), "");
    EXPECT_EQ(api.get_initial_state().size(), 12u);
}

}  // namespace
}  // namespace lumbrake::testing
