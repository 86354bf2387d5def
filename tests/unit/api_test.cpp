// The bridge object: construction from the settings file, the initial state, and consistent snapshots.
#include <sys/stat.h>

#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/bridge/api.h"
#include "model/bridge/api_bridge.h"
#include "model/bridge/page/html_content.h"
#include "model/settings/settings_table.h"
#include "model/worker/channels/target_games.h"
#include "platform/bridge_message.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

// Gives each test its own home folder. Declared before the Api in a test, it is destroyed after
// it, so the folders outlast the object that uses them.
struct ApiFixture {
    TempFolder home;

    ApiContext context() const {
        ApiContext c;
        // These are only paths: nothing is created here, which lets a test check what the Api
        // makes by itself.
        c.folders = {home / "config" / "quorvane" / "Lumbrake", home / "temp", home / "res", home / "web",
                     home / "autostart"};
        c.autostart = {home / "autostart", "/opt/lumbrake/lumbrake"};
        // Each call makes a new clock but the same paths, so tests may call context() again just
        // to ask where a file is.
        c.worker.clock = std::make_shared<FakeClock>();
        return c;
    }
    // Must be called before the Api is made, since the settings are taken at construction. The
    // folders are created first because opening a file for writing does not create its parents.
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
    EXPECT_EQ(state.dump(), nlohmann::ordered_json::parse(R"({"channel": "準備中...", "game_tag": "", "channel_note": "", "drops": [],
        "logs": [], "target_games": "Hearthstone, Don't Starve Together", "browser_visible": false,
        "startup": false, "paused": false, "language": "zh-TW", "texts": {}, "offer_english": false})").dump());
    EXPECT_FALSE(std::filesystem::exists(f.home / "autostart" / "Lumbrake.desktop"));

    // The worker starts with its fields as they should be, and no window.
    auto& worker = api.browser_thread();
    EXPECT_TRUE(worker.is_running);
    EXPECT_FALSE(worker.is_visible());
    EXPECT_EQ(worker.worker_window(), nullptr);
    EXPECT_TRUE(worker.active_games().empty());
    EXPECT_EQ(worker.current_idx(), 0);
    EXPECT_FALSE(worker.current_channel().has_value());
    EXPECT_FALSE(worker.current_game().has_value());
    EXPECT_TRUE(api.get_logs().empty());
}

// The panel offers the default games as chips before any setting names them; they are the setting's
// default, in its order.
TEST(Api, ThePanelsDefaultGamesAreTheSettingsDefault) {
    // Ties the test to the exact text of the page's script: renaming the variable or changing the
    // spacing makes the search fail.
    const std::string marker = "var defaultGames = ";
    const auto start = page::html_content.find(marker);
    ASSERT_NE(start, std::string::npos);
    const auto end = page::html_content.find(';', start);
    ASSERT_NE(end, std::string::npos);
    // The text between the marker and the next semicolon is parsed as JSON, so the page's list
    // must stay a plain JSON array, and no name in it may contain a semicolon.
    const auto page_games = nlohmann::json::parse(page::html_content.substr(start + marker.size(),
                                                                            end - start - marker.size()));
    const auto setting = settings::default_of(settings::target_games).get<std::string>();
    // TargetGames splits the setting's text into names, so the two lists are compared name by name
    // and in order.
    EXPECT_EQ(page_games.get<std::vector<std::string>>(), TargetGames(setting).names());
}

