// The language the program speaks: chosen on the panel, kept in data.json, taken at the next start, and
// the one-time offer of English on a desktop that speaks neither Chinese nor nothing.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "model/bridge/api.h"
#include "model/bridge/api_bridge.h"
#include "model/language/language.h"
#include "model/language/tr.h"
#include "model/settings/settings_table.h"
#include "tests/support/quiet_api_context.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

// Every test leaves the program speaking its own language again.
struct LanguageSwitchTest : ::testing::Test {
    ~LanguageSwitchTest() override { set_current_language(Language::zh_TW); }
    TempFolder home;

    ApiContext context(const std::string& desktop_language) const {
        ApiContext c = quiet_api_context(home);
        c.desktop_language = desktop_language;
        return c;
    }
    std::string saved_language() const {
        const auto file = nlohmann::json::parse(read_file(settings::file_in(quiet_api_context(home).folders.data)));
        return file.at("language").get<std::string>();
    }
};

TEST_F(LanguageSwitchTest, EnglishIsOfferedOnceOnAForeignDesktopAndOnlyWhileNoneIsChosen) {
    struct Case {
        const char* desktop;
        bool offered;
    };
    for (const Case& c : {Case{"de_DE.UTF-8", true}, Case{"en_GB.UTF-8", true}, Case{"zh_TW.UTF-8", false},
                          Case{"zh_CN.UTF-8", false}, Case{"C.UTF-8", false}, Case{"", false}}) {
        TempFolder fresh;
        ApiContext ctx = quiet_api_context(fresh);
        ctx.desktop_language = c.desktop;
        Api api(ctx);
        const auto state = api.get_initial_state();
        EXPECT_EQ(state.at("offer_english"), c.offered) << c.desktop;
        EXPECT_EQ(state.at("language"), "zh-TW") << c.desktop;
        EXPECT_TRUE(state.at("texts").empty()) << c.desktop;
    }

    // Dismissed (the page keeps Chinese) or taken, the offer is never made again, also after a restart.
    for (const char* answer : {"zh-TW", "en"}) {
        TempFolder fresh;
        ApiContext ctx = quiet_api_context(fresh);
        ctx.desktop_language = "fr_FR.UTF-8";
        {
            Api api(ctx);
            ApiBridge bridge(api);
            bridge.call_operation("set_language", nlohmann::ordered_json::array({answer}));
            EXPECT_EQ(api.get_initial_state().at("offer_english"), false) << answer;
        }
        Api again(ctx);
        const auto state = again.get_initial_state();
        EXPECT_EQ(state.at("offer_english"), false) << answer;
        EXPECT_EQ(state.at("language"), answer);
        set_current_language(Language::zh_TW);
    }
}

TEST_F(LanguageSwitchTest, AChoiceIsSavedSpokenAtOnceAndTakenAtTheNextStart) {
    {
        Api api(context("de_DE.UTF-8"));
        int told = 0;
        api.set_language_listener([&told] { ++told; });
        const auto page = api.set_language("en");
        EXPECT_EQ(page.at("language"), "en");
        EXPECT_EQ(page.at("texts").at("狀態總覽"), "Status");
        EXPECT_EQ(told, 1);
        EXPECT_EQ(current_language(), Language::en);
        EXPECT_EQ(tr("狀態總覽"), "Status");
        EXPECT_EQ(saved_language(), "en");
    }
    set_current_language(Language::zh_TW);
    {
        // The next start speaks English from its first text, and hands the page its table.
        Api api(context("de_DE.UTF-8"));
        EXPECT_EQ(current_language(), Language::en);
        const auto state = api.get_initial_state();
        EXPECT_EQ(state.at("language"), "en");
        EXPECT_EQ(state.at("texts").at("狀態總覽"), "Status");

        // Back to Chinese: the page's own texts again, an empty table.
        EXPECT_TRUE(api.set_language("zh-TW").at("texts").empty());
        EXPECT_EQ(tr("狀態總覽"), "狀態總覽");
        EXPECT_EQ(saved_language(), "zh-TW");
    }
}

TEST_F(LanguageSwitchTest, AnUnknownLanguageChangesNothing) {
    Api api(context("de_DE.UTF-8"));
    ApiBridge bridge(api);
    api.set_language("en");
    int told = 0;
    api.set_language_listener([&told] { ++told; });
    const std::string file_before = read_file(settings::file_in(quiet_api_context(home).folders.data));
    for (const char* code : {"fr", "", "EN", "zh_TW"}) {
        EXPECT_THROW(api.set_language(code), std::invalid_argument) << code;
        EXPECT_ANY_THROW(bridge.call_operation("set_language", nlohmann::ordered_json::array({code}))) << code;
    }
    EXPECT_ANY_THROW(bridge.call_operation("set_language", nlohmann::ordered_json::array({1})));
    EXPECT_EQ(told, 0);
    EXPECT_EQ(current_language(), Language::en);
    EXPECT_EQ(read_file(settings::file_in(quiet_api_context(home).folders.data)), file_before);

    // A value in the file that is no language reads as none chosen: Chinese, with the offer.
    write_file(settings::file_in(quiet_api_context(home).folders.data), R"({"language": "klingon"})");
    Api again(context("de_DE.UTF-8"));
    EXPECT_EQ(current_language(), Language::zh_TW);
    EXPECT_EQ(again.get_initial_state().at("offer_english"), true);
}

}  // namespace
}  // namespace lumbrake::testing
