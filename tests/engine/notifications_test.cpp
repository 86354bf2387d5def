// News from the host to the control panel: a real Api notifies the real page, whose DOM the tests
// read; the page's own bridge is a test object.

#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/bridge/api.h"
#include "model/bridge/page/html_content.h"
#include "tests/support/engine_harness.h"
#include "tests/support/quiet_api_context.h"
#include "tests/support/page_bridge.h"
#include "tests/support/temp_folder.h"

namespace lumbrake {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::EngineHarness;
using testing::PageBridge;
using testing::TempFolder;

// Quotes of every kind, backslashes, line and paragraph separators, markup and a template hole.
const std::string HOSTILE =
    "it's \"quoted\" `back` C:\\temp\\new \\u0041 \\\\\nsecond line\xE2\x80\xA8" "after U+2028\xE2\x80\xA9"
    "after U+2029 </script><b>bold</b> &amp; ${1+1} 🎟️ 爐石戰記";

class Notifications : public ::testing::Test {
protected:
    Notifications() : api(testing::quiet_api_context(folder)) {}

    std::shared_ptr<platform::WebWindow> open_page() {
        platform::WindowOptions options;
        options.title = "Lumbrake";
        options.html = page::html_content;
        options.bridge = &bridge;
        return harness.create_window(options);
    }

    // Runs `body` once the page has applied its first state and the Api knows the window.
    void with_page_set(const std::function<void()>& body) {
        window = open_page();
        harness.run([&] {
            ASSERT_TRUE(wait("document.querySelectorAll('#games_checkboxes > label').length > 0"));
            api.set_ui_window(window);
            body();
        });
    }

    json query(const std::string& expression) {
        auto value = window->run_script("JSON.stringify(" + expression + ")");
        if (!value || !value->is_string()) return nullptr;
        return json::parse(value->get<std::string>());
    }

    bool wait(const std::string& condition) { return EngineHarness::wait_until(*window, condition); }

    // Checks that the three operations change the state and return normally.
    void notify_all_three_and_check_state() {
        EXPECT_NO_THROW(api.add_log("still logging"));
        EXPECT_NO_THROW(api.update_channel("chan_late", "Terraria"));
        EXPECT_NO_THROW(api.update_drops(ordered_json::array({{{"game", "Terraria"}, {"name", "Pickaxe"}, {"pct", 5},
                                                              {"cur", 3}, {"req", 60}, {"image", ""}}})));
        const json state = api.get_initial_state();
        ASSERT_EQ(state["logs"].size(), 1u);
        EXPECT_TRUE(std::regex_match(state["logs"][0].get<std::string>(),
                                     std::regex(R"(\[[0-2]\d:[0-5]\d:[0-5]\d\] still logging)")));
        EXPECT_EQ(state["channel"], "chan_late");
        EXPECT_EQ(state["game_tag"], "Terraria");
        ASSERT_EQ(state["drops"].size(), 1u);
        EXPECT_EQ(state["drops"][0]["name"], "Pickaxe");
    }

    TempFolder folder;
    PageBridge bridge;  // outlives the windows
    Api api;
    EngineHarness harness;
    std::shared_ptr<platform::WebWindow> window;
};

// Host and page keep the same newest 1,000 lines: a page loaded again gets back all it showed.
TEST_F(Notifications, HostAndPageKeepTheNewestThousandLines) {
    with_page_set([&] {
        for (int i = 1; i <= 1001; ++i) api.add_log("line " + std::to_string(i));

        const std::vector<std::string> logs = api.get_logs();
        ASSERT_EQ(logs.size(), 1000u);
        const std::regex stamped(R"(\[([0-2]\d):[0-5]\d:[0-5]\d\] line (\d+))");
        for (std::size_t i = 0; i < logs.size(); ++i) {
            std::smatch parts;
            ASSERT_TRUE(std::regex_match(logs[i], parts, stamped)) << logs[i];
            EXPECT_LE(std::stoi(parts[1]), 23);
            EXPECT_EQ(parts[2], std::to_string(i + 2)) << "the oldest line goes first";
        }
        EXPECT_EQ(json(api.get_initial_state()["logs"]), json(logs));

        ASSERT_TRUE(wait("(function (view) { return view.children.length === 1000 &&"
                         " /line 1001$/.test(view.lastElementChild.textContent); })(document.getElementById('sys_logs'))"));
        const json shown = query("Array.from(document.getElementById('sys_logs').children)"
                                 ".map(function (line) { return line.textContent; })");
        EXPECT_EQ(shown, json(logs));
    });
}

TEST_F(Notifications, HostileTextsReachThePageUnchanged) {
    struct HostileCase {
        const char* operation;
        std::function<void(Api&)> notify;
        std::string read;
        std::function<std::string(Api&)> expected;
    };
    const HostileCase cases[] = {
        {"add_log", [](Api& a) { a.add_log(HOSTILE); },
         "document.getElementById('sys_logs').lastElementChild.textContent",
         [](Api& a) {
             const std::string line = a.get_logs().back();
             EXPECT_EQ(line.substr(11), HOSTILE);
             return line;
         }},
        {"update_channel", [](Api& a) { a.update_channel(HOSTILE, HOSTILE); },
         "[document.querySelector('#current_channel_container .game-tag-label').textContent,"
         " document.querySelector('#current_channel_container .channel-highlight').textContent].join('|')",
         [](Api& a) {
             const json state = a.get_initial_state();
             EXPECT_EQ(state["channel"], HOSTILE);
             EXPECT_EQ(state["game_tag"], HOSTILE);
             return HOSTILE + "|" + HOSTILE;
         }},
        {"update_drops",
         [](Api& a) {
             a.update_drops(ordered_json::array({{{"game", HOSTILE}, {"name", HOSTILE}, {"pct", 50},
                                                  {"cur", 30}, {"req", 60}, {"image", ""}}}));
         },
         "document.querySelector('#drops_list .drop-title').textContent",
         [](Api& a) {
             EXPECT_EQ(a.get_drops()[0]["name"], HOSTILE);
             return "[" + HOSTILE + "] " + HOSTILE;
         }},
    };
    with_page_set([&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.operation);
            const std::string before = query("document.body.innerHTML").get<std::string>();
            c.notify(api);
            const std::string expected = c.expected(api);
            ASSERT_TRUE(wait("document.body.innerHTML !== " + json(before).dump()));
            EXPECT_EQ(query(c.read), expected);
        }
        EXPECT_EQ(query("document.querySelectorAll('#current_channel_container b, #drops_list b, #sys_logs b').length"),
                  0);
    });
}