TEST(Api, TakesItsSettingsFromTheFile) {
    // One settings file and what the Api should make of it; the rows cover missing keys, values of
    // another kind, and text that is not a JSON object.
    struct Case {
        std::string file;
        std::string target_games;
        bool startup;
        std::string game_order;
        bool unreadable = false;  // told in the panel's log, with where the file will be kept
    };
    const std::string DEFAULT_GAMES = "Hearthstone, Don't Starve Together";
    const std::vector<Case> cases = {
        {R"({"target_games": "Rust", "game_order": "list"})", "Rust", false, "list"},
        {R"({"開機啟動": true, "game_order": "ending"})", DEFAULT_GAMES, true, "ending"},
        {R"({"開機啟動": false, "target_games": ""})", "", false, "rotate"},
        // another kind counts by its truth; an order that is not known reads as "rotate"
        {R"({"開機啟動": "yes", "target_games": "A, B", "game_order": "Ending"})", "A, B", true, "rotate"},
        {R"({"開機啟動": 0, "target_games": 5, "game_order": 2})", DEFAULT_GAMES, false, "rotate"},
        {"not json", DEFAULT_GAMES, false, "rotate", true},
        {R"(["target_games"])", DEFAULT_GAMES, false, "rotate", true},
    };
    // A new fixture for each row, so no folder or login entry carries over from the row before.
    for (const auto& c : cases) {
        ApiFixture f;
        f.write_settings(c.file);
        Api api(f.context());
        const auto state = api.get_initial_state();
        EXPECT_EQ(state["target_games"], c.target_games) << c.file;
        EXPECT_EQ(state["startup"], c.startup) << c.file;
        EXPECT_EQ(api.get_target_games(), c.target_games) << c.file;
        EXPECT_EQ(api.game_order(), c.game_order) << c.file;
        // The page reads the order through the bridge, which must agree with the direct call
        // above.
        EXPECT_EQ(ApiBridge(api).call_operation("get_game_order", nlohmann::ordered_json::array()), c.game_order);
        // With start at login on, the entry is written again at every start.
        EXPECT_EQ(std::filesystem::exists(f.home / "autostart" / "Lumbrake.desktop"), c.startup) << c.file;
        const auto logs = api.get_logs();
        // A file that can be read leaves the log empty. This is an ASSERT because logs[0] is read
        // below.
        ASSERT_EQ(logs.size(), c.unreadable ? 1u : 0u) << c.file;
        if (c.unreadable) {
            // The message must name the file and the beginning of the name it will be kept under;
            // what follows ".unreadable-" is left open.
            const std::string file = (f.context().folders.data / "data.json").string();
            EXPECT_NE(logs[0].find("⚠️ 無法讀取設定檔 " + file), std::string::npos) << logs[0];
            EXPECT_NE(logs[0].find(file + ".unreadable-"), std::string::npos) << logs[0];
        }
    }
}

TEST(Api, AnExistingDataFolderIsReused) {
    ApiFixture f;
    // A key the program does not know, here "extra", must not keep the known one from being read.
    f.write_settings(R"({"target_games": "Rust", "extra": [1, 2]})");
    Api api(f.context());
    EXPECT_EQ(api.get_target_games(), "Rust");
}

// The settings hold a secret (the webhook address): the folders made for them, and the files the
// program writes there, are the owner's only; a folder that was there is left as it is.
TEST(Api, TheSettingsFolderAndTheFilesInItAreTheOwnersOnly) {
    const auto mode_of = [](const std::filesystem::path& path) {
        return std::filesystem::status(path).permissions() & std::filesystem::perms::mask;
    };
    using std::filesystem::perms;
    const perms OWNER_ONLY = perms::owner_all, FILE_OF_OWNER = perms::owner_read | perms::owner_write;
    ApiFixture f;
    std::filesystem::create_directory(f.home / "config");
    std::filesystem::permissions(f.home / "config", perms::owner_all | perms::group_read | perms::group_exec |
                                                        perms::others_read | perms::others_exec);
    const perms home_before = mode_of(f.home.path()), config_before = mode_of(f.home / "config");
    const mode_t mask = ::umask(0);  // a umask that would leave everything open
    {
        Api api(f.context());
        api.save_games("Rust");
        api.update_campaigns(nlohmann::ordered_json::array({{{"id", "c1"}, {"game", "Rust"}, {"target", true}}}), true);
    }
    ::umask(mask);
    const auto data = f.context().folders.data;
    EXPECT_EQ(mode_of(f.home.path()), home_before);
    EXPECT_EQ(mode_of(f.home / "config"), config_before);
    EXPECT_EQ(mode_of(f.home / "config" / "quorvane"), OWNER_ONLY);
    EXPECT_EQ(mode_of(data), OWNER_ONLY);
    EXPECT_EQ(mode_of(data / "data.json"), FILE_OF_OWNER);
    EXPECT_EQ(mode_of(data / NewCampaigns::file_name), FILE_OF_OWNER);
}

