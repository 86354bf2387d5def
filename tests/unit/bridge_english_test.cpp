// The bridge's texts in English: the settings' log lines, the webhook's notices as they are sent, the
// diagnostics, the accounts' chips and the tray's words, each with Twitch's names and the user's
// values put in as they are; and a switch to a language the program does not speak, refused whole.
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/bridge/account_board.h"
#include "model/bridge/api.h"
#include "model/bridge/diagnostics.h"
#include "model/language/language.h"
#include "model/webhook/new_campaigns.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

using nlohmann::ordered_json;

// Every test here ends in Chinese, the program's own language, also when an assertion fails.
struct ChineseAfterwards {
    ~ChineseAfterwards() { set_current_language(Language::zh_TW); }
};

// A webhook that answers 204 to everything and keeps what it was sent.
class KeptWebhook : public platform::HttpClient {
public:
    std::string post(const platform::HttpRequest&) override { return ""; }
    platform::HttpReply exchange(const platform::HttpRequest& request) override {
        std::lock_guard lock(mutex_);
        requests.push_back(request);
        return {204, "", std::nullopt};
    }
    std::vector<platform::HttpRequest> requests;

private:
    std::mutex mutex_;
};

// An Api on real files in a temporary home whose timers are kept and run by the test.
struct EnglishRig {
    ChineseAfterwards chinese_afterwards;
    TempFolder home;
    std::shared_ptr<KeptWebhook> webhook = std::make_shared<KeptWebhook>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::deque<std::function<void()>> timers;

    ApiContext context() {
        ApiContext c;
        c.folders = {home / "data", home / "temp", home / "res", home / "web", home / "autostart"};
        c.autostart = {home / "autostart", "/opt/lumbrake/lumbrake"};
        c.worker.clock = clock;
        c.worker.http = webhook;
        c.worker.start_timer = [this](double seconds, std::function<void()> task) {
            clock->advance(seconds);
            timers.push_back(std::move(task));
        };
        return c;
    }
    void write_data(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(home / "data");
        write_file(home / "data" / name, text);
    }
    void run_timers() {
        for (int turn = 0; turn < 50 && !timers.empty(); ++turn) {
            auto task = std::move(timers.front());
            timers.pop_front();
            task();
        }
    }
};

// A log line without its time ("[12:00:00] ").
std::string untimed(const std::string& line) {
    const bool timed = line.size() >= 11 && line[0] == '[' && line[9] == ']' && line[10] == ' ';
    return timed ? line.substr(11) : line;
}
std::string last(const std::vector<std::string>& lines) { return lines.empty() ? "(none)" : untimed(lines.back()); }

