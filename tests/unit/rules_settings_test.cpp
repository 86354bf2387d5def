// The user's own rules as settings: their defaults mean "as before", values of another kind read as
// the default, each change is saved and given back, and an unknown choice changes nothing.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "model/bridge/api.h"
#include "tests/support/quiet_api_context.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

using nlohmann::ordered_json;

// What get_rules() returns when nothing is stored. ordered_json compares its members in order, so
// the sequence here counts as well as the values.
const ordered_json DEFAULT_RULES = {{"earn_hours", ""},    {"paused", false},     {"skip_channels", ""},
                                    {"skip_drops", ""},    {"when_idle", "rest"}, {"idle_channels", ""}};

TEST(RulesSettings, DefaultsAndValuesOfAnotherKindMeanAsBefore) {
    struct Case {
        // Null stands for a first start without a settings file.
        const char* file;
        ordered_json rules;
    };
    // Expected for the row full of wrong kinds: the number, the null, the list and the unknown
    // choice "nap" fall back to their defaults, but the number 1 for "paused" reads as true.
    ordered_json odd = DEFAULT_RULES;
    odd["paused"] = true;
    ordered_json set = DEFAULT_RULES;
    set["earn_hours"] = "23:00-07:00";
    set["skip_channels"] = "rude_tv, Banned_One";
    set["when_idle"] = "points";
    const Case cases[] = {
        {nullptr, DEFAULT_RULES},
        {R"({"target_games": "Rust"})", DEFAULT_RULES},
        {R"({"earn_hours": 5, "skip_drops": null, "when_idle": "nap", "idle_channels": [], "paused": 1})", odd},
        {R"({"earn_hours": "23:00-07:00", "skip_channels": "rude_tv, Banned_One", "when_idle": "points"})", set},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // A new folder for each row keeps the file of one from being read by the next.
        TempFolder home;
        const ApiContext context = quiet_api_context(home);
        if (c.file) {
            // The file must be in place before the Api is built, since the rules are checked right
            // after construction.
            std::filesystem::create_directories(context.folders.data);
            write_file(context.folders.data / "data.json", c.file);
        }
        Api api(context);
        EXPECT_EQ(api.get_rules(), c.rules);
    }
}

TEST(RulesSettings, EachChangeIsSavedAndReadBackAndAnUnknownChoiceChangesNothing) {
    TempFolder home;
    {
        // Lives in a block of its own, so this Api is gone before a second one opens the same
        // folder; what the second returns can only come from the saved file.
        Api api(quiet_api_context(home));
        EXPECT_EQ(api.set_skip_channels("rude_tv"), "rude_tv");
        EXPECT_EQ(api.set_skip_drops("Second Skin, 區域限定"), "Second Skin, 區域限定");
        EXPECT_EQ(api.set_idle_channels("points_tv"), "points_tv");
        EXPECT_EQ(api.set_when_idle("points"), "points");
        // Choices match exactly, capitals included. The refusal comes as an exception, and the
        // check after it shows that the earlier choice is still in force.
        EXPECT_THROW(api.set_when_idle("Points"), std::invalid_argument);
        EXPECT_EQ(api.when_idle(), "points");
        EXPECT_TRUE(api.set_paused(true));
    }
    Api again(quiet_api_context(home));
    // Starts from the defaults because earn_hours was never set and must come back empty.
    ordered_json expected = DEFAULT_RULES;
    expected["paused"] = true;
    expected["skip_channels"] = "rude_tv";
    expected["skip_drops"] = "Second Skin, 區域限定";
    expected["when_idle"] = "points";
    expected["idle_channels"] = "points_tv";
    EXPECT_EQ(again.get_rules(), expected);
}

}  // namespace
}  // namespace lumbrake::testing
