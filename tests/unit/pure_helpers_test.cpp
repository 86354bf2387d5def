// The small pure helpers, each read directly against a table of inputs: the target list, the
// sign-in token, the reading of Twitch's answers, the address scheme, path escaping, text made
// valid UTF-8 and the settings table.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "model/bridge/address_scheme.h"
#include "model/settings/parameters.h"
#include "model/settings/settings_table.h"
#include "model/worker/twitch/answer_reading.h"
#include "model/worker/twitch/auth_token.h"
#include "model/worker/channels/target_games.h"
#include "platform/files.h"
#include "platform/linux/gerror.h"
#include "platform/text.h"
#include "tests/support/temp_folder.h"

namespace lumbrake {
namespace {

using answer::Json;

// Turns fixed inputs into calls on small helpers and compares the results exactly, without
// network, window or clock; only the failing file calls touch the disk, in a temporary folder.
// Most tests hold a local table and walk it with non-fatal EXPECT checks, so a wrong row is
// reported with its label or input and the later rows still run. Calls that must raise are stored
// as functions and run one by one inside a try block. The tests share nothing but the replacement
// character constant, so they can run in any order.
TEST(TargetList, SplitsOnCommasTrimsUnicodeWhiteSpaceAndDropsEmptyPieces) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> games;
    };
    // Trimming works on whole characters, not bytes: E3 80 80 (the ideographic space) goes, while
    // a lone FF or a cut E3 80 stays part of the name. Repeats stay too, so "B, A, B" gives three
    // names. Literals such as "\xFF" "A" are written in two pieces because a hex escape takes in
    // every hex digit after it, and A is one.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"only separators and blanks", " , ,\t,", {}},
        {"one game", "Rust", {"Rust"}},
        {"order and repeats kept", "B, A, B", {"B", "A", "B"}},
        {"inner spaces kept", "  Don't Starve Together  ", {"Don't Starve Together"}},
        {"ideographic space and no-break space trimmed", "\xE3\x80\x80" "爐石戰記\xC2\xA0, Dota 2", {"爐石戰記", "Dota 2"}},
        {"line and paragraph separators trimmed", "\xE2\x80\xA8" "A" "\xE2\x80\xA9", {"A"}},
        {"a malformed byte is no white space", "\xFF" "A", {"\xFF" "A"}},
        {"a cut sequence at the end is kept", "A\xE3\x80", {"A\xE3\x80"}},
    };
    for (const auto& c : cases) EXPECT_EQ(TargetGames(c.text).names(), c.games) << c.name;
}

