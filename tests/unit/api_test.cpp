// The bridge object: construction from the settings file, the initial state, and consistent snapshots.
#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "model/bridge/api.h"
#include "model/bridge/api_bridge.h"
#include "model/bridge/page/html_content.h"
#include "model/settings/settings_table.h"
#include "model/worker/target_list.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

struct ApiFixture {
    TempFolder home;

    ApiContext context() const {
        ApiContext c;
        c.folders = {home / "config" / "quorvane" / "Lumbrake", home / "temp", home / "res", home / "web",
                     home / "autostart"};
        c.autostart = {home / "autostart", "/opt/lumbrake/lumbrake"};
        c.worker.clock = std::make_shared<FakeClock>();
        return c;
    }
    void write_settings(const std::string& text) const {
        std::filesystem::create_directories(context().folders.data);
        write_file(context().folders.data / "data.json", text);
    }
};

TEST(Api, InitialStateWithoutASettingsFile) {
    ApiFixture f;
    Api api(f.context());
    EXPECT_TRUE(std::filesystem::is_directory(f.context().folders.data));  // made with its parents
    EXPECT_FALSE(std::filesystem::exists(f.context().folders.data / "data.json"));  // nothing written
    const auto state = api.get_initial_state();
    EXPECT_EQ(state.dump(), nlohmann::ordered_json::parse(R"({"channel": "準備中...", "game_tag": "", "drops": [],
        "logs": [], "target_games": "Hearthstone, Don't Starve Together", "browser_visible": false,
        "startup": false})").dump());
    EXPECT_FALSE(std::filesystem::exists(f.home / "autostart" / "Lumbrake.desktop"));

    // The worker starts with its fields as they should be, and no window.
    auto& worker = api.browser_thread();
    EXPECT_TRUE(worker.is_running);
    EXPECT_FALSE(worker.is_visible);
    EXPECT_EQ(worker._worker_window.get(), nullptr);
    EXPECT_TRUE(worker.active_games.get().empty());
    EXPECT_EQ(worker.current_idx.get(), 0);
    EXPECT_FALSE(worker.current_channel.get().has_value());
    EXPECT_FALSE(worker.current_game.get().has_value());
    EXPECT_TRUE(api.get_logs().empty());
}

// The panel offers the default games as chips before any setting names them; they are the setting's
// default, in its order.
TEST(Api, ThePanelsDefaultGamesAreTheSettingsDefault) {
    const std::string marker = "var defaultGames = ";
    const auto start = page::html_content.find(marker);
    ASSERT_NE(start, std::string::npos);
    const auto end = page::html_content.find(';', start);
    ASSERT_NE(end, std::string::npos);
    const auto page_games = nlohmann::json::parse(page::html_content.substr(start + marker.size(),
                                                                            end - start - marker.size()));
    const auto setting = settings::default_of(settings::target_games).get<std::string>();
    EXPECT_EQ(page_games.get<std::vector<std::string>>(), split_target_games(setting));
}

TEST(Api, TakesItsSettingsFromTheFile) {
    struct Case {
        std::string file;
        std::string target_games;
        bool startup;
        bool unreadable = false;  // told in the panel's log, with where the file will be kept
    };
    const std::vector<Case> cases = {
        {R"({"target_games": "Rust"})", "Rust", false},
        {R"({"開機啟動": true})", "Hearthstone, Don't Starve Together", true},
        {R"({"開機啟動": false, "target_games": ""})", "", false},
        {R"({"開機啟動": "yes", "target_games": "A, B"})", "A, B", true},   // another kind counts by its truth
        {R"({"開機啟動": 0, "target_games": 5})", "Hearthstone, Don't Starve Together", false},
        {"not json", "Hearthstone, Don't Starve Together", false, true},
        {R"(["target_games"])", "Hearthstone, Don't Starve Together", false, true},
    };
    for (const auto& c : cases) {
        ApiFixture f;
        f.write_settings(c.file);
        Api api(f.context());
        const auto state = api.get_initial_state();
        EXPECT_EQ(state["target_games"], c.target_games) << c.file;
        EXPECT_EQ(state["startup"], c.startup) << c.file;
        EXPECT_EQ(api.get_target_games(), c.target_games) << c.file;
        // With start at login on, the entry is written again at every start.
        EXPECT_EQ(std::filesystem::exists(f.home / "autostart" / "Lumbrake.desktop"), c.startup) << c.file;
        const auto logs = api.get_logs();
        ASSERT_EQ(logs.size(), c.unreadable ? 1u : 0u) << c.file;
        if (c.unreadable) {
            const std::string file = (f.context().folders.data / "data.json").string();
            EXPECT_NE(logs[0].find("⚠️ 無法讀取設定檔 " + file), std::string::npos) << logs[0];
            EXPECT_NE(logs[0].find(file + ".unreadable-"), std::string::npos) << logs[0];
        }
    }
}

