#include "model/settings/parameters.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

namespace lumbrake {
namespace {

using nlohmann::ordered_json;
using testing::TempFolder;
using testing::read_file;
using testing::write_file;

const std::string kDefaultFile =
    "{\r\n"
    "    \"\xE9\x96\x8B\xE6\xA9\x9F\xE5\x95\x9F\xE5\x8B\x95\": false,\r\n"  // 開機啟動 as UTF-8 bytes
    "    \"target_games\": \"Hearthstone, Don't Starve Together\"\r\n"
    "}";

std::string saved_text(Parameters& store, const TempFolder& folder) {
    const auto path = folder / "data.json";
    store.save(path);
    return read_file(path);
}

TEST(ParametersSave, DefaultsGiveExactlyTheFourLineFile) {
    TempFolder folder;
    Parameters store;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(saved_text(store, folder), kDefaultFile);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(ParametersSave, NestedValuesFollowTheSameLayout) {
    TempFolder folder;
    Parameters store;
    store.parameters["target_games"] = "爐石戰記, \"Quoted\"\\Back\tTab";
    store.parameters["nested"] = ordered_json{{"list", {1, "two", nullptr}},
                                              {"empty_object", ordered_json::object()},
                                              {"empty_list", ordered_json::array()}};
    EXPECT_EQ(saved_text(store, folder),
              "{\r\n"
              "    \"開機啟動\": false,\r\n"
              "    \"target_games\": \"爐石戰記, \\\"Quoted\\\"\\\\Back\\tTab\",\r\n"
              "    \"nested\": {\r\n"
              "        \"list\": [\r\n"
              "            1,\r\n"
              "            \"two\",\r\n"
              "            null\r\n"
              "        ],\r\n"
              "        \"empty_object\": {},\r\n"
              "        \"empty_list\": []\r\n"
              "    }\r\n"
              "}");
}

struct ReadCase {
    const char* label;
    std::optional<std::string> file;  // no value: no file at all
    ordered_json expected;            // the map after the read
    bool fails;                       // one "read parameters error: " line expected
};

// The map the read cases start from: not the defaults, so that "left as it was" is visible.
ordered_json starting_map() {
    return ordered_json{{"開機啟動", true}, {"target_games", "Before"}, {"kept", 1}};
}

TEST(ParametersRead, MergesObjectsAndRejectsEverythingElse) {
    const ReadCase cases[] = {
        {"no file", std::nullopt, starting_map(), false},
        {"only target_games", R"({"target_games": "Dota 2"})",
         {{"開機啟動", true}, {"target_games", "Dota 2"}, {"kept", 1}}, false},
        {"known keys keep their place, new keys go last",
         R"({"extra": [1], "target_games": "A", "開機啟動": false})",
         {{"開機啟動", false}, {"target_games", "A"}, {"kept", 1}, {"extra", {1}}}, false},
        {"non-boolean start flag read unchanged", R"({"開機啟動": "yes"})",
         {{"開機啟動", "yes"}, {"target_games", "Before"}, {"kept", 1}}, false},
        {"CRLF file as written by save", "{\r\n    \"kept\": null\r\n}",
         {{"開機啟動", true}, {"target_games", "Before"}, {"kept", nullptr}}, false},
        {"empty object", "{}", starting_map(), false},
        {"zero bytes", "", starting_map(), true},
        {"syntax error", R"({"target_games": "A",})", starting_map(), true},
        {"truncated", R"({"target_games": "A")", starting_map(), true},
        {"number at top level", "42", starting_map(), true},
        {"array at top level", R"([{"target_games": "A"}])", starting_map(), true},
        {"byte-order mark", "\xEF\xBB\xBF{\"target_games\": \"A\"}", starting_map(), true},
        {"bytes that are not UTF-8", "{\"target_games\": \"\xFF\xFE\"}", starting_map(), true},
        {"Latin-1 outside a string", "{\"target_games\": \"A\"}\xE9", starting_map(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        const auto path = folder / "data.json";
        if (c.file) write_file(path, *c.file);
        Parameters store;
        store.parameters = starting_map();
        ::testing::internal::CaptureStdout();
        store.read(path);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(store.parameters.dump(), c.expected.dump());
        if (c.fails) {
            EXPECT_TRUE(out.starts_with("read parameters error: ")) << out;
            EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

TEST(ParametersRead, NewStoreWithoutFileHoldsTheDefaults) {
    TempFolder folder;
    Parameters store;
    store.read(folder / "data.json");
    EXPECT_EQ(store.parameters.dump(),
              ordered_json({{"開機啟動", false}, {"target_games", "Hearthstone, Don't Starve Together"}}).dump());
}

TEST(ParametersRead, DirectoryInPlaceOfTheFileIsAnError) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "data.json");
    Parameters store;
    ::testing::internal::CaptureStdout();
    store.read(folder / "data.json");
    EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("read parameters error: "));
}

TEST(ParametersRoundTrip, ExtraMemberIsWrittenBackAfterTheKnownKeys) {
    TempFolder folder;
    const auto path = folder / "data.json";
    write_file(path, R"({"theme": {"dark": true}, "target_games": "Rust"})");
    Parameters store;
    store.read(path);
    store.parameters["開機啟動"] = true;
    store.save(path);
    EXPECT_EQ(read_file(path),
              "{\r\n"
              "    \"開機啟動\": true,\r\n"
              "    \"target_games\": \"Rust\",\r\n"
              "    \"theme\": {\r\n"
              "        \"dark\": true\r\n"
              "    }\r\n"
              "}");
    Parameters again;
    again.read(path);
    EXPECT_EQ(again.parameters, store.parameters);
}

TEST(ParametersSave, MissingFolderPrintsOneLineAndCreatesNothing) {
    TempFolder folder;
    Parameters store;
    ::testing::internal::CaptureStdout();
    store.save(folder / "Lumbrake" / "data.json");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("save parameters error: ")) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(ParametersSave, DirectoryInPlaceOfTheFileIsLeftAlone) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "data.json");
    write_file(folder / "data.json" / "inside", "x");
    Parameters store;
    ::testing::internal::CaptureStdout();
    store.save(folder / "data.json");
    EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("save parameters error: "));
    EXPECT_EQ(read_file(folder / "data.json" / "inside"), "x");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(ParametersSave, TextThatIsNotUtf8FailsAndKeepsTheOldFile) {
    TempFolder folder;
    const auto path = folder / "data.json";
    write_file(path, kDefaultFile);
    Parameters store;
    store.parameters["target_games"] = "\xFF";
    ::testing::internal::CaptureStdout();
    store.save(path);
    EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("save parameters error: "));
    EXPECT_EQ(read_file(path), kDefaultFile);
}

// A write that runs out of room part-way (here: the file size limit of the process) must leave the
// earlier file whole. Run in a child process so the limit touches nothing else.
TEST(ParametersSave, WriteFailingPartWayKeepsTheOldFile) {
    TempFolder folder;
    const auto path = folder / "data.json";
    write_file(path, kDefaultFile);
    ASSERT_GT(kDefaultFile.size(), 64u);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
        Parameters store;
        store.parameters["target_games"] = std::string(4096, 'x');
        store.save(path);
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(path), kDefaultFile);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "the temporary file is removed";
}

TEST(ParametersSave, ReadOnlyFolderKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempFolder folder;
    const auto path = folder / "data.json";
    write_file(path, kDefaultFile);
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    Parameters store;
    store.parameters["target_games"] = "Other";
    ::testing::internal::CaptureStdout();
    store.save(path);
    EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("save parameters error: "));
    EXPECT_EQ(read_file(path), kDefaultFile);
}

}  // namespace
}  // namespace lumbrake