// The sign-in test agrees with the token that requests carry: signed in exactly when there is one.
TEST(SignInToken, TakesTheFirstTokenEntryBetweenItsFirstAndSecondEqualsSign) {
    struct Case {
        const char* name;
        std::string cookies;
        std::string token;
        bool signed_in;
    };
    // Entries are separated by a semicolon and one blank, and blanks left before a name are
    // trimmed: "a=1;  auth-token=xyz" gives "a=1" and " auth-token=xyz", so the token is xyz.
    // Without the blank, "a=1;auth-token=abc" stays a single entry named a and holds no token. The
    // name must match whole, which is why x-auth-token does not count.
    const std::vector<Case> cases = {
        {"no cookies", "", "", false},
        {"other cookies only", "theme=dark; lang=zh", "", false},
        {"token among others", "theme=dark; auth-token=abc; lang=zh", "abc", true},
        {"first of two tokens", "auth-token=one; auth-token=two", "one", true},
        {"blanks before the entry", "a=1;  auth-token=xyz", "xyz", true},
        {"cut at a second equals sign", "auth-token=abc=def", "abc", true},
        {"empty token", "auth-token=", "", false},
        {"a longer name", "x-auth-token=abc", "", false},
        {"entries split by '; ' only", "a=1;auth-token=abc", "", false},
        {"named inside another entry's value", "note=auth-token=abc", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(token_from_cookies(c.cookies), c.token) << c.name;
        // An empty token counts as not signed in, the same as no token entry at all.
        EXPECT_EQ(cookies_show_sign_in(c.cookies), c.signed_in) << c.name;
    }
}

TEST(AnswerReading, AbsenceFollowsTheTruthOfTheValue) {
    struct Case {
        Json value;
        bool absent;
        const char* kind;
    };
    // Zero, false, empty text and empty containers are absent like null. A container is judged by
    // its size and not by what it holds: a list with a single 0 in it is present, although the 0
    // alone would be absent.
    const std::vector<Case> cases = {
        {nullptr, true, "null"},       {false, true, "a boolean"},        {true, false, "a boolean"},
        {0, true, "a number"},         {0.0, true, "a number"},           {-1, false, "a number"},
        {"", true, "a text"},          {"x", false, "a text"},            {Json::array(), true, "a list"},
        {Json::array({0}), false, "a list"}, {Json::object(), true, "a map"}, {Json{{"k", 0}}, false, "a map"},
    };
    for (const auto& c : cases) {
        // The test takes a pointer, so a member that was not found can be passed on as a null
        // pointer. The rows have no label, so the dumped value names the one that failed.
        EXPECT_EQ(answer::is_absent(&c.value), c.absent) << c.value.dump();
        EXPECT_EQ(answer::kind_of(c.value), c.kind) << c.value.dump();
    }
    EXPECT_TRUE(answer::is_absent(nullptr)) << "a missing member is absent";
}

TEST(AnswerReading, MembersAndKindsAreCheckedWithAMessageThatNamesThem) {
    // One parent serves all the reads below: an empty list, a zero, a text and a null, each
    // present under its key but of a different kind.
    const Json parent = {{"list", Json::array()}, {"zero", 0}, {"text", "t"}, {"none", nullptr}};
    EXPECT_EQ(answer::find_member(parent, "missing"), nullptr);
    // Two different answers come from one parent: find_member gives a null pointer only for a key
    // that is not there, as far as these rows go, while tested_member also gives one for a value
    // that counts as absent, here 0.
    EXPECT_EQ(answer::tested_member(parent, "zero"), nullptr) << "present but absent";
    // Being required concerns the key, not the value: a null under an existing key passes here,
    // and it is the expect functions that turn it down, as the "null as number" row shows.
    EXPECT_TRUE(answer::required_member(parent, "none").is_null()) << "null is returned as null";
    EXPECT_EQ(answer::expect_text(parent.at("text"), "text"), "t");

    struct Failure {
        const char* name;
        // Wrapped in a function so that the call is made inside the try block below and not while
        // the table is being built.
        std::function<void()> read;
        std::string message;
    };
    // The kind brings its own article, so the same sentence reads "edges is a text, not a list"
    // and "pct is null, not a number". The name in the message is the one the caller passes, not
    // one looked up in the parent: the member "text" is reported as edges.
    const std::vector<Failure> failures = {
        {"member of a list", [&] { answer::find_member(parent.at("list"), "k"); },
         "cannot read member \"k\" from a list"},
        {"missing required", [&] { answer::required_member(parent, "gone"); }, "missing member \"gone\""},
        {"text as list", [&] { answer::expect_list(parent.at("text"), "edges"); }, "edges is a text, not a list"},
        {"list as map", [&] { answer::expect_map(parent.at("list"), "node"); }, "node is a list, not a map"},
        {"number as text", [&] { answer::expect_text(parent.at("zero"), "login"); }, "login is a number, not a text"},
        {"null as number", [&] { answer::expect_number(parent.at("none"), "pct"); }, "pct is null, not a number"},
    };
    for (const auto& f : failures) {
        try {
            f.read();
            // Reached only when the read returned normally. It records the failure and lets the
            // loop go on to the next row.
            ADD_FAILURE() << f.name << ": nothing raised";
        } catch (const answer::AnswerError& error) {
            EXPECT_EQ(std::string(error.what()), f.message) << f.name;
        }
    }
}

TEST(AddressScheme, ReadsTheSchemeLowerCasedOrNothing) {
    struct Case {
        std::string address;
        std::string scheme;
    };
    // A scheme starts with a letter and runs up to the first colon, so a digit, a blank or a slash
    // before that colon leaves nothing. The scheme is only read, not judged: file and javascript
    // come back just as https does.
    const std::vector<Case> cases = {
        {"https://www.twitch.tv/drops", "https"},
        {"HTTP://example.test", "http"},
        {"svn+ssh://host/x", "svn+ssh"},
        {"file:///etc/passwd", "file"},
        {"javascript:alert(1)", "javascript"},
        {"", ""},
        {"no scheme here", ""},
        {":leading-colon", ""},
        {"1http://digit-first", ""},
        {"ht tp://space", ""},
        {"/relative/path:with-colon", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(uri_scheme(c.address), c.scheme) << c.address;
}

TEST(PathSegment, EscapesEverythingThatCouldLeaveTheSegment) {
    struct Case {
        std::string login;
        std::string segment;
    };
    // Escaping goes byte by byte over the UTF-8 text, so each of the two Chinese characters
    // becomes three escapes. The slash, question mark, equals sign and hash are escaped because
    // they would otherwise be read as address syntax.
    const std::vector<Case> cases = {
        {"plain_login", "plain_login"},
        {"a/b", "a%2Fb"},
        {"..", ".."},
        {"q?x=1#f", "q%3Fx%3D1%23f"},
        {"名字", "%E5%90%8D%E5%AD%97"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::uri_escape_segment(c.login), c.segment) << c.login;
}

const std::string REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

// Each byte outside a well-formed sequence becomes U+FFFD; well-formed text is given back as it is.
TEST(ValidUtf8, BadBytesBecomeReplacementCharactersAndGoodTextStays) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string valid;
    };
    const std::string R = REPLACEMENT;
    // Replacement counts bytes, not broken characters: E9 96 lacks its third byte and gives two
    // marks, and the surrogate ED A0 80 gives three. NUL is replaced as well, although it is a
    // valid one-byte character; its row passes the length 3 because the literal would otherwise
    // end at the NUL.
    const std::vector<Case> cases = {
        {"empty", "", ""},
        {"ASCII", "last read: '\"ta\"'", "last read: '\"ta\"'"},
        {"whole characters", "開機啟動 🎮 é", "開機啟動 🎮 é"},
        {"U+FFFD itself", R, R},
        {"a character cut after its first byte", "'\"ta\"\xE9'", "'\"ta\"" + R + "'"},
        {"a character cut after two of its three bytes", "a\xE9\x96", "a" + R + R},
        {"a lone continuation byte", "\x96" "b", R + "b"},
        {"bytes that are never UTF-8", "\xFF\xFE", R + R},
        {"an overlong slash", "\xC0\xAF", R + R},
        {"a surrogate", "\xED\xA0\x80", R + R + R},
        {"Latin-1 text", "caf\xE9 cr\xE8me", "caf" + R + " cr" + R + "me"},
        {"a NUL byte", std::string("a\0b", 3), "a" + R + "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string valid = platform::valid_utf8(c.bytes);
        EXPECT_EQ(valid, c.valid);
        // Empty text is let through without asking is_valid_utf8, so this test does not settle
        // what that call says about it.
        EXPECT_TRUE(valid.empty() || platform::is_valid_utf8(valid));
        EXPECT_NO_THROW(nlohmann::ordered_json(valid).dump());  // the strict writer takes it
    }
}

// Where texts of libraries and of the system enter: GLib's errors, and the failures of files whose
// names are not UTF-8.
TEST(ValidUtf8, LibraryAndSystemMessagesEnterAsUtf8) {
    GError* error = g_error_new_literal(G_FILE_ERROR, G_FILE_ERROR_NOENT, "cannot open caf\xE9.json");
    EXPECT_EQ(platform::take_gerror(error), "cannot open caf" + REPLACEMENT + ".json");

    testing::TempFolder folder;
    // The name ends in a lone E9 byte, which Linux accepts in a file name but which is not UTF-8.
    // As it is a plain file, every path below it fails, even for root, whom permission bits would
    // not stop.
    const auto named = folder / "caf\xE9";
    testing::write_file(named, "a file where a folder is wanted");
    const std::vector<std::function<void()>> failing = {
        [&] { platform::read_file(named / "data.json"); },
        [&] { platform::replace_file(named / "data.json", "{}"); },
        [&] { platform::create_owner_only_folders(named / "Lumbrake"); },
    };
    for (std::size_t i = 0; i < failing.size(); ++i) {
        // The functions have no name to print, so the index tells which of the three calls failed.
        SCOPED_TRACE(i);
        try {
            failing[i]();
            ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& failure) {
            const std::string message = failure.what();
            EXPECT_TRUE(platform::is_valid_utf8(message)) << message;
            // Validity alone would also hold for a message that leaves the path out. Finding the
            // mark shows that the bad byte of the name reached the message and was replaced there.
            EXPECT_NE(message.find(REPLACEMENT), std::string::npos) << message;
        }
    }
}

TEST(SettingsTable, GivesEveryKeyItsDefaultInFileOrder) {
    // Fatal, unlike the checks after it: with a shorter table the indexing up to 10 would read
    // past the end.
    ASSERT_EQ(settings::table().size(), 11u);
    EXPECT_EQ(settings::table()[0].key, "開機啟動");
    EXPECT_EQ(settings::table()[1].key, "target_games");
    EXPECT_EQ(settings::table()[2].key, "game_order");
    EXPECT_EQ(settings::table()[3].key, "webhook_url");
    EXPECT_EQ(settings::table()[4].key, "earn_hours");
    EXPECT_EQ(settings::table()[5].key, "paused");
    EXPECT_EQ(settings::table()[6].key, "skip_channels");
    EXPECT_EQ(settings::table()[7].key, "skip_drops");
    EXPECT_EQ(settings::table()[8].key, "when_idle");
    EXPECT_EQ(settings::table()[9].key, "idle_channels");
    EXPECT_EQ(settings::table()[10].key, "language");
    EXPECT_EQ(settings::default_of(settings::start_at_login), false);
    EXPECT_EQ(settings::default_of(settings::target_games), "Hearthstone, Don't Starve Together");
    EXPECT_EQ(settings::default_of(settings::game_order), "rotate");
    EXPECT_EQ(settings::default_of(settings::webhook_url), "");
    EXPECT_EQ(settings::default_of(settings::paused), false);
    EXPECT_EQ(settings::default_of(settings::when_idle), "rest");
    // An unknown key gives null instead of raising, so a mistyped key shows up only as a null
    // default.
    EXPECT_TRUE(settings::default_of("no such key").is_null());
    EXPECT_EQ(settings::file_in("/data/folder"), std::filesystem::path("/data/folder/data.json"));

    // A default-built Parameters must already hold every key with its default. The defaults of
    // earn_hours, skip_channels, skip_drops, idle_channels and language are checked only in this
    // loop, against default_of and not against a written value.
    const Parameters fresh;
    std::vector<std::string> keys;
    for (const auto& [key, value] : fresh.parameters.items()) {
        keys.push_back(key);
        EXPECT_EQ(value, settings::default_of(key)) << key;
    }
    // The order counts as well as the set of keys: a JSON object that sorts its keys would put the
    // Chinese one last and fail here. A new setting has to be added to this list, to the indexed
    // checks and to the size above.
    EXPECT_EQ(keys, (std::vector<std::string>{"開機啟動", "target_games", "game_order", "webhook_url", "earn_hours",
                                              "paused", "skip_channels", "skip_drops", "when_idle", "idle_channels",
                                              "language"}));
}

}  // namespace
}  // namespace lumbrake
