// The bridge's parts on their own, where Api's own tests do not reach them: the panel's state hands a
// change to the page only once it holds it and its lock is free; what goes with a change of the
// settings runs inside its turn; the webhook takes or leaves the settings' address at start and says
// once that its record cannot be written; the diagnostics without the machine's sources, or with a
// clipboard that fails.
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/bridge/diagnostics_commands.h"
#include "model/bridge/panel_state.h"
#include "model/bridge/settings_store.h"
#include "model/bridge/webhook_commands.h"
#include "model/settings/settings_table.h"
#include "platform/text.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

using namespace std::chrono_literals;
using nlohmann::ordered_json;

// Log lines as a part tells them, kept in order.
class LogRecord {
public:
    LogLine line() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex_);
            lines_.push_back(text);
        };
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

ordered_json saved_settings(const TempFolder& folder) {
    return ordered_json::parse(read_file(settings::file_in(folder / "data")));
}

// When the page hears of a change, the state already holds it and nobody waits on the state's lock:
// a page's call that reads the state meanwhile (on the bridge's threads) gets its answer.
TEST(PanelState, ThePageHearsOfAChangeOnlyOnceTheStateHoldsItAndIsFree) {
    struct Case {
        const char* label;
        std::function<void(PanelState&)> change;
        std::function<bool(const PanelState&)> holds_it;
    };
    const auto channel_is = [](const PanelState& panel, const char* channel, const char* note) {
        const auto state = panel.get_initial_state("", false, false);
        return state["channel"] == channel && state["channel_note"] == note;
    };
    const Case cases[] = {
        {"add_log", [](PanelState& p) { p.add_log("hello"); },
         [](const PanelState& p) { return !p.get_logs().empty() && p.get_logs().back().ends_with("] hello"); }},
        {"update_channel", [](PanelState& p) { p.update_channel("chan_one", "Rust", "waiting"); },
         [&](const PanelState& p) { return channel_is(p, "chan_one", "waiting"); }},
        {"update_channel_note", [](PanelState& p) { p.update_channel_note("resting"); },
         [&](const PanelState& p) { return channel_is(p, "準備中...", "resting"); }},
        {"update_drops", [](PanelState& p) { p.update_drops(ordered_json::array({{{"name", "Pickaxe"}}})); },
         [](const PanelState& p) { return p.get_drops().size() == 1; }},
        {"update_campaigns", [](PanelState& p) { p.update_campaigns(ordered_json::array({{{"id", "c1"}}})); },
         [](const PanelState& p) { return p.get_campaigns().size() == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PanelState panel;
        auto window = std::make_shared<FakeWebWindow>();
        int heard = 0;
        bool answered = false, held = false;
        // Kept past the notification: a read still waiting on the lock ends once the lock is let go.
        std::vector<std::future<bool>> reads;
        window->set_call_hook([&](const std::string& call) {
            if (!call.starts_with("post_script(")) return;
            ++heard;
            // Read from another thread, as the page's calls are: with the lock still held, this would
            // wait until the notification returned, past the end given here.
            reads.push_back(std::async(std::launch::async, [&] { return c.holds_it(panel); }));
            answered = reads.back().wait_for(5s) == std::future_status::ready;
            if (answered) held = reads.back().get();
        });
        panel.set_ui_window(window);
        c.change(panel);
        reads.clear();
        EXPECT_EQ(heard, 1);
        EXPECT_TRUE(answered) << "the script went to the page while the state's lock was held";
        EXPECT_TRUE(held) << "the page heard of the change before the state held it";
    }
}

// What goes with a change of the settings (the address taken into use, the start-at-login entry
// written) runs inside that change's turn, before its save: another change waits for the turn to end,
// so that the file and whoever follows it change in the same order.
TEST(SettingsStore, WhatGoesWithAChangeRunsInsideItsTurn) {
    struct Case {
        const char* label;
        std::function<void(SettingsStore&, const std::function<void()>&)> change;
        std::string key;
        ordered_json value;
    };
    const Case cases[] = {
        {"the webhook address",
         [](SettingsStore& s, const std::function<void()>& along) { s.set_webhook_url("https://a.example.org/x", along); },
         settings::webhook_url, "https://a.example.org/x"},
        {"start at login",
         [](SettingsStore& s, const std::function<void()>& along) {
             s.set_start_at_login(true, [&] {
                 along();
                 return std::optional<std::string>();
             });
         },
         settings::start_at_login, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        LogRecord log;
        SettingsStore settings(folder / "data", log.line());
        std::future<void> other;
        bool other_waited = false;
        bool saved_before = true;
        c.change(settings, [&] {
            saved_before = std::filesystem::exists(settings::file_in(folder / "data"));
            other = std::async(std::launch::async, [&] { settings.set_game_order("list"); });
            // Within the turn, the other change cannot end (a fault would let it end at once).
            other_waited = other.wait_for(200ms) == std::future_status::timeout;
        });
        ASSERT_EQ(other.wait_for(5s), std::future_status::ready) << "the other change never ran";
        EXPECT_TRUE(other_waited) << "another change ran inside the turn";
        EXPECT_FALSE(saved_before) << "the save came before what goes with it";
        const auto saved = saved_settings(folder);
        EXPECT_EQ(saved[c.key], c.value);
        EXPECT_EQ(saved[settings::game_order], "list");
    }
}

struct WebhookRig {
    TempFolder folder;
    LogRecord log;
    std::vector<std::function<void()>> timers;  // recorded, never run: nothing is sent
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<WebhookCommands> webhook;

    // `file`: data.json before the parts read it; none when empty.
    explicit WebhookRig(const std::string& file = "", std::filesystem::path record_file = {}) {
        if (!file.empty()) {
            std::filesystem::create_directories(folder / "data");
            write_file(settings::file_in(folder / "data"), file);
        }
        settings = std::make_unique<SettingsStore>(folder / "data", log.line());
        webhook = std::make_unique<WebhookCommands>(
            WebhookCommands::Parts{nullptr, std::make_shared<FakeClock>(),
                                   [this](double, std::function<void()> task) { timers.push_back(std::move(task)); },
                                   record_file.empty() ? folder / "data" / NewCampaigns::file_name : record_file},
            *settings, log.line());
    }
};

TEST(WebhookCommands, AtStartTheSettingsAddressIsTakenOrLeftUnused) {
    struct Case {
        std::string file;
        std::string shown;
        bool refused;  // one log line, without the address; the file is left as it is
    };
    const Case cases[] = {
        {R"({"target_games": "Rust"})", "", false},
        {R"({"webhook_url": ""})", "", false},
        {R"({"webhook_url": 5})", "", false},
        {R"({"webhook_url": "https://ntfy.example.org/secret-topic"})", "https://ntfy.example.org/…", false},
        {R"({"webhook_url": "http://evil.example/secret-topic"})", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        WebhookRig rig(c.file);
        EXPECT_EQ(rig.webhook->webhook_shown(), c.shown);
        const auto lines = rig.log.lines();
        ASSERT_EQ(lines.size(), c.refused ? 1u : 0u);
        if (c.refused) {
            EXPECT_TRUE(lines[0].starts_with("⚠️ 已拒絕 webhook 位址")) << lines[0];
            EXPECT_TRUE(lines[0].ends_with("（設定檔中的位址未使用）")) << lines[0];
            EXPECT_EQ(lines[0].find("secret-topic"), std::string::npos) << lines[0];
        }
        EXPECT_EQ(read_file(settings::file_in(rig.folder / "data")), c.file) << "reading does not write";
        // A test notice goes out only to an address in use.
        EXPECT_EQ(rig.webhook->test_webhook(), !c.shown.empty());
    }
}

// A record of the announced campaigns that cannot be written is said once, not at every list.
TEST(WebhookCommands, ARecordThatCannotBeWrittenIsSaidOnce) {
    TempFolder blocker;
    write_file(blocker / "file", "a file where a folder should be");
    WebhookRig rig("", blocker / "file" / NewCampaigns::file_name);
    const auto card = [](const char* id) { return ordered_json{{"id", id}, {"game", "Rust"}, {"target", true}}; };
    rig.webhook->announce_new_campaigns(ordered_json::array({card("c1")}), true);
    rig.webhook->announce_new_campaigns(ordered_json::array({card("c1"), card("c2")}), true);
    const auto lines = rig.log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("⚠️ 無法記下已通知的掉寶活動：")) << lines[0];
}

// The diagnostics on their own: without the machine's sources the report still comes; copying it says
// in the log what became of it, a clipboard's failure in valid UTF-8.
TEST(DiagnosticsCommands, WithoutItsSourcesOrWithAClipboardThatFails) {
    class Clipboard : public platform::Clipboard {
    public:
        explicit Clipboard(std::string failure) : failure_(std::move(failure)) {}
        void put_text(const std::string& text) override {
            if (!failure_.empty()) throw std::runtime_error(failure_);
            kept = text;
        }
        std::string kept;

    private:
        std::string failure_;
    };
    struct Case {
        const char* label;
        std::shared_ptr<Clipboard> clipboard;
        std::shared_ptr<FakeWebWindow> worker_window;
        std::string line;
    };
    auto unanswering = std::make_shared<FakeWebWindow>();
    unanswering->fail_calls_starting_with("run_script");
    const Case cases[] = {
        {"no clipboard", nullptr, nullptr, "⚠️ 無法複製診斷資訊：沒有剪貼簿"},
        {"a clipboard that fails", std::make_shared<Clipboard>("display gone \xFF"), nullptr,
         "⚠️ 無法複製診斷資訊：display gone \uFFFD"},
        {"a worker page that does not answer", std::make_shared<Clipboard>(""), unanswering,
         "📋 已將診斷資訊複製到剪貼簿"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        LogRecord log;
        SettingsStore settings(folder / "data", log.line());
        PanelState panel;
        panel.add_log("a line of the log");
        DiagnosticsCommands diagnostics({.system_facts = nullptr,
                                         .host_lookup = nullptr,
                                         .clipboard = c.clipboard,
                                         .start_timer = nullptr,
                                         .endpoints = {},
                                         .worker_window = [window = c.worker_window] { return window; }},
                                        settings, panel);

        const std::string report = diagnostics.diagnostics();
        for (const std::string expected : {"Distribution: unknown\n", "  www.twitch.tv: not resolved\n",
                                           "  spade.twitch.tv: not resolved\n", "  target_games: ", "] a line of the log\n"}) {
            EXPECT_NE(report.find(expected), std::string::npos) << "missing: " << expected << "\n" << report;
        }
        diagnostics.copy_diagnostics();
        const auto lines = panel.get_logs();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[1].ends_with("] " + c.line)) << lines[1];
        EXPECT_TRUE(platform::is_valid_utf8(lines[1]));
        if (c.line.starts_with("📋")) {
            ASSERT_TRUE(c.clipboard);
            EXPECT_TRUE(c.clipboard->kept.starts_with("Lumbrake diagnostics\n")) << c.clipboard->kept;
        }
        diagnostics.warn_of_blocked_hosts();
        EXPECT_EQ(panel.get_logs().size(), 2u) << "names not looked up are not said to be blocked";
        EXPECT_TRUE(log.lines().empty());
    }
}

}  // namespace
}  // namespace lumbrake::testing
