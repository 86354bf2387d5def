/*
 * Exercises the settings store against real files in temporary folders: a read merges a JSON
 * object into the map in memory, a save writes the whole map in one fixed layout. Both tell of
 * trouble through one printed line and their return value. The store remembers when a read met an
 * unusable file, so that the next save first puts those bytes aside under a dated name; the tests
 * about kept copies therefore read before they save. Two tests fork a child, because the file size
 * limit they set belongs to a whole process.
 */
#include "model/settings/parameters.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/text.h"
#include "tests/support/temp_folder.h"

namespace lumbrake {
namespace {

using nlohmann::ordered_json;
using testing::TempFolder;
using testing::read_file;
using testing::write_file;

// Compared byte for byte: CRLF line ends, four spaces per level, the keys in the order of the
// defaults, and no line break after the closing brace. A new setting has to be added here at its
// place in that order, and likewise in the other full texts and the list of defaults further down.
const std::string DEFAULT_FILE =
    "{\r\n"
    "    \"\xE9\x96\x8B\xE6\xA9\x9F\xE5\x95\x9F\xE5\x8B\x95\": false,\r\n"  // 開機啟動 as UTF-8 bytes
    "    \"target_games\": \"Hearthstone, Don't Starve Together\",\r\n"
    "    \"game_order\": \"rotate\",\r\n"
    "    \"webhook_url\": \"\",\r\n"
    "    \"earn_hours\": \"\",\r\n"
    "    \"paused\": false,\r\n"
    "    \"skip_channels\": \"\",\r\n"
    "    \"skip_drops\": \"\",\r\n"
    "    \"when_idle\": \"rest\",\r\n"
    "    \"idle_channels\": \"\",\r\n"
    "    \"language\": \"\"\r\n"
    "}";

// Drops the save's report and judges by the bytes on disk alone.
std::string saved_text(Parameters& store, const TempFolder& folder) {
    const auto path = folder / "data.json";
    store.save(path);
    return read_file(path);
}

TEST(ParametersSave, DefaultsGiveExactlyTheTwelveLineFile) {
    TempFolder folder;
    Parameters store;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(saved_text(store, folder), DEFAULT_FILE);
    // A save that succeeds prints nothing; output is kept for failures.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(ParametersSave, NestedValuesFollowTheSameLayout) {
    TempFolder folder;
    Parameters store;
    store.parameters["target_games"] = "爐石戰記, \"Quoted\"\\Back\tTab";
    // Each level that holds something indents its members by four more spaces, and an empty object
    // or list stays on one line. The new key comes last because ordered_json keeps the order of
    // insertion.
    store.parameters["nested"] = ordered_json{{"list", {1, "two", nullptr}},
                                              {"empty_object", ordered_json::object()},
                                              {"empty_list", ordered_json::array()}};
    EXPECT_EQ(saved_text(store, folder),
              "{\r\n"
              "    \"開機啟動\": false,\r\n"
              "    \"target_games\": \"爐石戰記, \\\"Quoted\\\"\\\\Back\\tTab\",\r\n"
              "    \"game_order\": \"rotate\",\r\n"
              "    \"webhook_url\": \"\",\r\n"
              "    \"earn_hours\": \"\",\r\n"
              "    \"paused\": false,\r\n"
              "    \"skip_channels\": \"\",\r\n"
              "    \"skip_drops\": \"\",\r\n"
              "    \"when_idle\": \"rest\",\r\n"
              "    \"idle_channels\": \"\",\r\n"
              "    \"language\": \"\",\r\n"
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

// The outcome is compared as dumped text, so the order of the keys counts as well as their values.
struct ReadCase {
    const char* label;
    std::optional<std::string> file;  // no value: no file at all
    ordered_json expected;            // the map after the read
    bool fails;                       // one "read parameters error: " line expected
};

// The map the read cases start from: not the defaults, so that "left as it was" is visible.
ordered_json starting_map() {
    // "kept" is no default setting and most rows' files lack it, so its presence afterwards shows
    // that a read merges into the map rather than replacing it.
    return ordered_json{{"開機啟動", true}, {"target_games", "Before"}, {"kept", 1}};
}

// {"target_games": "A", "x": <levels - 1 arrays inside each other>}: `levels` deep with the object.
std::string nested_file(int levels) {
    // Valid JSON needs at least 2 levels: with 1 no bracket is written and "x" has no value. With
    // 100, the object and 99 arrays make up the depth.
    return R"({"target_games": "A", "x": )" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
}

// A valid settings file of exactly `bytes` bytes.
std::string file_of_size(std::size_t bytes) {
    // The frame is the same file with an empty pad, 32 bytes long, so the pad takes bytes - 32
    // characters; the row for exactly 1 MB expects a pad of that length. A size below 32 would
    // wrap the unsigned subtraction.
    const std::string frame = R"({"target_games": "A", "pad": ""})";
    return R"({"target_games": "A", "pad": ")" + std::string(bytes - frame.size(), 'x') + "\"}";
}

// Builds from the inside out: 1 gives [], 2 gives [[]]. The array that nested_file(100) stores
// under "x" equals nested_value(99), since the object around it is the hundredth level.
ordered_json nested_value(int levels) {
    ordered_json value = ordered_json::array();
    // array() is spelled out because braces around a single json value may copy that value instead
    // of wrapping it in a list.
    for (int i = 1; i < levels; ++i) value = ordered_json::array({value});
    return value;
}

// The name of a kept copy ends in the local calendar date, so the tests work it out in local time
// too. Ten characters and the closing zero fit into the 16 bytes.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &local);
    return text;
}

// A JSON object is merged key by key; anything else must leave the map exactly as it was. The rows
// with a syntax error and a truncated text carry a well-formed target_games before the fault, and
// "Before" still stands afterwards, so nothing is merged until the whole text has parsed. No file
// at all is no failure, but a file of zero bytes is.
TEST(ParametersRead, MergesObjectsAndRejectsEverythingElse) {
    // The limits are tested on both sides: 100 levels pass and 101 fail, the largest size passes
    // and one byte more fails. The row of 200,000 levels must be refused without exhausting the
    // stack. In the row with brackets inside a text, an escaped quote and an escaped backslash
    // stand between the two runs of 150; a depth count that took the escaped quote for the end of
    // the text would count the 150 braces after it and refuse the file.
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
        {"nested 200,000 levels deep", nested_file(200000), starting_map(), true},
        {"nested one level too deep", nested_file(101), starting_map(), true},
        {"nested as deep as allowed", nested_file(100),
         {{"開機啟動", true}, {"target_games", "A"}, {"kept", 1}, {"x", nested_value(99)}}, false},
        {"brackets inside texts do not nest",
         R"({"target_games": ")" + std::string(150, '[') + R"(\"\\)" + std::string(150, '{') + R"("})",
         {{"開機啟動", true}, {"target_games", std::string(150, '[') + "\"\\" + std::string(150, '{')}, {"kept", 1}},
         false},
        {"one byte over 1 MB", file_of_size(Parameters::max_file_bytes + 1), starting_map(), true},
        {"exactly 1 MB",
         file_of_size(Parameters::max_file_bytes),
         {{"開機啟動", true}, {"target_games", "A"}, {"kept", 1},
          {"pad", std::string(Parameters::max_file_bytes - 32, 'x')}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        const auto path = folder / "data.json";
        if (c.file) write_file(path, *c.file);
        Parameters store;
        // Replaces the defaults before the read, so each row merges into the same three keys.
        store.parameters = starting_map();
        ::testing::internal::CaptureStdout();
        store.read(path);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(store.parameters.dump(), c.expected.dump());
        if (c.file) {
            EXPECT_EQ(read_file(path), *c.file) << "the read wrote to the file";
        }
        if (c.fails) {
            EXPECT_TRUE(out.starts_with("read parameters error: ")) << out;
            // The first line break is the last character only if the output is one whole line.
            // Empty output would pass as well, both sides then being npos, so the check of the
            // prefix is needed too.
            EXPECT_EQ(out.find('\n'), out.size() - 1) << "one line: " << out;
        } else {
            EXPECT_EQ(out, "");
        }
    }
}

const std::string REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// The parser quotes what it last read, which may end inside a character, and paths and the system's
// messages need not be UTF-8 either: what a read or a save tells is UTF-8 text all the same.
TEST(ParametersRead, FailuresAreToldAsUtf8Text) {
    struct Case {
        const char* label;
        std::string folder;
        std::string file;
    };
    // Each row brings broken bytes into the message by its own way. In the last one the byte-order
    // mark is there just to make the read fail, so that a message naming the folder comes about.
    const Case cases[] = {
        {"a character after a key, where a colon belongs (found by fuzzing)", "Lumbrake",
         read_file(std::filesystem::path(LUMBRAKE_SOURCE_DIR) / "fuzz/seeds/settings_file/parse_error_inside_a_character.json")},
        {"a value that begins with a character outside ASCII", "Lumbrake", "{\"target_games\": 宇宙}"},
        {"a file in a folder named in Latin-1, which the message names", "caf\xE9", "\xEF\xBB\xBF{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder home;
        std::filesystem::create_directory(home / c.folder);
        const auto path = home / c.folder / "data.json";
        write_file(path, c.file);
        Parameters store;
        ::testing::internal::CaptureStdout();
        const auto failure = store.read(path);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Stops here when nothing was reported, as the lines below dereference the value.
        ASSERT_TRUE(failure);
        EXPECT_TRUE(platform::is_valid_utf8(*failure)) << *failure;
        // The replacement character shows that the broken bytes were swapped for it and not
        // silently dropped.
        EXPECT_NE(failure->find(REPLACEMENT), std::string::npos) << *failure;
        EXPECT_EQ(out, "read parameters error: " + *failure + "\n");
    }

    TempFolder home;
    Parameters store;
    ::testing::internal::CaptureStdout();
    // This folder was not created in the new home, so the save fails and its error has to name the
    // path with the Latin-1 byte.
    const SaveReport saved = store.save(home / "caf\xE9" / "data.json");
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(platform::is_valid_utf8(saved.error)) << saved.error;
    EXPECT_NE(saved.error.find(REPLACEMENT), std::string::npos) << saved.error;
}

TEST(ParametersRead, NewStoreWithoutFileHoldsTheDefaults) {
    TempFolder folder;
    Parameters store;
    // The file is missing, so the read must change nothing and what the constructor set remains.
    store.read(folder / "data.json");
    EXPECT_EQ(store.parameters.dump(),
              ordered_json({{"開機啟動", false},
                            {"target_games", "Hearthstone, Don't Starve Together"},
                            {"game_order", "rotate"},
                            {"webhook_url", ""},
                            {"earn_hours", ""},
                            {"paused", false},
                            {"skip_channels", ""},
                            {"skip_drops", ""},
                            {"when_idle", "rest"},
                            {"idle_channels", ""},
                            {"language", ""}})
                  .dump());
}

TEST(ParametersRead, DirectoryInPlaceOfTheFileIsAnError) {
    TempFolder folder;
    // Something that exists under the name but cannot be read as a file is an error, unlike a name
    // that is not there.
    std::filesystem::create_directory(folder / "data.json");
    Parameters store;
    ::testing::internal::CaptureStdout();
    store.read(folder / "data.json");
    EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("read parameters error: "));
}

TEST(ParametersRoundTrip, ExtraMemberIsWrittenBackAfterTheKnownKeys) {
    TempFolder folder;
    const auto path = folder / "data.json";
    // "theme" is unknown to the defaults and stands first in the file. The read updates
    // target_games in its place and appends "theme", so the save writes it after "language" and a
    // member this program does not know survives the round trip.
    write_file(path, R"({"theme": {"dark": true}, "target_games": "Rust"})");
    Parameters store;
    store.read(path);
    store.parameters["開機啟動"] = true;
    store.save(path);
    EXPECT_EQ(read_file(path),
              "{\r\n"
              "    \"開機啟動\": true,\r\n"
              "    \"target_games\": \"Rust\",\r\n"
              "    \"game_order\": \"rotate\",\r\n"
              "    \"webhook_url\": \"\",\r\n"
              "    \"earn_hours\": \"\",\r\n"
              "    \"paused\": false,\r\n"
              "    \"skip_channels\": \"\",\r\n"
              "    \"skip_drops\": \"\",\r\n"
              "    \"when_idle\": \"rest\",\r\n"
              "    \"idle_channels\": \"\",\r\n"
              "    \"language\": \"\",\r\n"
              "    \"theme\": {\r\n"
              "        \"dark\": true\r\n"
              "    }\r\n"
              "}");
    // A second store starts from the defaults, so it can match the first only if the file carries
    // each changed value.
    Parameters again;
    again.read(path);
    EXPECT_EQ(again.parameters, store.parameters);
}

TEST(ParametersSave, MissingFolderPrintsOneLineAndCreatesNothing) {
    TempFolder folder;
    Parameters store;
    ::testing::internal::CaptureStdout();
    // The save creates the file but no folder above it: afterwards neither "Lumbrake" nor a
    // temporary file may be there.
    store.save(folder / "Lumbrake" / "data.json");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.starts_with("save parameters error: ")) << out;
    EXPECT_EQ(out.find('\n'), out.size() - 1);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

TEST(ParametersSave, DirectoryInPlaceOfTheFileIsLeftAlone) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "data.json");
    // Content makes a loss visible: an empty folder could be removed and made again unnoticed.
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
    write_file(path, DEFAULT_FILE);
    Parameters store;
    // A lone 0xFF is not UTF-8 and has no place in JSON text, so the save must fail before it
    // touches the earlier file.
    store.parameters["target_games"] = "\xFF";
    ::testing::internal::CaptureStdout();
    store.save(path);
    EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("save parameters error: "));
    EXPECT_EQ(read_file(path), DEFAULT_FILE);
}

