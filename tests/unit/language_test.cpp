/*
 * Checks the layer that turns the program's Chinese source texts into the chosen language:
 * numbered placeholders, language codes and desktop locales, the parsing of catalogue bytes and
 * the lookup itself. The current language is shared by the whole process and affects what tr
 * returns, so the last test sets it before each group of lookups and puts Chinese back for tests
 * that run later.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "model/language/catalogue.h"
#include "model/language/language.h"
#include "model/language/page_texts.h"
#include "model/language/tr.h"

namespace lumbrake {
namespace {

TEST(Language, PlaceholdersAreFilledByNumberAndValuesAreNeverReadAgain) {
    struct Case {
        const char* text;
        std::vector<std::string> values;
        const char* filled;
    };
    // Numbers count from 1 and stay as text when no value has that number: with one value, {3} and
    // {0} are left alone, as are {} and the unclosed {12.
    const Case cases[] = {
        {"尚需 {1} 分鐘", {"12"}, "尚需 12 分鐘"},
        {"{2} before {1}", {"a", "b"}, "b before a"},
        {"{1}{1}", {"x"}, "xx"},
        {"no value for {3} or {0} or {}", {"a"}, "no value for {3} or {0} or {}"},
        {"{1} ends with {", {"a"}, "a ends with {"},
        {"{12 and {1x}", {"a"}, "{12 and {1x}"},
        // A Twitch name that looks like a placeholder is put in as it is.
        {"channel {1}, game {2}", {"{2}", "Rust"}, "channel {2}, game Rust"},
        {"", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(fill_placeholders(c.text, c.values), c.filled) << c.text;
    EXPECT_EQ(tr("尚需 {1} 分鐘，{2}", 12, std::string("x")), "尚需 12 分鐘，x");
}

TEST(Language, CodesAndDesktopLanguages) {
    EXPECT_EQ(language_of_code("zh-TW"), Language::zh_TW);
    EXPECT_EQ(language_of_code("en"), Language::en);
    for (const char* other : {"", "EN", "zh_TW", "zh", "fr"}) EXPECT_FALSE(language_of_code(other)) << other;
    EXPECT_EQ(code_of(Language::en), "en");
    EXPECT_EQ(code_of(Language::zh_TW), "zh-TW");

    // In a colon-separated list the first entry decides, so fr:zh_TW is foreign and zh_HK:en is
    // not; an empty first entry, as in :de, counts as no language set.
    for (const char* foreign : {"de_DE.UTF-8", "en_US.UTF-8", "en", "fr:zh_TW", "pt_BR@latin", "ja_JP"}) {
        EXPECT_TRUE(is_foreign_desktop_language(foreign)) << foreign;
    }
    for (const char* own : {"", "C", "C.UTF-8", "POSIX", "zh_TW.UTF-8", "zh_CN", "zh", "zh_HK:en", ":de"}) {
        EXPECT_FALSE(is_foreign_desktop_language(own)) << own;
    }
}

TEST(Language, BytesThatAreNoCatalogueAreRefused) {
    // Bytes with zeros among them need an explicit length, or the string would end at the first
    // zero.
    for (const std::string& bytes : {std::string(), std::string("\xde\x12\x04", 3), std::string(28, 'x'),
                                    // A catalogue of one entry whose table lies beyond the end.
                                    std::string("\xde\x12\x04\x95\0\0\0\0\x01\0\0\0\xff\0\0\0\xff\0\0\0", 20)}) {
        EXPECT_THROW(Catalogue{bytes}, std::runtime_error);
    }
}

TEST(Language, TheEnglishCatalogueIsTheProgramsAndChineseIsTheSource) {
    const Catalogue& english = english_catalogue();
    // An empty table has no first entry, and begin() could not be dereferenced below.
    ASSERT_FALSE(english.entries().empty());
    const auto& [source, translation] = *english.entries().begin();

    set_current_language(Language::zh_TW);
    EXPECT_EQ(tr(source), source);
    EXPECT_TRUE(page_texts(Language::zh_TW).empty());
    EXPECT_EQ(tr("not a text of the catalogue"), "not a text of the catalogue");

    set_current_language(Language::en);
    EXPECT_EQ(tr(source), translation);
    EXPECT_EQ(page_texts(Language::en).at(source), translation);
    EXPECT_EQ(page_texts(Language::en).size(), english.entries().size());
    EXPECT_EQ(tr("not a text of the catalogue"), "not a text of the catalogue");
    set_current_language(Language::zh_TW);
}

}  // namespace
}  // namespace lumbrake
