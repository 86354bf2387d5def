/*
 * Exercises the commands of Api against real files in a temporary folder, with the desktop, the
 * windows and the clock replaced by fakes. Apart from the image_data_text test, each test builds a
 * Rig, which writes the settings if asked and only then constructs the bridge that reads them. A
 * command is then judged by its traces: the answer, the state in memory, data.json, the log and
 * what the fakes recorded. Several tests first put a file where a folder belongs, or a folder
 * where a file belongs, to make a write, read or removal fail. They pin down which failures are
 * thrown, which are logged and which only reach standard output.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "model/bridge/api.h"
#include "model/bridge/image_data.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/worker_probe.h"

namespace lumbrake {
namespace {

using nlohmann::ordered_json;
using testing::FakeClock;
using testing::FakeWebWindow;
using testing::TempFolder;
using testing::read_file;
using testing::write_file;

// Records what would be handed to the desktop; can be told to fail.
class FakeDesktop : public platform::Desktop {
public:
    // The "file:" and "uri:" prefixes let a test tell from one list which of the two calls was
    // made.
    void open_file(const std::filesystem::path& path) override { record("file:" + path.string()); }
    void open_uri(const std::string& uri) override { record("uri:" + uri); }

    // Returns a copy made under the lock, so the caller can compare it while other calls go on
    // recording.
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    // Holds for the calls that follow, until it is set again; an empty message means success.
    void fail_with(std::string message) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(message);
    }

private:
    void record(const std::string& what) {
        std::lock_guard lock(mutex_);
        // Thrown before the entry is added, so a failed call leaves no trace in opened(). The
        // failure tests rely on that when they expect an empty list.
        if (!failure_.empty()) throw std::runtime_error(failure_);
        opened_.push_back(what);
    }
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::string failure_;
};

// A bridge over temporary folders, with a fake desktop, a fake worker window and a fake panel.
struct Rig {
    TempFolder folder;
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<FakeWebWindow> panel = std::make_shared<FakeWebWindow>();
    std::shared_ptr<FakeWebWindow> worker_window = std::make_shared<FakeWebWindow>(hidden());
    // Declared last, so it is destroyed first: the bridge is gone before the windows, the desktop
    // and the temporary folder it works on.
    std::unique_ptr<Api> api;

    // `settings`: the content of data.json before the bridge reads it; no file when empty.
    explicit Rig(std::optional<std::string> settings = std::nullopt) {
        // Has to come before the Api is made, which reads the file while it is constructed. Text
        // that is given but has no characters still makes a file; only nullopt leaves none.
        if (settings) {
            std::filesystem::create_directories(settings_file().parent_path());
            write_file(settings_file(), *settings);
        }
        std::filesystem::create_directories(resources());
        ApiContext context;
        context.folders.data = folder / "config";
        // notice_copy() spells out this same path, so the two must change together. The folder is
        // not created here: open_copyright has to make it, and one test blocks that with a file
        // named "cache".
        context.folders.temp = folder.path() / "cache" / "quorvane" / "temp" / "Lumbrake";
        context.folders.resources = resources();
        context.folders.webview = folder / "webview";
        context.folders.autostart = autostart();
        // The second value is the program path that must turn up, in quotes, in the Exec line of
        // Lumbrake.desktop.
        context.autostart = {autostart(), "/opt/lumbrake/lumbrake"};
        context.desktop = desktop;
        context.worker.clock = std::make_shared<FakeClock>();
        // Drops the callback, so work the worker puts off through this timer does not run in the
        // middle of a test.
        context.worker.start_timer = [](double, std::function<void()>) {};
        // Picks the first entry each time, which keeps random choices the same from run to run.
        context.worker.random_index = [](std::size_t) { return std::size_t{0}; };
        api = std::make_unique<Api>(std::move(context));
        api->browser_thread().set_worker_window(worker_window);
        // Attaching the panel must not send it a script by itself: the save test counts one script
        // for each log line, starting from none.
        api->set_ui_window(panel);
    }

    static platform::WindowOptions hidden() {
        platform::WindowOptions options;
        options.hidden = true;
        return options;
    }
    std::filesystem::path resources() const { return folder / "resources"; }
    std::filesystem::path autostart() const { return folder / "autostart"; }
    std::filesystem::path settings_file() const { return folder.path() / "config" / "data.json"; }
    std::filesystem::path notice_copy() const {
        return folder.path() / "cache" / "quorvane" / "temp" / "Lumbrake" / "版權宣告.pdf";
    }
    ordered_json saved_settings() const { return ordered_json::parse(read_file(settings_file())); }

    // The log lines without their time.
    std::vector<std::string> log_texts() const {
        std::vector<std::string> texts;
        // Cuts after the first "] ", so a later one in the message stays. In "[t] abc" it is found
        // at 2 and the text starts at 4, giving "abc". The lines must contain that mark.
        for (const auto& line : api->get_logs()) texts.push_back(line.substr(line.find("] ") + 2));
        return texts;
    }
};

// Returns what the action wrote to standard output. GoogleTest allows one such capture at a time,
// so calls must not be nested. A check that fails inside the action prints into the captured text
// as well.
std::string captured(const std::function<void()>& action) {
    ::testing::internal::CaptureStdout();
    action();
    return ::testing::internal::GetCapturedStdout();
}

// Start of the line save_games logs; the games follow exactly as they were passed in, spaces and
// commas included.
const std::string UPDATED = "已更新設定目標遊戲: ";

// Without a current_game the worker has no channel either. leaves_channel may be true only with a
// current_game, because the expected log line reads its value.
struct SaveGamesCase {
    const char* label;
    std::optional<std::string> current_game;
    std::string games_str;
    bool leaves_channel;
};

TEST(SaveGames, ComparesWithTheGameOfTheChannelBeingWatched) {
    // The latest rotation looked for Hearthstone and found no channel: the Rust channel plays on.
    Rig rig;
    auto& worker = rig.api->browser_thread();
    // The game last looked for and the game of the open channel differ on purpose. With
    // "Hearthstone" saved, a comparison with current_game would keep the channel; only one with
    // channel_game leaves it.
    testing::WorkerProbe::watching(worker).current_game.set("Hearthstone");
    testing::WorkerProbe::watching(worker).current_channel.set("rust_channel");
    testing::WorkerProbe::watching(worker).channel_game.set("Rust");

    rig.api->save_games("Hearthstone");

    EXPECT_FALSE(worker.current_channel().has_value()) << "the Rust channel must be left";
    EXPECT_EQ(rig.log_texts().back(), "⚠️ 已取消目標遊戲 Rust，即將切換頻道...");
}

// The cases fix how names are matched: split at commas, trimmed of white space including tabs and
// the full-width space, then compared whole and without regard to case. "  Dota 2 ,\tRust  ,"
// gives "Dota 2" and "Rust", so a Rust channel stays; "Rust 2" is not "Rust", so it is left.
TEST(SaveGames, StoresSavesLogsAndLeavesAGameNoLongerChosen) {
    const SaveGamesCase cases[] = {
        {"still names the current game", "Rust", "Dota 2, Rust", false},
        {"no longer names it", "Rust", "Dota 2, Hearthstone", true},
        {"before any game was chosen", std::nullopt, "Dota 2", false},
        {"empty text with a current game", "Rust", "", true},
        {"empty text before any game", std::nullopt, "", false},
        {"other letter case is the same game", "Rust", "rust, Dota 2", false},
        {"a no-break space is a space", "Don't Starve Together", "Don't\u00A0Starve Together", false},
        {"a longer name is another game", "Rust", "Rust 2", true},
        {"white space around the names", "Rust", "  Dota 2 ,\tRust  ,", false},
        {"full-width space around the name", "爐石戰記", "\u3000爐石戰記\u3000,Dota 2", false},
        {"no comma inside a name", "Don't Starve Together", "Hearthstone, Don't Starve Together", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        auto& worker = rig.api->browser_thread();
        testing::WorkerProbe::watching(worker).current_game.set(c.current_game);
        testing::WorkerProbe::watching(worker).current_channel.set(c.current_game ? std::optional<std::string>("some_channel") : std::nullopt);
        testing::WorkerProbe::watching(worker).channel_game.set(c.current_game);

        // A save that works prints nothing; standard output is where a failed one reports.
        EXPECT_EQ(captured([&] { rig.api->save_games(c.games_str); }), "");

        std::vector<std::string> expected_logs{UPDATED + c.games_str};
        // The line about leaving comes after the one about the update, and the vector comparison
        // below checks that order.
        if (c.leaves_channel) expected_logs.push_back("⚠️ 已取消目標遊戲 " + *c.current_game + "，即將切換頻道...");
        EXPECT_EQ(rig.log_texts(), expected_logs);
        // Leaving clears the channel but not the current game, even when that game is no longer in
        // the list.
        EXPECT_EQ(worker.current_game(), c.current_game);
        const bool had_channel = c.current_game.has_value();
        // For "Rust" with "Rust 2" saved there was a channel and it is left, so none remains. With
        // no game before there was none to keep, and none may appear.
        EXPECT_EQ(worker.current_channel().has_value(), had_channel && !c.leaves_channel);

        // Trimming serves the comparison only: the text is stored, shown and saved as it was
        // typed.
        EXPECT_EQ(rig.api->get_target_games(), c.games_str);
        EXPECT_EQ(rig.api->get_initial_state()["target_games"], c.games_str);
        const auto saved = rig.saved_settings();
        EXPECT_EQ(saved["target_games"], c.games_str);
        // Saving the games writes the whole settings object, so a setting that was not touched
        // appears with its default.
        EXPECT_EQ(saved["開機啟動"], false);
        EXPECT_EQ(saved.begin().key(), "開機啟動") << "the known keys keep their order";
        // Each log line also reaches the page.
        EXPECT_EQ(rig.panel->scripts().size(), expected_logs.size());
    }
}

TEST(SaveGames, SettingsSavedFromTwoThreadsAreAlwaysWhole) {
    Rig rig;
    constexpr int ROUNDS = 40;
    // Each save has a text of its own, one letter 3000 times and then the round number, so the
    // final file can be traced to a single save. The length makes a half-written file easier to
    // catch.
    auto saver = [&](const std::string& name) {
        for (int i = 0; i < ROUNDS; ++i) rig.api->save_games(name + " " + std::to_string(i));
    };
    std::thread first(saver, std::string(3000, 'a'));
    std::thread second(saver, std::string(3000, 'b'));
    // Meanwhile the file, whenever it is there, is one whole settings object.
    for (int i = 0; i < 200; ++i) {
        // The bridge writes no file until the first save, so early rounds may find nothing; they
        // still count towards the 200.
        if (!std::filesystem::exists(rig.settings_file())) continue;
        const auto text = read_file(rig.settings_file());
        // With exceptions turned off, a text that does not parse comes back as a discarded value,
        // which the check below reports with its size.
        const auto value = ordered_json::parse(text, nullptr, false);
        ASSERT_FALSE(value.is_discarded()) << text.size() << " bytes";
    }
    first.join();
    second.join();
    const auto saved = rig.saved_settings();
    // Which thread saves last is open, but the file and the memory must then hold the same text.
    EXPECT_EQ(saved["target_games"], rig.api->get_target_games()) << "the last save wins in file and state";
    // Builds the expected file by saving default settings with the final games to another folder,
    // then compares byte for byte. Remains of another save would show as a difference.
    Parameters expected;
    expected.parameters["target_games"] = rig.api->get_target_games();
    TempFolder other;
    expected.save(other / "data.json");
    EXPECT_EQ(read_file(rig.settings_file()), read_file(other / "data.json"));
    // Counts the entries of the settings folder, where data.json alone may be left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(rig.settings_file().parent_path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary files left";
    // Two threads with 40 rounds give 80 lines. A failed save would add a line of its own and
    // break the count.
    EXPECT_EQ(rig.api->get_logs().size(), 2u * ROUNDS) << "one line a save, all kept";
}

TEST(ToggleStartup, WritesTheEntryEachTimeAndLogsInAnyCase) {
    Rig rig;
    const auto entry = rig.autostart() / "Lumbrake.desktop";

    EXPECT_TRUE(rig.api->toggle_startup(true));
    ASSERT_TRUE(std::filesystem::exists(entry));
    write_file(entry, "changed by hand");
    // The setting is already on, yet the entry must be written again, which repairs one that was
    // changed from outside.
    EXPECT_TRUE(rig.api->toggle_startup(true));
    EXPECT_NE(read_file(entry), "changed by hand") << "the second call writes the entry again";
    EXPECT_NE(read_file(entry).find("Exec=\"/opt/lumbrake/lumbrake\" --startup\n"), std::string::npos);
    EXPECT_EQ(rig.saved_settings()["開機啟動"], true);
    // The same setting is called "startup" in the page's state and "開機啟動" in the file.
    EXPECT_EQ(rig.api->get_initial_state()["startup"], true);

    // The answer is the setting now in force, not whether the call worked: false here means it was
    // switched off as asked.
    EXPECT_FALSE(rig.api->toggle_startup(false));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_EQ(rig.saved_settings()["開機啟動"], false);
    EXPECT_EQ(rig.api->get_initial_state()["startup"], false);

    // An entry removed by hand meanwhile is no failure: there is none, as asked.
    const auto out = captured([&] { EXPECT_FALSE(rig.api->toggle_startup(false)); });
    EXPECT_EQ(out, "");
    // Four calls give four lines, including the two that changed nothing in the setting.
    EXPECT_EQ(rig.log_texts(), (std::vector<std::string>{"已啟用開機自動啟動。", "已啟用開機自動啟動。",
                                                         "已取消開機自動啟動。", "已取消開機自動啟動。"}));
}

// An entry that cannot be written or removed: one line says why, and the setting (in memory, in the
// file and in the answer that sets the page's switch) stays as it was.
TEST(ToggleStartup, AnEntryThatCannotChangeLeavesTheSettingAsItWas) {
    struct Case {
        const char* label;
        bool enabled_before;
        // Runs after the starting state is set and before the call under test, so only the second
        // toggle meets the obstacle.
        std::function<void(const Rig&)> spoil;
    };
    const Case cases[] = {
        {"write: a file where the folder should be", false,
         [](const Rig& rig) {
             // The folder has to go first, since a file cannot take the name of an existing
             // folder.
             std::filesystem::remove_all(rig.autostart());
             write_file(rig.autostart(), "a file where the folder should be");
         }},
        {"write: a folder where the entry should be", false,
         [](const Rig& rig) { std::filesystem::create_directories(rig.autostart() / "Lumbrake.desktop"); }},
        {"removal: a folder with files where the entry should be", true,
         [](const Rig& rig) {
             std::filesystem::remove_all(rig.autostart() / "Lumbrake.desktop");
             std::filesystem::create_directories(rig.autostart() / "Lumbrake.desktop");
             // An empty folder can be deleted much like a file, as std::filesystem::remove does;
             // with something inside, the removal fails.
             write_file(rig.autostart() / "Lumbrake.desktop" / "inside", "x");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        // Brings the bridge to the starting state and also saves data.json, so there is a file to
        // compare with afterwards.
        ASSERT_EQ(rig.api->toggle_startup(c.enabled_before), c.enabled_before);
        const std::string file_before = read_file(rig.settings_file());
        const auto lines_before = rig.log_texts().size();
        c.spoil(rig);

        // Asks for the opposite and must get the old value back: with the entry on,
        // toggle_startup(false) answers true.
        const auto out = captured([&] { EXPECT_EQ(rig.api->toggle_startup(!c.enabled_before), c.enabled_before); });

        const auto lines = rig.log_texts();
        ASSERT_EQ(lines.size(), lines_before + 1) << "one line";
        const std::string prefix = "⚠️ 無法設定開機自動啟動：";
        EXPECT_TRUE(lines.back().starts_with(prefix)) << lines.back();
        EXPECT_GT(lines.back().size(), prefix.size()) << "the reason follows";
        EXPECT_EQ(rig.api->get_initial_state()["startup"], c.enabled_before);
        EXPECT_EQ(read_file(rig.settings_file()), file_before);
        EXPECT_EQ(out, "");
    }
}

TEST(ToggleStartup, AFailedSaveStillChangesTheEntryAndTheSetting) {
    Rig rig;
    std::filesystem::create_directories(rig.settings_file());  // data.json cannot be written
    // Unlike a failed entry, a failed save does not undo the change: the answer is still the new
    // value.
    const auto out = captured([&] { EXPECT_TRUE(rig.api->toggle_startup(true)); });
    EXPECT_NE(out.find("save parameters error: "), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::exists(rig.autostart() / "Lumbrake.desktop"));
    const auto logs = rig.log_texts();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_TRUE(logs[0].starts_with("⚠️ 設定儲存失敗: ")) << logs[0] << ": a failed save is told in the log";
    EXPECT_GT(logs[0].size(), std::string("⚠️ 設定儲存失敗: ").size());
    EXPECT_EQ(logs[1], "已啟用開機自動啟動。");
    EXPECT_EQ(rig.api->get_initial_state()["startup"], true) << "the setting lives on in memory";
}

// Switched on in the file, each start writes the entry again; one that cannot be written is said.
TEST(ToggleStartup, AnEntryThatCannotBeWrittenAtTheStartIsSaid) {
    Rig rig;
    // The rig's own bridge has already read its settings, so this file matters only to the second
    // bridge made below.
    write_file(rig.settings_file(), "{\"開機啟動\": true}");
    write_file(rig.autostart(), "a file where the folder should be");
    ApiContext context = rig.api->context();
    context.worker.clock = std::make_shared<FakeClock>();
    Api again(context);
    const auto logs = again.get_logs();
    ASSERT_EQ(logs.size(), 1u);
    // These are raw lines with their time in front, so the text is searched for from the "] " that
    // ends it.
    EXPECT_NE(logs[0].find("] ⚠️ 無法設定開機自動啟動："), std::string::npos) << logs[0];
    EXPECT_EQ(again.get_initial_state()["startup"], true);
}

// The user's games in a file the program could not read (a byte-order mark added by an editor) are
// not lost at the first chip click: the file is kept beside data.json; the log says so at start and
// once it is kept.
TEST(SaveGames, AnUnreadableSettingsFileIsKeptAndSaidOnce) {
    const std::string users_file = "\xEF\xBB\xBF{\"開機啟動\": false, \"target_games\": \"Rust, Dota 2, Apex Legends\"}";
    std::string out;
    std::unique_ptr<Rig> made;
    // The bridge reads the file while it is constructed, so the Rig is built inside the capture;
    // the pointer lets it outlive the lambda.
    out = captured([&] { made = std::make_unique<Rig>(users_file); });
    Rig& rig = *made;
    EXPECT_TRUE(out.starts_with("read parameters error: ")) << out;
    // With the file unreadable, the default games apply.
    EXPECT_EQ(rig.api->get_target_games(), "Hearthstone, Don't Starve Together");
    EXPECT_EQ(read_file(rig.settings_file()), users_file) << "reading does not write";

    rig.api->save_games("Hearthstone");
    // The second save finds a readable file, written by the first, so it must not set another one
    // aside.
    rig.api->save_games("Hearthstone, Rust");

    std::optional<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(rig.settings_file().parent_path())) {
        if (entry.path().filename().string().starts_with("data.json.unreadable-")) kept = entry.path();
    }
    ASSERT_TRUE(kept);
    EXPECT_EQ(read_file(*kept), users_file);
    EXPECT_EQ(rig.saved_settings()["target_games"], "Hearthstone, Rust");
    const auto lines = rig.log_texts();
    // One line at the start, one when the file is set aside and one for each save. A second copy
    // would make a fifth.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].starts_with("⚠️ 無法讀取設定檔 " + rig.settings_file().string())) << lines[0];
    // At the start the file has not been moved yet, so the line ends in a literal placeholder for
    // the date; the next line gives the real name.
    EXPECT_TRUE(lines[0].ends_with(rig.settings_file().string() + ".unreadable-<日期>")) << lines[0];
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
              (std::vector<std::string>{"💡 原設定檔無法讀取，已另存為 " + kept->string(), UPDATED + "Hearthstone",
                                        UPDATED + "Hearthstone, Rust"}));
}

// The order of games is saved as the games are, and the worker reads it from the bridge.
TEST(SetGameOrder, SavesAKnownOrderAndRefusesAnyOther) {
    for (const std::string order : {"list", "ending", "rotate"}) {
        SCOPED_TRACE(order);
        Rig rig;
        EXPECT_EQ(captured([&] { EXPECT_EQ(rig.api->set_game_order(order), order); }), "");
        EXPECT_EQ(rig.api->game_order(), order);
        const auto saved = rig.saved_settings();
        EXPECT_EQ(saved["game_order"], order);
        EXPECT_EQ(saved["target_games"], "Hearthstone, Don't Starve Together") << "the other settings stay";
        EXPECT_EQ(rig.log_texts(), std::vector<std::string>{"已更新遊戲順序: " + order});
    }
    // Orders must match exactly. Unlike game names they are neither trimmed nor compared without
    // case, so "List" and " list" are refused.
    for (const std::string refused : {"", "List", " list", "random", "rotate,list"}) {
        SCOPED_TRACE(refused);
        // Starts from "ending" in the file, so that an order left alone can be told from one that
        // was overwritten.
        Rig rig(R"({"game_order": "ending"})");
        EXPECT_THROW(rig.api->set_game_order(refused), std::invalid_argument);
        EXPECT_EQ(rig.api->game_order(), "ending");
        // The file must keep its very bytes: a save would also have written the other settings
        // into it.
        EXPECT_EQ(read_file(rig.settings_file()), R"({"game_order": "ending"})") << "nothing saved";
        EXPECT_TRUE(rig.log_texts().empty());
    }
}

TEST(SetGameOrder, AFailedSaveIsLoggedAndTheOrderLivesOnInMemory) {
    Rig rig;
    std::filesystem::create_directories(rig.settings_file());  // data.json cannot be written
    // The call does not throw: the failure goes to standard output and the log, and the usual line
    // about the update still follows.
    const auto out = captured([&] { rig.api->set_game_order("list"); });
    EXPECT_NE(out.find("save parameters error: "), std::string::npos) << out;
    const auto logs = rig.log_texts();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_TRUE(logs[0].starts_with("⚠️ 設定儲存失敗: ")) << logs[0];
    EXPECT_EQ(logs[1], "已更新遊戲順序: list");
    EXPECT_EQ(rig.api->game_order(), "list");
}

TEST(ToggleBrowser, ShowsAndHidesTheWorkerWindowOnly) {
    Rig rig;
    rig.api->toggle_browser(true);
    EXPECT_TRUE(rig.worker_window->shown());
    EXPECT_TRUE(rig.api->get_initial_state()["browser_visible"].get<bool>());
    rig.api->toggle_browser(false);
    EXPECT_FALSE(rig.worker_window->shown());
    EXPECT_FALSE(rig.api->get_initial_state()["browser_visible"].get<bool>());
    EXPECT_TRUE(rig.log_texts().empty());
    // Visibility is not a saved setting: switching it on and off must not even create data.json.
    EXPECT_FALSE(std::filesystem::exists(rig.settings_file()));
}

TEST(ImageDataText, NamesTheSubtypeAndEncodesTheBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // Three bytes fill four Base64 characters, so "abc" needs no padding, "ab" one "=" and "a"
    // two. The bytes 00 FF give "AP8=". Their length is passed explicitly because a plain literal
    // would end at the zero byte.
    const Case cases[] = {
        {"logo.png", "abc", "data:image/png;base64,YWJj"},
        {"logo.ico", "ab", "data:image/x-icon;base64,YWI="},
        {"photo.jpeg", "a", "data:image/jpeg;base64,YQ=="},
        {"two.dots.gif", std::string("\0\xff", 2), "data:image/gif;base64,AP8="},
        {"empty.png", "", "data:image/png;base64,"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder / c.name, c.bytes);
        EXPECT_EQ(image_data_text(folder / c.name), c.text);
    }
    // A missing file gives an empty text, while an empty file still gives the prefix.
    EXPECT_EQ(image_data_text(folder / "missing.png"), "");
}

TEST(GetImages, GivesBothPicturesAndEmptyTextForAMissingOne) {
    Rig rig;
    write_file(rig.resources() / "版權宣告圖示.png", "icon");
    // Comparing the dumped text also checks the order of the keys, which ordered_json keeps as
    // inserted.
    EXPECT_EQ(rig.api->get_images().dump(),
              ordered_json({{"logo", ""}, {"copyright", "data:image/png;base64,aWNvbg=="}}).dump());
    // The logo appears on the next call of the same bridge, so the earlier empty answer must not
    // be remembered.
    write_file(rig.resources() / "Pellagon.png", "logo");
    EXPECT_EQ(rig.api->get_images().dump(),
              ordered_json({{"logo", "data:image/png;base64,bG9nbw=="},
                            {"copyright", "data:image/png;base64,aWNvbg=="}})
                  .dump());
}

TEST(GetImages, PictureThatCannotBeReadFailsTheWholeCall) {
    Rig rig;
    write_file(rig.resources() / "Pellagon.png", "logo");
    // Something exists at this path but cannot be read as a file. That is an error, unlike a
    // missing picture, and the readable logo does not save the call.
    std::filesystem::create_directories(rig.resources() / "版權宣告圖示.png");
    EXPECT_THROW(rig.api->get_images(), std::runtime_error);
}

TEST(GetImages, TheRealResourceFolderGivesPngPictures) {
    Rig rig;
    for (const char* name : {"Pellagon.png", "版權宣告圖示.png"}) {
        // Takes the pictures from the source tree, so a renamed or damaged one fails here and not
        // first in the panel.
        std::filesystem::copy_file(std::filesystem::path(LUMBRAKE_SOURCE_DIR) / "格式範本" / name,
                                   rig.resources() / name);
    }
    const auto images = rig.api->get_images();
    for (const char* key : {"logo", "copyright"}) {
        // "iVBORw0KGgo" is the Base64 of the PNG signature.
        EXPECT_TRUE(images[key].get<std::string>().starts_with("data:image/png;base64,iVBORw0KGgo")) << key;
    }
}

TEST(OpenCopyright, CopiesOnceKeepingTheTimeAndOpensTheCopy) {
    Rig rig;
    const auto original = rig.resources() / "版權宣告.pdf";
    write_file(original, "%PDF notice");
    // 400 days back, so a copy stamped with the present time cannot pass for one that kept the
    // original's.
    const auto when = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    std::filesystem::last_write_time(original, when);

    EXPECT_EQ(captured([&] { rig.api->open_copyright(); }), "");
    EXPECT_EQ(read_file(rig.notice_copy()), "%PDF notice");
    EXPECT_EQ(std::filesystem::last_write_time(rig.notice_copy()), when);
    EXPECT_EQ(rig.desktop->opened(), std::vector<std::string>{"file:" + rig.notice_copy().string()});

    // An existing copy is opened as it is, never replaced.
    write_file(rig.notice_copy(), "the user's own copy");
    // The original is now newer and different, and the copy must still win.
    write_file(original, "%PDF newer notice");
    EXPECT_EQ(captured([&] { rig.api->open_copyright(); }), "");
    EXPECT_EQ(read_file(rig.notice_copy()), "the user's own copy");
    EXPECT_EQ(rig.desktop->opened().size(), 2u);
    EXPECT_TRUE(rig.log_texts().empty()) << "nothing goes to the panel's log";
}

TEST(OpenCopyright, EveryFailureIsOneLineOnStandardOutput) {
    struct Case {
        const char* label;
        std::function<void(Rig&)> arrange;
    };
    const Case cases[] = {
        {"the notice document is missing", [](Rig&) {}},
        {"the temporary folder cannot be made",
         [](Rig& rig) {
             write_file(rig.resources() / "版權宣告.pdf", "%PDF");
             // The Rig has not created "cache", so the name is free for a plain file that blocks
             // the folders below it.
             write_file(rig.folder / "cache", "a file where a folder should be");
         }},
        {"the desktop cannot open it",
         [](Rig& rig) {
             write_file(rig.resources() / "版權宣告.pdf", "%PDF");
             // The copy can be made here; only the opening fails.
             rig.desktop->fail_with("no application for PDF files");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Rig rig;
        c.arrange(rig);
        const auto out = captured([&] { rig.api->open_copyright(); });
        EXPECT_TRUE(out.starts_with("無法打開版權宣告檔案: ")) << out;
        // The first line break must be the last character, so there is exactly one line. An empty
        // text would pass this check too, but not the one above.
        EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        EXPECT_TRUE(rig.desktop->opened().empty());
        EXPECT_TRUE(rig.log_texts().empty());
    }
}

TEST(OpenUrl, HandsOnlyWebAddressesToTheDesktop) {
    const std::string accepted[] = {
        "https://www.twitch.tv/drops/inventory",
        "http://example.com/",
        "HTTPS://EXAMPLE.COM/",
        "hTtP://example.com/a?b=c#d",
    };
    for (const auto& url : accepted) {
        SCOPED_TRACE(url);
        Rig rig;
        rig.api->open_url(url);
        EXPECT_EQ(rig.desktop->opened(), std::vector<std::string>{"uri:" + url});
    }
    const std::string refused[] = {
        "file:///etc/passwd", "javascript:alert(1)", "ftp://example.com/", "data:text/html,hi",
        "/etc/passwd",        "www.twitch.tv",       "",                   " https://example.com/",
        "https",              "httpx://example.com", "://example.com",     "smb://host/share",
    };
    // Nothing is trimmed or completed first: a leading space or a missing scheme is enough for a
    // refusal, which is thrown before the desktop is called.
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        Rig rig;
        EXPECT_THROW(rig.api->open_url(url), std::invalid_argument);
        EXPECT_TRUE(rig.desktop->opened().empty());
    }
}

TEST(OpenUrl, DesktopFailureReachesTheCaller) {
    Rig rig;
    rig.desktop->fail_with("no browser");
    // The desktop's own error passes through, where open_copyright turns it into a printed line.
    // Its type also sets it apart from the invalid_argument of a refused address.
    EXPECT_THROW(rig.api->open_url("https://www.twitch.tv/"), std::runtime_error);
}

}  // namespace
}  // namespace lumbrake