// A write that runs out of room part-way (here: the file size limit of the process) must leave the
// earlier file whole. Run in a child process so the limit touches nothing else.
TEST(ParametersSave, WriteFailingPartWayKeepsTheOldFile) {
    TempFolder folder;
    const auto path = folder / "data.json";
    write_file(path, DEFAULT_FILE);
    // The earlier file must be longer than the limit of 64 bytes: the child could then not write
    // it again in full, and finding it whole at the end shows that it was not overwritten in
    // place.
    ASSERT_GT(DEFAULT_FILE.size(), 64u);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going past the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
        // the write fail with an error that the save can handle.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Lowers the soft limit and leaves the hard one as it was. The new settings exceed 4096
        // bytes, so the write starts and then runs out of room.
        limit.rlim_cur = 64;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
        Parameters store;
        store.parameters["target_games"] = std::string(4096, 'x');
        store.save(path);
        // _Exit runs no destructors and no exit handlers, so the child neither destroys its copy
        // of the folder object nor finishes the parent's test run. The code 0 says just that the
        // limit was set; the parent judges the save by the files.
        std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(path), DEFAULT_FILE);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "the temporary file is removed";
}

// Counts entries of any kind directly inside the folder, subfolders included, without going into
// them.
std::size_t files_in(const std::filesystem::path& folder) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
}

