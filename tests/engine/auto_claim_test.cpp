// The in-page script in the real engine, in hidden windows, on small fixture pages.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "model/worker/browser_thread.h"
#include "tests/support/engine_harness.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

using nlohmann::json;

const json NOTHING_CLAIMED = {{"drop", false}, {"points", false}};

class AutoClaimScript : public ::testing::Test {
protected:
    // Opens the fixture page in a hidden window and runs `body` with it once the page has loaded.
    void on_page(const std::string& name, const std::function<void(platform::WebWindow&)>& body) {
        platform::WindowOptions options;
        options.title = name;
        options.html = read_file(std::filesystem::path(LUMBRAKE_FIXTURES_DIR) / "pages" / name);
        options.width = 1280;
        options.height = 720;
        options.hidden = true;
        auto window = harness.create_window(options);
        harness.run([&] {
            // The fixture's title tells its page from the blank one that comes before it.
            ASSERT_TRUE(
                EngineHarness::wait_until(*window, "document.title !== '' && document.readyState === 'complete'"));
            body(*window);
        });
    }

    static std::optional<json> run_claim(platform::WebWindow& window) { return window.run_script(AUTO_CLAIM_SCRIPT); }
    static json eval(platform::WebWindow& window, const std::string& expression) {
        return window.run_script(expression).value_or(json());
    }

    EngineHarness harness;
};

TEST(AutoClaimText, IsOneCallBetweenLineBreaks) {
    ASSERT_GT(AUTO_CLAIM_SCRIPT.size(), 2u);
    EXPECT_EQ(AUTO_CLAIM_SCRIPT.front(), '\n');
    EXPECT_EQ(AUTO_CLAIM_SCRIPT.back(), '\n');
    EXPECT_NE(AUTO_CLAIM_SCRIPT.find("(function"), std::string::npos);
}

TEST_F(AutoClaimScript, HiddenPageReadsAsVisibleAndFocusedAndHearsTheEventEveryRun) {
    on_page("plain.html", [](platform::WebWindow& window) {
        EXPECT_EQ(run_claim(window), NOTHING_CLAIMED);
        EXPECT_EQ(eval(window, "[document.hidden, document.visibilityState, document.hasFocus(),"
                               " window.visibilityEvents, window.twDropVisibilitySpoofed]"),
                  json::array({false, "visible", true, 1, true}));
        EXPECT_EQ(eval(window, "['hidden', 'visibilityState', 'hasFocus'].map(function (name) {"
                               "  return Object.getOwnPropertyDescriptor(document, name).configurable; })"),
                  json::array({true, true, true}));

        // A later run leaves the members as the page now has them, but tells the page again.
        window.run_script("Object.defineProperty(document, 'visibilityState', "
                          "{configurable: true, get: function () { return 'prerender'; }}); 0");
        EXPECT_EQ(run_claim(window), NOTHING_CLAIMED);
        EXPECT_EQ(eval(window, "[document.visibilityState, window.visibilityEvents]"), json::array({"prerender", 2}));
    });
}

TEST_F(AutoClaimScript, ClicksEveryClaimButtonByItsExactTextAndNothingElse) {
    on_page("claim_buttons.html", [](platform::WebWindow& window) {
        EXPECT_EQ(run_claim(window), (json{{"drop", true}, {"points", true}}));
        // The bonus icon inside a claim button is clicked as the bonus, not the button around it.
        EXPECT_EQ(eval(window, "window.clicks"),
                  json::array({"bonus-in-button", "claim-upper", "claim-now-spaced", "claim-zh", "claim-now-zh",
                               "claim-in-span"}));

        // Without the matching buttons and the icon, nothing counts as claimed.
        window.run_script("['claim-upper', 'claim-now-spaced', 'claim-zh', 'claim-now-zh', 'claim-in-span',"
                          " 'claim-with-icon'].forEach(function (id) { document.getElementById(id).remove(); });"
                          " window.clicks = []; 0");
        EXPECT_EQ(run_claim(window), NOTHING_CLAIMED);
        EXPECT_EQ(eval(window, "window.clicks"), json::array());
    });
}

TEST_F(AutoClaimScript, ClicksTheFirstBonusIconAndMutesAndPlaysTheFirstVideo) {
    on_page("bonus_and_video.html", [](platform::WebWindow& window) {
        EXPECT_EQ(run_claim(window), (json{{"drop", false}, {"points", true}}));
        EXPECT_EQ(eval(window, "window.clicks"), json::array({"bonus-1"}));
        EXPECT_EQ(eval(window, "[document.getElementById('first').muted, document.getElementById('second').muted]"),
                  json::array({true, false}));
        EXPECT_EQ(eval(window, "window.playCalls"), json::array({"first"}));
    });
}

TEST_F(AutoClaimScript, ARefusedPlayIsSwallowedAndAPlayingVideoIsLeftAlone) {
    on_page("bonus_and_video.html", [](platform::WebWindow& window) {
        struct Case {
            const char* label;
            std::string setup;
            json play_calls;
        };
        const Case cases[] = {
            {"play throws at once",
             "document.getElementById('first').play = function () { window.playCalls.push('threw');"
             " throw new Error('no'); };",
             json::array({"threw"})},
            {"the engine's own play of an empty video", "delete document.getElementById('first').play;",
             json::array()},
            {"not paused",
             "Object.defineProperty(document.getElementById('first'), 'paused', {get: function () { return false; }});",
             json::array()},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            window.run_script("window.playCalls = []; " + c.setup + " 0");
            const auto result = run_claim(window);
            ASSERT_TRUE(result.has_value());
            EXPECT_TRUE(result->contains("drop"));
            EXPECT_EQ(eval(window, "window.playCalls"), c.play_calls);
        }
        // Give a rejected play time to surface as an unhandled rejection, if it were one.
        window.run_script("setTimeout(function () { window.settled = true; }, 300); 0");
        ASSERT_TRUE(EngineHarness::wait_until(window, "window.settled === true"));
        EXPECT_EQ(eval(window, "window.unhandledRejections"), 0);
    });
}

TEST_F(AutoClaimScript, PassesTheGatesInOrderFirstMatchOnly) {
    on_page("gates.html", [](platform::WebWindow& window) {
        EXPECT_EQ(run_claim(window), NOTHING_CLAIMED);
        EXPECT_EQ(eval(window, "window.clicks"), json::array({"mature-1", "gate-1", "play-1"}));
    });
}

TEST_F(AutoClaimScript, AnErrorInThePageGivesNoValue) {
    on_page("plain.html", [](platform::WebWindow& window) {
        window.run_script("document.dispatchEvent = function () { throw new Error('page script broke'); }; 0");
        EXPECT_EQ(run_claim(window), std::nullopt);
    });
}

}  // namespace
}  // namespace lumbrake::testing
