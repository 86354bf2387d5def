// The worker in English: its loop on virtual time, with the language set to English, writes its log
// lines, channel texts, cards and desktop notices from the catalogue, and puts Twitch's names in them
// as they are, even a name that is also one of the program's own source texts.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/language/language.h"
#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::ScriptedHttp;
using testing::WorkerRig;

// English for the test's length; Traditional Chinese again after it, also when an assertion fails.
class InEnglish {
public:
    InEnglish() { set_current_language(Language::en); }
    ~InEnglish() { set_current_language(Language::zh_TW); }
    InEnglish(const InEnglish&) = delete;
    InEnglish& operator=(const InEnglish&) = delete;
};

json drop(const json& name, int cur, int req) {
    json element = {{"requiredMinutesWatched", req}, {"self", {{"currentMinutesWatched", cur}, {"isClaimed", false}}}};
    if (!name.is_null()) element["name"] = name;
    return element;
}

json campaign(const std::string& game, const std::string& name, json drops) {
    return {{"id", name + "-id"}, {"name", name}, {"status", "ACTIVE"}, {"game", {{"name", game}}}, {"timeBasedDrops", std::move(drops)}};
}

const std::string LINK = "https://www.example.test/connect/blizzard";

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(WorkerEnglish, LinesNoticesAndCardsAreEnglishAndTwitchNamesStayAsGiven) {
    WorkerRig rig;
    // After the program is made: it takes the language of its settings file (none: Chinese).
    const InEnglish english;
    auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
    const double start = rig.clock->now();
    rig.attach_window();
    rig.api->save_games("Hearthstone, Terraria");

    // Hearthstone: a campaign with a Chinese name whose account is not linked, and a reward named
    // like one of the program's own texts ("未分類"). Terraria: a drop with a name and one without.
    json hearthstone = campaign("Hearthstone", "競技場", json::array({drop("未分類", 60, 60)}));
    hearthstone["self"] = {{"isAccountConnected", false}};
    hearthstone["accountLinkURL"] = LINK;
    const json terraria = campaign("Terraria", "Journey", json::array({drop("Pickaxe", 5, 60), drop(nullptr, 0, 120)}));
    const std::string inventory =
        json{{"data", {{"currentUser", {{"inventory", {{"dropCampaignsInProgress", {hearthstone, terraria}}}}}}}}}.dump();
    http->set_handler([&](const std::string& query, std::size_t) -> std::string {
        const std::string kind = ScriptedHttp::kind_of(query);
        if (kind == "inventory") return inventory;
        if (kind == "streams") {
            return R"({"data": {"game": {"streams": {"edges": [{"node": {"type": "live", "title": "drops", "broadcaster": {"login": "alpha"}}}]}}}})";
        }
        return R"({"data": {"user": {"id": "1", "stream": {"id": "9", "type": "live", "game": {"name": "Terraria"}}}}})";
    });
    rig.clock->set_after_sleep([&](double) {
        if (rig.clock->now() - start > 300) rig.worker().stop();
    });
    rig.worker().start_worker_loop();
    rig.clock->set_after_sleep(nullptr);

    const std::vector<std::string> lines = rig.log_texts();
    // The worker's own lines, one with two values (a channel and a game) in their English places.
    EXPECT_TRUE(has_line(lines, "✅ Signed in! Earning unattended now (built-in engine running).")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has_line(lines, "🔎 Searching for live channels of [Terraria]...")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has_line(lines, "🔄 Switching to channel: alpha (drops tag: Terraria)")) << ::testing::PrintToString(lines);
    // A Twitch name is put in as it is: the campaign's Chinese name stays Chinese.
    const std::string not_linked =
        "The [Hearthstone] campaign \"競技場\" needs your game account linked before its drops can be claimed: " + LINK;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "⚠️ " + not_linked), 1) << ::testing::PrintToString(lines);
    EXPECT_EQ(rig.notifier->shown(),
              (std::vector<testing::FakeNotifier::Shown>{{"⚠️ Link your game account first", not_linked}}));

    // The cards: Twitch's reward name as it is, though the catalogue translates that text; the drop
    // without a name is named in English.
    EXPECT_EQ(rig.api->get_drops().dump(),
              ordered_json::parse(R"([
                {"game": "Hearthstone", "name": "未分類", "pct": 100, "cur": 60, "req": 60, "image": "",
                 "connected": false, "link": ")" + LINK + R"(", "watched": false},
                {"game": "Terraria", "name": "Pickaxe", "pct": 8, "cur": 5, "req": 60, "image": ""},
                {"game": "Terraria", "name": "Unknown drop", "pct": 0, "cur": 0, "req": 120, "image": ""}])")
                  .dump());
}

}  // namespace
}  // namespace lumbrake