// A file that the read could not use is kept beside it before the first save replaces it, once.
TEST(ParametersSave, AFileTheReadCouldNotUseIsKeptBeforeTheFirstSave) {
    const std::string unusable[] = {
        "\xEF\xBB\xBF{\"target_games\": \"Rust, Dota 2\"}",  // a byte-order mark added by an editor
        "{\"target_games\": \"Rust\xFF\"}",                     // one byte that is not UTF-8
        nested_file(200000),
    };
    for (const auto& bytes : unusable) {
        // The first 40 bytes are enough as a label; the nested file is some 400,000 bytes long.
        SCOPED_TRACE(bytes.substr(0, 40));
        TempFolder folder;
        const auto path = folder / "data.json";
        write_file(path, bytes);
        Parameters store;
        ::testing::internal::CaptureStdout();
        store.read(path);
        store.parameters["target_games"] = "Hearthstone";
        // The first save copies the unusable bytes aside and then replaces the file. With that
        // done the store has nothing left to keep, so the second save reports no copy and two
        // files remain: the settings and the one copy.
        const SaveReport first = store.save(path);
        const SaveReport second = store.save(path);
        ::testing::internal::GetCapturedStdout();

        const auto kept = folder / ("data.json.unreadable-" + today());
        // Must hold before the copy is opened below.
        ASSERT_EQ(first.kept_copy, kept);
        EXPECT_EQ(read_file(kept), bytes);
        EXPECT_EQ(first.error, "");
        EXPECT_NE(read_file(path).find("\"target_games\": \"Hearthstone\""), std::string::npos);
        EXPECT_EQ(second.kept_copy, std::nullopt) << "kept once";
        EXPECT_EQ(files_in(folder.path()), 2u);
    }
}

