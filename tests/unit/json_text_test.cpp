/*
 * Checks two writers against each other and against expected text spelled out by hand: one turns a
 * string into a quoted JSON literal, the other writes a whole JSON value. Both must give the same
 * escapes, in ASCII only. The string tables go through both writers, then containers, a round trip
 * through the parser, and malformed UTF-8 follow.
 */
#include "model/json/json_text.h"

#include <gtest/gtest.h>

namespace lumbrake {
namespace {

using nlohmann::ordered_json;

struct TextCase {
    const char* label;
    // A std::string rather than a C string, because the NUL case holds a zero byte that would end
    // a C string.
    std::string text;
    std::string literal;
};

TEST(JsonText, StringLiteralsEscapeLikeTheDefaultWriter) {
    // Characters above U+FFFF take two escapes. For the emoji U+1F600, subtracting 0x10000 leaves
    // 0xF600; its top ten bits, 0x3D, give d83d and its low ten, 0x200, give de00.
    const TextCase cases[] = {
        {"plain ASCII", "Hearthstone", R"("Hearthstone")"},
        {"empty", "", R"("")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"slash stays", "a/b", R"("a/b")"},
        {"named escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"other control characters", std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {"NUL", std::string(1, '\0'), R"("\u0000")"},
        {"DEL", "\x7f", R"("\u007f")"},
        {"Latin-1", "caf\xC3\xA9", R"("caf\u00e9")"},
        {"Chinese game name", "爐石戰記", R"("\u7210\u77f3\u6230\u8a18")"},
        {"last BMP character", "\xEF\xBF\xBF", R"("\uffff")"},
        {"emoji as a surrogate pair", "😀", R"("\ud83d\ude00")"},
        {"highest code point", "\xF4\x8F\xBF\xBF", R"("\udbff\udfff")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(json_string_literal(c.text), c.literal);
        EXPECT_EQ(dumps_ascii(ordered_json(c.text)), c.literal);
    }
}

TEST(JsonText, ContainersUseBlankSeparatorsAndKeepMemberOrder) {
    struct Case {
        const char* label;
        ordered_json value;
        std::string text;
    };
    // A sorting JSON type would write the second case as a, m, z; ordered_json keeps z, a, m.
    const Case cases[] = {
        {"query body", ordered_json{{"query", "query { a }"}}, R"({"query": "query { a }"})"},
        {"member order kept", ordered_json{{"z", 1}, {"a", 2}, {"m", 3}}, R"({"z": 1, "a": 2, "m": 3})"},
        {"scalars", ordered_json::array({1, -2, 1.5, true, false, nullptr, "x"}),
         R"([1, -2, 1.5, true, false, null, "x"])"},
        {"empty containers", ordered_json{{"a", ordered_json::array()}, {"b", ordered_json::object()}},
         R"({"a": [], "b": {}})"},
        {"nesting", ordered_json{{"a", {{"b", ordered_json::array({1, ordered_json::array({2, 3})})}}}},
         R"({"a": {"b": [1, [2, 3]]}})"},
        {"non-ASCII keys", ordered_json{{"開機啟動", true}}, R"({"\u958b\u6a5f\u555f\u52d5": true})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(dumps_ascii(c.value), c.text);
    }
}

TEST(JsonText, OutputIsPureAsciiAndParsesBack) {
    const ordered_json value{{"name", "Don't Starve 饑荒 😀"}, {"list", {"é", "\x7f"}}};
    const std::string text = dumps_ascii(value);
    for (const char ch : text) EXPECT_LT(static_cast<unsigned char>(ch), 0x80u);
    EXPECT_EQ(ordered_json::parse(text), value);
}

// Any text can go into a page: what is not UTF-8 becomes U+FFFD, one per invalid sequence.
TEST(JsonText, InvalidUtf8BecomesTheReplacementCharacter) {
    // How many marks appear depends on where decoding breaks. E7 88 is a valid start cut short, so
    // it yields one. ED may not be followed by A0, so ED, A0 and 80 each yield one. After the lone
    // C3 the quote is kept, as it was never part of a sequence.
    const TextCase cases[] = {
        {"lone byte", "\xff", R"("\ufffd")"},
        {"lone lead byte inside a text", "parse error at '\xC3' here", R"("parse error at '\ufffd' here")"},
        {"cut-off sequence at the end", "Rust \xE7\x88", R"("Rust \ufffd")"},
        {"surrogate written as UTF-8", "\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(json_string_literal(c.text), c.literal);
        EXPECT_EQ(dumps_ascii(ordered_json::array({c.text})), "[" + c.literal + "]");
    }
    EXPECT_EQ(dumps_ascii(ordered_json{{"\xff", 1}}), R"({"\ufffd": 1})") << "keys too";
}

}  // namespace
}  // namespace lumbrake