// A settings file that cannot be read is told in the log with the parser's message, which may quote
// half a character: the panel's state is still strict JSON, and so is every log line.
TEST(Api, TheStateIsStrictJsonWhateverTheTextsFromOutside) {
    ApiFixture f;
    f.write_settings(read_file(std::filesystem::path(LUMBRAKE_SOURCE_DIR) /
                               "fuzz/seeds/settings_file/parse_error_inside_a_character.json"));
    Api api(f.context());
    ASSERT_EQ(api.get_logs().size(), 1u);
    EXPECT_NE(api.get_logs()[0].find("⚠️ 無法讀取設定檔 "), std::string::npos);
    EXPECT_NE(api.get_logs()[0].find("last read: "), std::string::npos) << api.get_logs()[0];
    EXPECT_NO_THROW(api.get_initial_state().dump());

    api.add_log("caf\xE9 \xE5\xAE");  // as a library might say it
    EXPECT_TRUE(api.get_logs().back().ends_with("] caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD"));
    const std::string state = api.get_initial_state().dump();
    EXPECT_EQ(nlohmann::ordered_json::parse(state)["logs"].size(), 2u);
}

// One thread updates while the other takes snapshots. The writer puts the same number into
// everything it sets in one call, so a snapshot that mixes two updates shows up as two different
// numbers.
TEST(Api, ReadersNeverSeeAHalfDoneUpdate) {
    ApiFixture f;
    Api api(f.context());
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 3000; ++i) {
            const std::string n = std::to_string(i);
            api.update_channel("channel" + n, "game" + n);
            nlohmann::ordered_json drops = nlohmann::ordered_json::array();
            // From 0 to 4 drops, so the list keeps growing and shrinking: i = 7 gives two drops,
            // both of game "7".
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
        // Until the first update the channel holds the placeholder, which carries no number to
        // compare.
        if (channel != "準備中...") {
            // Cuts off "channel" (7 letters) and "game" (4): "channel42" and "game42" both leave
            // "42".
            ASSERT_EQ(channel.substr(7), tag.substr(4));
        }
        // Drops are compared with one another and not with the channel, because update_drops() is
        // a separate call and a snapshot may rightly fall between the two.
        for (const auto& drop : state["drops"]) ASSERT_EQ(drop["game"], state["drops"][0]["game"]);
        // The limit must hold during the updates too, not just after them.
        ASSERT_LE(state["logs"].size(), 1000u);
        ++snapshots;
    }
    writer.join();
    // Shows that at least one snapshot was taken while the writer was at work; otherwise the
    // checks above would have tested nothing.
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
    // Four threads of 500 lines make 2000, twice the limit, so lines are dropped while others are
    // still being added.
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
        // A line such as "3:417" is split into the thread '3' and the index 417; this relies on
        // thread numbers of one digit.
        const auto text = line.substr(line.find("] ") + 2);
        const char thread = text[0];
        const int index = std::stoi(text.substr(2));
        // A thread's first kept line has nothing before it to compare with. Which lines are kept
        // depends on the interleaving, so no starting index is expected.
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
    // A new command that changes settings or windows belongs in this list as well as in the
    // bridge.
    for (const char* command :
         {"save_games", "set_game_order", "set_webhook", "test_webhook", "toggle_browser", "toggle_startup",
          "open_copyright", "open_url"}) {
        EXPECT_TRUE(bridge.runs_in_order(command)) << command;
    }
    // A name the bridge does not know is not held in order either.
    for (const char* read :
         {"get_initial_state", "get_images", "get_campaigns", "get_game_order", "get_webhook", "no_such_operation"}) {
        EXPECT_FALSE(bridge.runs_in_order(read)) << read;
    }
}