TEST(ParametersSave, AnEarlierCopyIsNeverReplaced) {
    TempFolder folder;
    const auto path = folder / "data.json";
    const auto earlier = folder / ("data.json.unreadable-" + today());
    // The plain dated name and the one ending in -2 are both taken, so the search for a free name
    // has to go on to -3. There is no -1: the name without a number counts as the first.
    write_file(earlier, "an earlier copy");
    write_file(earlier.string() + "-2", "another earlier copy");
    write_file(path, "{not json");
    Parameters store;
    ::testing::internal::CaptureStdout();
    store.read(path);
    const SaveReport saved = store.save(path);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(saved.kept_copy, earlier.string() + "-3");
    EXPECT_EQ(read_file(earlier), "an earlier copy");
    EXPECT_EQ(read_file(earlier.string() + "-2"), "another earlier copy");
    EXPECT_EQ(read_file(earlier.string() + "-3"), "{not json");
    // The failed read left the defaults in the map, so they are what the save writes.
    EXPECT_EQ(read_file(path), DEFAULT_FILE);
}

TEST(ParametersSave, AFileThatWasReadOrWasMissingIsNotKept) {
    TempFolder folder;
    const auto path = folder / "data.json";
    Parameters fresh;
    // The first store finds no file and the second finds the valid one the first has just written.
    // Neither is a file that could not be used, so the folder ends with data.json alone.
    fresh.read(path);
    EXPECT_EQ(fresh.save(path).kept_copy, std::nullopt);
    Parameters again;
    again.read(path);
    EXPECT_EQ(again.save(path).kept_copy, std::nullopt);
    EXPECT_EQ(files_in(folder.path()), 1u);
}

