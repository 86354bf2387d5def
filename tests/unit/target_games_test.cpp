// The target games as the user types them against Twitch's names for the same games: one comparison
// in the rotation, the drop cards, the channel watch and the save.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/worker/channels/target_games.h"
#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using testing::ScriptedHttp;
using testing::WorkerRig;

// A campaign in progress of `game` with one drop of 60 minutes, `watched` of them watched.
json campaign_of(const std::string& game, int watched) {
    return {{"id", "c-id"},
            {"name", "Campaign"},
            {"status", "ACTIVE"},
            {"game", {{"name", game}}},
            {"timeBasedDrops",
             json::array({{{"requiredMinutesWatched", 60},
                           {"name", "Reward"},
                           {"self", {{"currentMinutesWatched", watched}, {"isClaimed", false}}}}})}};
}

TEST(TargetGames, WhatTheUserTypedNamesTwitchsGameInTheRotationTheCardsTheChannelWatchAndTheSave) {
    struct Row {
        const char* name;
        std::string typed;
        std::string twitch;
    };
    const std::vector<Row> rows = {
        {"the same", "Hearthstone", "Hearthstone"},
        {"letter case", "hearthstone", "Hearthstone"},
        {"white space: ends, runs and a no-break space", "  Don't\xC2\xA0Starve   Together ", "Don't Starve Together"},
        {"full-width letters", "\xEF\xBC\xB2\xEF\xBD\x95\xEF\xBD\x93\xEF\xBD\x94", "Rust"},
        {"a decomposed accent", "Pok" "e\xCC\x81" "mon UNITE", "Pok\xC3\xA9mon UNITE"},
        {"a folded sharp s", "Stra\xC3\x9F" "e", "STRASSE"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WorkerRig rig;
        auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
        const double start = rig.clock->now();
        rig.attach_window();
        // Terraria has no campaign: the rotation falls back to every target only when it does not
        // see that the typed game has one.
        rig.api->save_games("Terraria, " + row.typed);

        // Twitch credits the minutes as they are watched.
        const auto inventory = [&] {
            const int watched = 5 + static_cast<int>((rig.clock->now() - start) / 60);
            return json{{"data", {{"currentUser", {{"inventory", {{"dropCampaignsInProgress", {campaign_of(row.twitch, watched)}}}}}}}}}
                .dump();
        };
        http->set_handler([&](const std::string& query, std::size_t) -> std::string {
            const std::string kind = ScriptedHttp::kind_of(query);
            if (kind == "inventory") return inventory();
            if (kind == "streams") {
                return R"({"data": {"game": {"streams": {"edges": [{"node": {"type": "live", "title": "drops", "broadcaster": {"login": "alpha"}}}]}}}})";
            }
            return json{{"data", {{"user", {{"id", "1"}, {"stream", {{"id", "9"}, {"type", "live"}, {"game", {{"name", row.twitch}}}}}}}}}}
                .dump();
        });
        rig.clock->set_after_sleep([&](double) {
            // Past the rotation's 20 minutes, so that it chooses twice.
            if (rig.clock->now() - start > 1500) rig.worker().stop();
        });
        rig.worker().start_worker_loop();
        rig.clock->set_after_sleep(nullptr);

        // The rotation: the typed game has something to earn, and the search names it as Twitch does.
        std::vector<std::string> searches;
        for (const auto& sent : http->sent()) {
            if (ScriptedHttp::kind_of(sent.query) == "streams") searches.push_back(sent.query);
        }
        ASSERT_GE(searches.size(), 2u);
        for (const std::string& query : searches) {
            EXPECT_NE(query.find("game(name: \"" + row.twitch + "\")"), std::string::npos) << query;
        }

        // The channel watch: a channel that plays Twitch's game is its game; it is never left.
        EXPECT_FALSE(http->times_of("status").empty());
        for (const std::string& text : rig.log_texts()) {
            EXPECT_EQ(text.find("切換"), std::string::npos) << text;
        }
        EXPECT_EQ(rig.worker().current_channel(), std::optional<std::string>("alpha"));

        // The cards: the drop of the watched game progresses.
        const json drops = rig.api->get_drops();
        ASSERT_EQ(drops.size(), 1u);
        EXPECT_EQ(drops[0]["game"], row.twitch);
        EXPECT_FALSE(drops[0].contains("watched")) << drops.dump();

        // The save: the user writes the game as Twitch does, and the channel is still the one to watch.
        rig.api->save_games("Terraria, " + row.twitch);
        EXPECT_EQ(rig.worker().current_channel(), std::optional<std::string>("alpha"));
    }
}

}  // namespace
}  // namespace lumbrake