// The campaigns tab's reads and the order's command, as the page calls them.
TEST(ApiBridge, CampaignsAndTheOrderOfGames) {
    ApiFixture f;
    Api api(f.context());
    ApiBridge bridge(api);
    const auto none = nlohmann::ordered_json::array();
    EXPECT_EQ(bridge.call_operation("get_campaigns", none), nlohmann::ordered_json::array());
    const auto campaigns = nlohmann::ordered_json::parse(R"([{"id": "c1", "name": "Arena", "game": "Hearthstone"}])");
    api.update_campaigns(campaigns, true);
    EXPECT_EQ(bridge.call_operation("get_campaigns", none), campaigns);

    EXPECT_EQ(bridge.call_operation("set_game_order", nlohmann::ordered_json::array({"ending"})), "ending");
    EXPECT_EQ(bridge.call_operation("get_game_order", none), "ending");
    struct Refused {
        const char* operation;
        nlohmann::ordered_json arguments;
    };
    const Refused refused[] = {
        {"set_game_order", nlohmann::ordered_json::array({"sideways"})},
        {"set_game_order", nlohmann::ordered_json::array({true})},
        {"set_game_order", none},
        {"get_campaigns", nlohmann::ordered_json::array({1})},
        {"get_game_order", nlohmann::ordered_json::array({"list"})},
    };
    for (const auto& r : refused) {
        EXPECT_ANY_THROW(bridge.call_operation(r.operation, r.arguments)) << r.operation << r.arguments.dump();
    }
    EXPECT_EQ(api.game_order(), "ending");
    // get_initial_state keeps its keys (the pause of every account, then the language's three).
    EXPECT_EQ(api.get_initial_state().size(), 12u);
}

// The page's message "<id>:<JSON of {op, args}>" as the bridge reads it: without a call number there
// is nothing to answer; a call that cannot be made is answered with why.
TEST(BridgeMessage, ReadsTheCallOrSaysWhyItCannotBeMade) {
    // For a refused call, `operation` and `arguments` stay empty; for text without a call number,
    // just `id` matters, as the loop stops there.
    struct Case {
        std::string text;
        std::optional<long long> id;  // none: no call at all
        std::string operation;
        std::string arguments;
        std::string refusal;  // the beginning of it
    };
    // Missing "args" reads as an empty list, and a negative number is a valid call number. A
    // number of sixteen digits, an empty one or one with a letter is not, so those texts give no
    // call at all. Once the number has been read, a fault in the rest leads to a refusal that
    // still carries it, so the page can match the answer to its call.
    const std::vector<Case> cases = {
        {R"(7:{"op":"save_games","args":["Rust"]})", 7, "save_games", R"(["Rust"])", ""},
        {R"(8:{"op":"get_images"})", 8, "get_images", "[]", ""},
        {R"(-3:{"op":"get_images","args":[]})", -3, "get_images", "[]", ""},
        {R"({"op":"get_images"})", std::nullopt, "", "", ""},
        {R"(:{"op":"get_images"})", std::nullopt, "", "", ""},
        {R"(1234567890123456:{"op":"x"})", std::nullopt, "", "", ""},
        {R"(99999999999999999:{})", std::nullopt, "", "", ""},
        {R"(1x:{"op":"x"})", std::nullopt, "", "", ""},
        {"2:{\"op\":", 2, "", "", "the call cannot be read: "},
        {"3:" + std::string(200, '[') + std::string(200, ']'), 3, "", "",
         "the call cannot be read: the JSON text nests deeper than 100 levels"},
        {R"(4:["get_images"])", 4, "", "", "the call names no operation"},
        {R"(5:{"op":5})", 5, "", "", "the call names no operation"},
        {R"(6:{"op":"save_games","args":"Rust"})", 6, "", "", "the arguments are not a list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto message = platform::read_bridge_message(c.text);
        // An ASSERT, because the lines below may read the message only when there is one.
        ASSERT_EQ(message.has_value(), c.id.has_value());
        if (!message) continue;
        EXPECT_EQ(message->id, *c.id);
        EXPECT_EQ(message->operation, c.operation);
        // rfind() with position 0 tests whether the refusal starts with the expected text, which
        // leaves the parser's own wording after it open.
        EXPECT_EQ(message->refusal.rfind(c.refusal, 0), 0U) << message->refusal;
        // An empty expected text is the beginning of every string, so the check above would pass
        // for an unexpected refusal; this one would not.
        EXPECT_EQ(message->refusal.empty(), c.refusal.empty());
        if (c.refusal.empty()) {
            // Compared only for calls that can be made; a refused row does not fix what
            // `arguments` holds.
            EXPECT_EQ(message->arguments.dump(), c.arguments);
        }
    }
}

}  // namespace
}  // namespace lumbrake::testing