// When no copy can be kept (here: the process may not write a file as large as the unusable one,
// while the new settings are small), the unusable file is left as it is and the save fails.
// Run in a child process so the limit touches nothing else.
TEST(ParametersSave, WithoutACopyTheUnusableFileIsNotReplaced) {
    TempFolder folder;
    const auto path = folder / "data.json";
    // More than 8192 bytes, far over the limit of 1024 set below, while the defaults fit well
    // within it. So the copy is what fails, and a save that went on regardless would succeed in
    // destroying the user's text.
    const std::string unusable = "\xEF\xBB\xBF{\"target_games\": \"" + std::string(8192, 'x') + "\"}";
    write_file(path, unusable);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        Parameters store;
        // The read comes first so that the store knows the file is unusable; without it the save
        // would have no reason to keep a copy.
        store.read(path);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 1024;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(3);
        const SaveReport saved = store.save(path);
        // The verdict travels in the exit code, since a failed expectation inside the child would
        // not reach the parent's results. 4 stands for a save that reported no error or claimed to
        // have kept a copy.
        std::_Exit(saved.error.empty() || saved.kept_copy ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no file size limit; 4: the save did not report its failure";
    EXPECT_EQ(read_file(path), unusable);
    EXPECT_EQ(files_in(folder.path()), 1u) << "no partial copy is left";
}

TEST(ParametersSave, ASymbolicLinkStaysAndTheFileItNamesIsReplaced) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "real");
    const auto target = folder / "real" / "settings.json";
    write_file(target, "{}");
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const auto link = folder / "data.json";
    // A relative target is resolved from the folder that holds the link, not from the working
    // directory.
    std::filesystem::create_symlink(std::filesystem::path("real") / "settings.json", link);

    Parameters store;
    // The save has to follow the link first: a new file moved onto data.json itself would put a
    // regular file in the link's place and leave settings.json at "{}".
    const SaveReport saved = store.save(link);
    EXPECT_EQ(saved.error, "");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_file(target), DEFAULT_FILE);
    EXPECT_EQ(std::filesystem::status(target).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "the file keeps its permissions";
    // A temporary file left beside the target would make this 2.
    EXPECT_EQ(files_in(folder / "real"), 1u);

    // A link to a file not yet there makes that file.
    const auto dangling = folder / "other.json";
    // The target does not exist yet, so a check that follows the link finds nothing there; the
    // save must still write to the place the link names and not replace the link.
    std::filesystem::create_symlink(folder / "real" / "new.json", dangling);
    store.save(dangling);
    EXPECT_TRUE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(read_file(folder / "real" / "new.json"), DEFAULT_FILE);
}

