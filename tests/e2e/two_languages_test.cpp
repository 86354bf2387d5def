// The whole program in English: started with the language kept in its settings file, it writes every
// new line, the tray's menu and the panel in English; switched back on the panel's settings tab, it
// writes Chinese again from then on, and the lines already written stay as they were.
#include <chrono>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/log_lines.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/twitch_standin.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

using namespace lines;

const std::string NOT_SIGNED_IN_EN = "⚠️ Not signed in! The background browser is shown, please sign in to Twitch there!";
const std::string SIGN_IN_CONFIRMED_EN = "✅ Signed in! Earning unattended now (built-in engine running).";
const std::string DROPS_UPDATED_EN = "Drop progress updated!";
const std::string GAMES_SAVED_EN = "Target games updated: ";

// The panel's visible text holds a CJK character (Han, CJK punctuation, full-width forms).
const char* const HAS_CJK = "/[\\u2e80-\\u9fff\\uac00-\\ud7af\\uf900-\\ufaff\\uff00-\\uffef]/.test(document.body.innerText)";

std::string saved_language(ProgramRun& p) {
    const auto file = nlohmann::json::parse(read_file(p.data_file()));
    return file.value("language", "");
}

TEST(TwoLanguages, KeptInTheSettingsAndSwitchedOnThePanel) {
    TwitchStandin standin("counting", std::chrono::seconds(900));
    ProgramRun::Options options;
    options.data_json = R"({"開機啟動": false, "target_games": "Don't Starve Together, Hearthstone", "language": "en"})";
    ProgramRun program(standin, options);
    auto& p = program;
    p.run(
        [&] {
            // English from the first line: the sign-in, the worker's lines, the tray and the page.
            ASSERT_TRUE(p.wait_for_log(NOT_SIGNED_IN_EN, 30s)) << joined(p.log_texts());
            p.worker_window().load_url(standin.site_root() + "/login");
            const auto confirmed = p.wait_for_log(SIGN_IN_CONFIRMED_EN, 20s);
            ASSERT_TRUE(confirmed) << joined(p.log_texts());
            ASSERT_TRUE(p.wait_for_log(DROPS_UPDATED_EN, 60s, *confirmed)) << joined(p.log_texts());
            EXPECT_TRUE(p.tray().default_item_is("Open the control panel"));
            EXPECT_TRUE(p.tray().item("Quit completely"));
            EXPECT_TRUE(p.wait_in_panel("document.documentElement.lang === 'en'", 10s));
            EXPECT_TRUE(p.wait_in_panel("document.getElementById('btn-settings').textContent === 'Settings'", 10s));
            for (const std::string& line : p.log_texts()) {
                // Only Twitch's names may be Chinese; this scenario has none.
                EXPECT_FALSE(std::regex_search(line, std::regex("[\\xE3-\\xE9]"))) << line;
            }

            // Back to Chinese on the settings tab, as the user chooses it.
            const std::size_t english_lines = p.log_texts().size();
            ASSERT_TRUE(p.in_panel("document.getElementById('btn-settings').click(); "
                                   "var s = document.getElementById('language_select'); s.value = 'zh-TW'; "
                                   "s.dispatchEvent(new Event('change')); true"));
            EXPECT_TRUE(p.wait_in_panel("document.documentElement.lang !== 'en' && "
                                        "document.getElementById('btn-settings').textContent === '設定'", 10s));
            EXPECT_EQ(saved_language(p), "zh-TW");
            EXPECT_TRUE(p.tray().default_item_is("開啟控制面板"));
            EXPECT_TRUE(p.tray().item("完全退出"));
            ASSERT_TRUE(p.in_panel("callHost('save_games', ['Hearthstone']); true"));
            EXPECT_TRUE(p.wait_for_log(GAMES_SAVED + "Hearthstone", 10s, english_lines)) << joined(p.log_texts());
            EXPECT_TRUE(p.wait_for_log(DROPS_UPDATED, 90s, english_lines)) << joined(p.log_texts());
            // What was written in English stays so.
            const auto texts = p.log_texts();
            EXPECT_TRUE(p.find_log(SIGN_IN_CONFIRMED_EN));
            EXPECT_FALSE(p.find_log(SIGN_IN_CONFIRMED)) << joined(texts);

            // And to English again: the page has no Chinese left but what the log wrote before.
            ASSERT_TRUE(p.in_panel("var s = document.getElementById('language_select'); s.value = 'en'; "
                                   "s.dispatchEvent(new Event('change')); document.getElementById('btn-status').click(); true"));
            EXPECT_TRUE(p.wait_in_panel("document.documentElement.lang === 'en'", 10s));
            EXPECT_EQ(p.in_panel(HAS_CJK), nlohmann::json(false)) << p.in_panel("document.body.innerText")->dump();
            EXPECT_EQ(saved_language(p), "en");
            ASSERT_TRUE(p.in_panel("callHost('save_games', ['Don\\'t Starve Together']); true"));
            EXPECT_TRUE(p.wait_for_log(GAMES_SAVED_EN + "Don't Starve Together", 10s, english_lines));
        },
        240s);
}

}  // namespace
}  // namespace lumbrake::testing