// A text that is not UTF-8 (a parser message quoting a lone lead byte) reaches the page with U+FFFD
// in place of what cannot be read. The channel and the drops are stored as they are; a log line is
// stored with U+FFFD already, so that the state always dumps as strict JSON.
TEST_F(Notifications, TextsThatAreNotUtf8ReachThePage) {
    with_page_set([&] {
        EXPECT_NO_THROW(api.add_log("⚠️ error at '\xC3' here"));
        EXPECT_NO_THROW(api.update_channel("chan\xFF", "game\xE9"));
        EXPECT_NO_THROW(api.update_drops(ordered_json::array(
            {{{"game", "G\xFF"}, {"name", "N\xFF"}, {"pct", 5}, {"cur", 3}, {"req", 60}, {"image", ""}}})));

        EXPECT_TRUE(api.get_logs().back().ends_with("⚠️ error at '\uFFFD' here"));
        EXPECT_EQ(api.get_initial_state()["channel"].get<std::string>(), "chan\xFF");
        ASSERT_TRUE(wait("document.getElementById('sys_logs').lastElementChild.textContent.endsWith("
                         "\"error at '\\ufffd' here\")"));
        ASSERT_TRUE(wait("document.querySelector('#current_channel_container .channel-highlight').textContent"
                         " === 'chan\\ufffd'"));
        EXPECT_EQ(query("document.querySelector('#current_channel_container .game-tag-label').textContent"),
                  "game\uFFFD");
        ASSERT_TRUE(wait("document.querySelector('#drops_list .drop-title') !== null"));
        EXPECT_EQ(query("document.querySelector('#drops_list .drop-title').textContent"), "[G\uFFFD] N\uFFFD");
    });
}

TEST_F(Notifications, ChannelAloneAndAnEmptyDropsListReachThePage) {
    with_page_set([&] {
        api.update_channel("chan_one", "Hearthstone");
        api.update_channel("chan_two");
        EXPECT_EQ(api.get_initial_state()["game_tag"], "");
        ASSERT_TRUE(wait("document.querySelector('#current_channel_container .channel-highlight').textContent"
                         " === 'chan_two'"));
        EXPECT_EQ(query("document.querySelector('#current_channel_container .game-tag-label')"), nullptr);

        api.update_drops(ordered_json::array({{{"game", "Terraria"}, {"name", "Pickaxe"}, {"pct", 5},
                                               {"cur", 3}, {"req", 60}, {"image", ""}}}));
        ASSERT_TRUE(wait("document.querySelectorAll('#drops_list .drop-item').length === 1"));
        api.update_drops(ordered_json::array());
        EXPECT_EQ(json(api.get_drops()), json::array());
        ASSERT_TRUE(wait("document.querySelector('#drops_list .empty-state') !== null"));
        EXPECT_EQ(query("document.getElementById('drops_list').textContent"), "✨ 目前沒有進行中的掉寶");
    });
}

TEST_F(Notifications, WithoutAWindowOnlyTheStateChanges) {
    ASSERT_EQ(api.ui_window(), nullptr);
    notify_all_three_and_check_state();
}

TEST_F(Notifications, AfterTheWindowIsDestroyedOnlyTheStateChanges) {
    window = open_page();
    auto keeps_loop_running = open_page();
    harness.run([&] {
        ASSERT_TRUE(wait("document.querySelectorAll('#games_checkboxes > label').length > 0"));
        api.set_ui_window(window);
        window->destroy();
        notify_all_three_and_check_state();
    });
}

}  // namespace
}  // namespace lumbrake