// The settings hold the webhook address: the file is the owner's only, and so is the copy of a file
// that could not be read; a file the user made read-only stays so.
TEST(ParametersSave, TheFileAndTheCopyOfAnUnreadableOneAreTheOwnersOnly) {
    struct Case {
        const char* label;
        std::optional<mode_t> before;  // none: no file yet
        std::string text;
        mode_t after;
        std::optional<mode_t> copy;  // the kept copy's, when one is kept
    };
    // Access is narrowed but not widened: 0644 becomes 0600, while 0400 stays 0400 and does not
    // gain the right to write. The last row is the one whose read fails, so it alone expects a
    // copy.
    const Case cases[] = {
        {"a new file", std::nullopt, "", 0600, std::nullopt},
        {"a file open to all", 0644, DEFAULT_FILE, 0600, std::nullopt},
        {"a file of the owner's", 0600, DEFAULT_FILE, 0600, std::nullopt},
        {"a read-only file", 0400, DEFAULT_FILE, 0400, std::nullopt},
        {"an unreadable file open to all", 0644, "{not json", 0600, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        const auto path = folder / "data.json";
        if (c.before) {
            write_file(path, c.text);
            // Set after the text is written, because a file with mode 0400 could not be opened for
            // writing by an ordinary user.
            std::filesystem::permissions(path, static_cast<std::filesystem::perms>(*c.before));
        }
        // With this mask a file created with the usual 0666 would come out as 0644, so a result of
        // 0600 must come from the save itself. The earlier mask is put back after the save because
        // it holds for the whole process.
        const mode_t mask = ::umask(022);
        Parameters store;
        ::testing::internal::CaptureStdout();
        store.read(path);
        store.parameters["webhook_url"] = "https://discord.com/api/webhooks/1/secret";
        const SaveReport saved = store.save(path);
        ::testing::internal::GetCapturedStdout();
        ::umask(mask);
        EXPECT_EQ(saved.error, "");
        // Holds for the read-only file too: its mode is kept, yet its content is replaced.
        EXPECT_NE(read_file(path).find("secret"), std::string::npos);
        EXPECT_EQ(std::filesystem::status(path).permissions(), static_cast<std::filesystem::perms>(c.after));
        // Makes sure a copy was reported before its path is used.
        ASSERT_EQ(saved.kept_copy.has_value(), c.copy.has_value());
        if (c.copy) {
            EXPECT_EQ(std::filesystem::status(*saved.kept_copy).permissions(), static_cast<std::filesystem::perms>(*c.copy));
        }
    }
}

TEST(ParametersSave, ReadOnlyFolderKeepsTheOldFile) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    TempFolder folder;
    const auto path = folder / "data.json";
    write_file(path, DEFAULT_FILE);
    // Takes away the right to create or rename entries in the folder, while data.json itself stays
    // writable. A save that fell back to writing in place would succeed here, and the check of the
    // old text would catch it.
    std::filesystem::permissions(folder.path(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    Parameters store;
    store.parameters["target_games"] = "Other";
    ::testing::internal::CaptureStdout();
    store.save(path);
    EXPECT_TRUE(::testing::internal::GetCapturedStdout().starts_with("save parameters error: "));
    EXPECT_EQ(read_file(path), DEFAULT_FILE);
}

}  // namespace
}  // namespace lumbrake