TEST(Api, AnExistingDataFolderIsReused) {
    ApiFixture f;
    f.write_settings(R"({"target_games": "Rust", "extra": [1, 2]})");
    Api api(f.context());
    EXPECT_EQ(api.get_target_games(), "Rust");
}

TEST(Api, ReadersNeverSeeAHalfDoneUpdate) {
    ApiFixture f;
    Api api(f.context());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 3000; ++i) {
            const std::string n = std::to_string(i);
            api.update_channel("channel" + n, "game" + n);
            nlohmann::ordered_json drops = nlohmann::ordered_json::array();
            for (int k = 0; k < i % 5; ++k) drops.push_back({{"game", n}, {"name", n}});
            api.update_drops(drops);
            api.add_log(n);
        }
        done = true;
    });
    int snapshots = 0;
    while (!done) {
        const auto state = api.get_initial_state();
        const std::string channel = state["channel"];
        const std::string tag = state["game_tag"];
        if (channel != "準備中...") {
            ASSERT_EQ(channel.substr(7), tag.substr(4));
        }
        for (const auto& drop : state["drops"]) ASSERT_EQ(drop["game"], state["drops"][0]["game"]);
        ASSERT_LE(state["logs"].size(), 1000u);
        ++snapshots;
    }
    writer.join();
    EXPECT_GT(snapshots, 0);
    const auto logs = api.get_logs();
    ASSERT_EQ(logs.size(), 1000u);
    EXPECT_EQ(logs.back().substr(logs.back().find("] ") + 2), "2999");
    EXPECT_EQ(logs.front().substr(logs.front().find("] ") + 2), "2000");
}

TEST(Api, ConcurrentLogLinesKeepAThousandInTheOrderTheyCame) {
    ApiFixture f;
    Api api(f.context());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&api, t] {
            for (int i = 0; i < 500; ++i) api.add_log(std::to_string(t) + ":" + std::to_string(i));
        });
    }
    for (auto& thread : threads) thread.join();
    const auto logs = api.get_logs();
    ASSERT_EQ(logs.size(), 1000u);
    // Whatever the interleaving, the kept lines of each thread are in that thread's order.
    std::map<char, int> last_seen;
    for (const auto& line : logs) {
        const auto text = line.substr(line.find("] ") + 2);
        const char thread = text[0];
        const int index = std::stoi(text.substr(2));
        if (last_seen.count(thread)) {
            EXPECT_GT(index, last_seen[thread]);
        }
        last_seen[thread] = index;
    }
}

// The commands that change settings or windows run in the order the user gave them; the two reads
// of the page's polling and start-up do not wait behind them.
TEST(ApiBridge, CommandsRunInOrderAndReadsDoNot) {
    ApiFixture f;
    Api api(f.context());
    ApiBridge bridge(api);
    for (const char* command : {"save_games", "toggle_browser", "toggle_startup", "open_copyright", "open_url"}) {
        EXPECT_TRUE(bridge.runs_in_order(command)) << command;
    }
    for (const char* read : {"get_initial_state", "get_images", "no_such_operation"}) {
        EXPECT_FALSE(bridge.runs_in_order(read)) << read;
    }
}

}  // namespace
}  // namespace lumbrake::testing