TEST(BridgeEnglish, TheSettingsLinesSpeakTheLanguageOfNowAndKeepTheValuesAsTheyAre) {
    EnglishRig rig;
    Api api(rig.context());
    const ordered_json page = api.set_language("en");
    EXPECT_EQ(page["language"], "en");
    EXPECT_FALSE(page["texts"].empty());
    EXPECT_EQ(current_language(), Language::en);

    struct Case {
        const char* label;
        std::function<void()> change;
        const char* line;
    };
    const Case cases[] = {
        // The user's own names (a Chinese channel name among them) go in untranslated.
        {"skipped channels", [&] { api.set_skip_channels("xqc, 爐石台"); }, "Skipped channels updated: xqc, 爐石台"},
        {"target games", [&] { api.save_games("爐石戰記, Rust"); }, "Target games updated: 爐石戰記, Rust"},
        {"nothing to earn", [&] { api.set_when_idle("rest"); }, "When there is nothing to earn: rest"},
        {"earning hours all day", [&] { api.set_earn_hours(""); }, "Earning hours updated: all day"},
        {"hours that cannot be read",
         [&] { EXPECT_THROW(api.set_earn_hours("08:00-25:00"), std::invalid_argument); },
         "⚠️ Cannot read the earning hours, not saved: \"08:00-25:00\": the hour must be between 00 and 23"},
        {"overlapping hours",
         [&] { EXPECT_THROW(api.set_earn_hours("08:00-12:00, 11:00-13:00"), std::invalid_argument); },
         "⚠️ Cannot read the earning hours, not saved: \"08:00-12:00\" and \"11:00-13:00\" overlap"},
        {"a refused webhook", [&] { EXPECT_THROW(api.set_webhook("http://evil.example/x"), std::invalid_argument); },
         "⚠️ Webhook address refused: only https:// addresses are taken, or http:// addresses of this machine "
         "(127.0.0.1, ::1, localhost)"},
        {"the pause of every account", [&] { api.set_paused(true); },
         "⏸️ Earning is paused for every account. Press \"Resume\" to start again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.change();
        EXPECT_EQ(last(api.get_logs()), c.line);
    }
    // The channel box of the paused account says it in English too.
    EXPECT_EQ(api.get_initial_state()["channel"], "⏸️ Paused");

    // Back in Chinese, new lines are Chinese again; those written in English stay as they were.
    api.set_language("zh-TW");
    api.set_skip_drops("Hat");
    EXPECT_EQ(last(api.get_logs()), "已更新略過的掉寶: Hat");
    EXPECT_EQ(untimed(api.get_logs().front()), "Skipped channels updated: xqc, 爐石台");
}

TEST(BridgeEnglish, ALanguageTheProgramDoesNotSpeakIsRefusedAndChangesNothing) {
    EnglishRig rig;
    Api api(rig.context());
    api.set_language("en");
    const std::string file_before = read_file(rig.home / "data" / "data.json");
    const auto logs_before = api.get_logs();
    for (const char* code : {"fr", "EN", "zh_TW", ""}) {
        SCOPED_TRACE(code);
        EXPECT_THROW(api.set_language(code), std::invalid_argument);
        EXPECT_EQ(current_language(), Language::en);
        EXPECT_EQ(api.get_initial_state()["language"], "en");
        EXPECT_EQ(read_file(rig.home / "data" / "data.json"), file_before);
    }
    EXPECT_EQ(api.get_logs(), logs_before);
    // The next start speaks what was chosen last.
    Api next(rig.context());
    EXPECT_EQ(next.get_initial_state()["language"], "en");
}

TEST(BridgeEnglish, TheWebhooksNoticesAreSentInEnglishWithTwitchsNamesUntouched) {
    EnglishRig rig;
    Api api(rig.context());
    api.set_language("en");
    api.set_webhook("http://127.0.0.1:9/notices");
    ASSERT_TRUE(api.test_webhook());
    rig.run_timers();
    ASSERT_EQ(rig.webhook->requests.size(), 1u);
    const platform::HttpRequest& test = rig.webhook->requests[0];
    EXPECT_EQ(test.body, "Lumbrake's notices will arrive here.");
    const auto title = std::find_if(test.headers.begin(), test.headers.end(),
                                    [](const auto& header) { return header.first == "Title"; });
    ASSERT_NE(title, test.headers.end());
    EXPECT_EQ(title->second, "🔔 Lumbrake test notice");
    EXPECT_EQ(last(api.get_logs()), "✅ Webhook test notice sent, answer status: 204");

    // A new campaign: the game, the campaign and the rewards are Twitch's, in whatever language it
    // wrote them, and a name that looks like a placeholder stays as it is.
    const ordered_json card = {{"id", "c1"},
                               {"game", "爐石戰記"},
                               {"name", "冬季 {2} 活動"},
                               {"end", ""},
                               {"drops", ordered_json::array({{{"name", "Hat"}, {"image", ""}},
                                                              {{"name", "斗篷"}, {"image", ""}}})}};
    const Notice notice = new_campaign_notice(card);
    EXPECT_EQ(notice.title, "🆕 New drop campaign: 爐石戰記");
    EXPECT_EQ(notice.body, "[爐石戰記] 冬季 {2} 活動\nEnds: unknown\nRewards: Hat, 斗篷");
    const ordered_json bare = {{"id", "c2"}, {"game", "Rust"}, {"name", "Twitch Rivals"}, {"end", ""}};
    EXPECT_EQ(new_campaign_notice(bare).body, "[Rust] Twitch Rivals\nEnds: unknown\nRewards: (none listed)");
}

TEST(BridgeEnglish, TheDiagnosticsHeadingsAreEnglishAndItsValuesAsTheyAre) {
    ChineseAfterwards chinese_afterwards;
    DiagnosticsInput input;
    input.version = "0.1.0";
    input.facts.distribution = "Debian GNU/Linux 12 (bookworm)";
    input.facts.tray_host = true;
    input.hosts = {{"www.twitch.tv", {"0.0.0.0"}}, {"gql.twitch.tv", {"127.0.0.1"}}, {"spade.twitch.tv", {}}};
    input.settings = {{"目標遊戲", "爐石戰記"}};
    input.log = {"[12:00:00] 已更新略過的掉寶: Hat"};
    const std::string chinese = diagnostics_report(input);
    set_current_language(Language::en);
    const std::string english = diagnostics_report(input);
    // The report is one for any language: its headings and labels are English, its values (the log's
    // lines, the settings' keys) what they were.
    EXPECT_EQ(english, chinese);
    for (const char* part : {"Lumbrake diagnostics\n", "Version: 0.1.0\n", "Tray host: present\n",
                             "\nTwitch host names:\n", "  spade.twitch.tv: not resolved\n",
                             "0.0.0.0  <- BLOCKED (loopback or 0.0.0.0)", "\nSettings:\n",
                             "\nLog (the last 1 lines):\n[12:00:00] 已更新略過的掉寶: Hat\n"}) {
        EXPECT_NE(english.find(part), std::string::npos) << part;
    }
    // The line said at start names the blocked hosts in an English list.
    EXPECT_EQ(blocked_hosts_line(input.hosts),
              "⚠️ These Twitch host names resolve to a local address (perhaps an ad-blocking DNS), so watched time "
              "may not count: www.twitch.tv, gql.twitch.tv");
}

TEST(BridgeEnglish, TheChipsAndTheTraysSummaryFollowTheLanguage) {
    EnglishRig rig;
    rig.write_data("accounts.json",
                   R"({"accounts": [{"id": "main", "login": "", "paused": false}, {"id": "a1", "login": "", "paused": false},
                                    {"id": "a2", "login": "", "paused": true}], "next_number": 3})");
    Api api(rig.context());
    auto panel = std::make_shared<FakeWebWindow>();
    api.set_ui_window(panel);
    std::vector<std::string> summaries;
    api.set_accounts_listener([&](const std::string& summary) { summaries.push_back(summary); });
    api.sign_in_needed_for("a1", true);
    api.channel_for("main", "xqc", "Rust", "");

    const auto states = [&] {
        std::map<std::string, std::string> by_name;
        const ordered_json state = api.get_initial_state();
        for (const auto& chip : state.at("accounts")) by_name[chip.at("name")] = chip.at("state");
        return by_name;
    };
    EXPECT_EQ(states(), (std::map<std::string, std::string>{
                            {"帳號 1", "掉寶中：xqc"}, {"帳號 2", "需要登入"}, {"帳號 3", "已暫停"}}));
    EXPECT_EQ(last(summaries), "1 個帳號掉寶中");

    api.set_language("en");
    // Told again at once: the page's chips and the tray's summary, the channel (Twitch's) as it is.
    EXPECT_EQ(states(), (std::map<std::string, std::string>{
                            {"Account 1", "Earning: xqc"}, {"Account 2", "Sign-in needed"}, {"Account 3", "Paused"}}));
    ASSERT_FALSE(panel->scripts().empty());
    EXPECT_NE(panel->scripts().back().find("Earning: xqc"), std::string::npos) << panel->scripts().back();
    EXPECT_EQ(last(summaries), "1 account(s) earning");
    api.channel_for("main", "💤 no channel", "", "");
    EXPECT_EQ(states().at("Account 1"), "Nothing to earn");
    EXPECT_EQ(api.label_for("a1"), "[Account 2] ");

    api.set_language("zh-TW");
    EXPECT_EQ(states().at("帳號 1"), "暫無可掉寶");
    EXPECT_EQ(last(summaries), "0 個帳號掉寶中");
}

}  // namespace
}  // namespace lumbrake::testing
