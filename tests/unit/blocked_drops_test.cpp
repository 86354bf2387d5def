// Drops that cannot be earned or claimed, seen through the worker's loop on virtual time: a campaign
// not connected to the game's account, a drop that cannot finish before its campaign ends, and the
// cards of games other than the watched one.
#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/rfc3339_time.h"
#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::ScriptedHttp;
using testing::WorkerRig;

json campaign(const std::string& game, const std::string& name, const std::string& drop, int cur, int req) {
    return {{"id", name + "-id"},
            {"name", name},
            {"status", "ACTIVE"},
            {"game", {{"name", game}}},
            {"timeBasedDrops",
             json::array({{{"requiredMinutesWatched", req},
                           {"name", drop},
                           {"self", {{"currentMinutesWatched", cur}, {"isClaimed", false}}}}})}};
}

using testing::rfc3339;

const std::string LINK = "https://www.example.test/connect/blizzard";

TEST(BlockedDrops, CardsSayWhatKeepsADropBackRotationPassesThoseGamesOverAndTheUserIsToldOnce) {
    WorkerRig rig;
    auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
    const double start = rig.clock->now();
    rig.attach_window();
    rig.api->save_games("Hearthstone, Rust, Terraria");

    // Hearthstone: finished, but its campaign is not connected. Rust: 50 minutes to go, 30 left
    // before its campaign ends. Terraria: an ordinary drop, watched.
    json hearthstone = campaign("Hearthstone", "Arena", "Card Back", 60, 60);
    hearthstone["self"] = {{"isAccountConnected", false}};
    hearthstone["accountLinkURL"] = LINK;
    json rust = campaign("Rust", "Wipe Day", "Crate", 10, 60);
    rust["endAt"] = rfc3339(start + 1800);
    rust["self"] = {{"isAccountConnected", true}};
    const json terraria = campaign("Terraria", "Journey", "Pickaxe", 5, 60);
    const std::string inventory =
        json{{"data", {{"currentUser", {{"inventory", {{"dropCampaignsInProgress", {hearthstone, rust, terraria}}}}}}}}}
            .dump();
    http->set_handler([&](const std::string& query, std::size_t) -> std::string {
        const std::string kind = ScriptedHttp::kind_of(query);
        if (kind == "inventory") return inventory;
        if (kind == "streams") {
            return R"({"data": {"game": {"streams": {"edges": [{"node": {"type": "live", "title": "drops", "broadcaster": {"login": "alpha"}}}]}}}})";
        }
        return R"({"data": {"user": {"id": "1", "stream": {"id": "9", "type": "live", "game": {"name": "Terraria"}}}}})";
    });
    rig.clock->set_after_sleep([&](double) {
        // Past the rotation's 20 minutes, so that it chooses twice.
        if (rig.clock->now() - start > 1500) rig.worker().stop();
    });
    rig.worker().start_worker_loop();
    rig.clock->set_after_sleep(nullptr);

    // Only the game whose drop can be earned is searched for, at each rotation.
    std::vector<std::string> searched;
    for (const auto& sent : http->sent()) {
        if (ScriptedHttp::kind_of(sent.query) != "streams") continue;
        for (const std::string game : {"Hearthstone", "Rust", "Terraria"}) {
            if (sent.query.find('"' + game + '"') != std::string::npos) searched.push_back(game);
        }
    }
    EXPECT_GE(searched.size(), 2u);
    EXPECT_EQ(std::count(searched.begin(), searched.end(), "Terraria"), static_cast<long>(searched.size()));

    // The cards: why the first two cannot be earned; the watched game's drop as ever.
    EXPECT_EQ(rig.api->get_drops().dump(),
              ordered_json::parse(R"([
                {"game": "Hearthstone", "name": "Card Back", "pct": 100, "cur": 60, "req": 60, "image": "",
                 "connected": false, "link": ")" + LINK + R"(", "watched": false},
                {"game": "Rust", "name": "Crate", "pct": 16, "cur": 10, "req": 60, "image": "",
                 "can_finish": false, "watched": false},
                {"game": "Terraria", "name": "Pickaxe", "pct": 8, "cur": 5, "req": 60, "image": ""}])")
                  .dump());

    // Told once in the run, though every check sees it; never visited on the inventory page.
    const std::string told = "⚠️ [Hearthstone] 的掉寶活動「Arena」需先連結遊戲帳號才能領取：" + LINK;
    const auto texts = rig.log_texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), told), 1);
    EXPECT_GE(http->times_of("inventory").size(), 10u);
    EXPECT_EQ(rig.notifier->shown(),
              (std::vector<testing::FakeNotifier::Shown>{
                  {"⚠️ 需先連結遊戲帳號", "[Hearthstone] 的掉寶活動「Arena」需先連結遊戲帳號才能領取：" + LINK}}));
    const auto loads = rig.window->loads();
    EXPECT_EQ(std::count(loads.begin(), loads.end(), "http://127.0.0.1:9/drops/inventory"), 0);
}

TEST(BlockedDrops, AChannelWhoseGameHasNothingLeftToEarnIsLeftForOneThatHas) {
    WorkerRig rig;
    auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
    const double start = rig.clock->now();
    rig.attach_window();
    rig.api->save_games("Terraria, Rust");

    // Rust's drop needs 60 minutes and its campaign ends in 65: it can finish until 5 minutes in,
    // while the minutes stand still.
    json rust = campaign("Rust", "Wipe Day", "Crate", 0, 60);
    rust["endAt"] = rfc3339(start + 3900);
    const json terraria = campaign("Terraria", "Journey", "Pickaxe", 5, 60);
    const std::string inventory =
        json{{"data", {{"currentUser", {{"inventory", {{"dropCampaignsInProgress", {rust, terraria}}}}}}}}}.dump();
    http->set_handler([&](const std::string& query, std::size_t) -> std::string {
        const std::string kind = ScriptedHttp::kind_of(query);
        if (kind == "inventory") return inventory;
        const std::string game = query.find("Rust") != std::string::npos ? "Rust" : "Terraria";
        if (kind == "streams") {
            return R"({"data": {"game": {"streams": {"edges": [{"node": {"type": "live", "title": "drops", "broadcaster": {"login": ")" +
                   game + R"("}}}]}}}})";
        }
        const std::string played = query.find("\"Rust\"") != std::string::npos ? "Rust" : "Terraria";
        return R"({"data": {"user": {"id": "1", "stream": {"id": "9", "type": "live", "game": {"name": ")" + played +
               R"("}}}}})";
    });
    rig.clock->set_after_sleep([&](double) {
        if (rig.clock->now() - start > 500) rig.worker().stop();
    });
    rig.worker().start_worker_loop();
    rig.clock->set_after_sleep(nullptr);

    const std::string left = "💡 [Rust] 的掉寶目前都無法取得（需連結帳號或活動結束前無法完成），切換到其他遊戲...";
    const auto texts = rig.log_texts();
    const auto at = std::find(texts.begin(), texts.end(), left);
    ASSERT_NE(at, texts.end());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), left), 1);
    EXPECT_NE(std::find(at, texts.end(), "🔄 跳轉至頻道: Terraria (掉寶標籤: Terraria)"), texts.end());
    EXPECT_EQ(rig.worker().current_channel(), std::optional<std::string>("Terraria"));
    // Left when it no longer could finish (after 5 minutes), not for its minutes standing still.
    const auto loads = rig.window->loads();
    EXPECT_EQ(loads, (std::vector<std::string>{"http://127.0.0.1:9/Rust", "http://127.0.0.1:9/Terraria"}));
}

TEST(BlockedDrops, MinutesPlayedButNeverCreditedOnTwoDropsChannelsAreToldOnce) {
    struct Case {
        const char* label;
        std::string title;  // of every stream found
        bool told;
    };
    const Case cases[] = {
        {"channels with drops", "drops", true},
        // A channel chosen without a drops tag was never going to earn minutes: it says nothing.
        {"channels without a drops tag", "just chatting", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WorkerRig rig;
        auto http = std::static_pointer_cast<ScriptedHttp>(rig.http);
        const double start = rig.clock->now();
        rig.api->save_games("Terraria, Rust");
        // Both games' drops can progress, but Twitch credits no minute.
        const std::string inventory =
            json{{"data",
                  {{"currentUser",
                    {{"inventory",
                      {{"dropCampaignsInProgress",
                        {campaign("Rust", "Wipe Day", "Crate", 5, 60), campaign("Terraria", "Journey", "Pickaxe", 5, 60)}}}}}}}}}
                .dump();
        http->set_handler([&](const std::string& query, std::size_t) -> std::string {
            const std::string kind = ScriptedHttp::kind_of(query);
            if (kind == "inventory") return inventory;
            const std::string game = query.find("Rust") != std::string::npos ? "Rust" : "Terraria";
            if (kind == "streams") {
                return json{{"data",
                             {{"game",
                               {{"streams",
                                 {{"edges", json::array({{{"node",
                                                           {{"type", "live"},
                                                            {"title", c.title},
                                                            {"broadcaster", {{"login", game}}}}}}})}}}}}}}}
                    .dump();
            }
            return R"({"data": {"user": {"id": "1", "stream": {"id": "9", "type": "live", "game": {"name": ")" + game +
                   R"("}}}}})";
        });
        // The page's video plays from each load on.
        std::size_t loads_seen = 0;
        double loaded_at = 0;
        rig.other_scripts = [&](const std::string& script) -> std::optional<json> {
            if (script.find("lumbrake.pageWatch") == std::string::npos) return std::nullopt;
            const std::size_t loads = rig.window->loads().size();
            if (loads != loads_seen) {
                loads_seen = loads;
                loaded_at = rig.clock->now();
            }
            return json{{"load", "load-" + std::to_string(loads)}, {"requests", 0}, {"stoppedSeconds", 0},
                        {"advancedSeconds", rig.clock->now() - loaded_at}, {"path", "/x"}}
                .dump();
        };
        rig.attach_window();
        const std::string told = "⚠️ Twitch 沒有計算觀看時間：請確認廣告阻擋或 DNS 過濾沒有封鎖 spade.twitch.tv";
        std::optional<double> told_at;
        rig.clock->set_after_sleep([&](double) {
            const auto texts = rig.log_texts();
            if (!told_at && std::find(texts.begin(), texts.end(), told) != texts.end()) told_at = rig.clock->now() - start;
            if (rig.clock->now() - start > 3000) rig.worker().stop();
        });
        rig.worker().start_worker_loop();
        rig.clock->set_after_sleep(nullptr);

        // The same channels in both rows: Rust's first, then Terraria's.
        const auto loads = rig.window->loads();
        ASSERT_GE(loads.size(), 3u);
        EXPECT_EQ(loads.front(), "http://127.0.0.1:9/Rust");
        EXPECT_NE(std::find(loads.begin(), loads.end(), "http://127.0.0.1:9/Terraria"), loads.end());
        const auto texts = rig.log_texts();
        if (!c.told) {
            EXPECT_EQ(std::count(texts.begin(), texts.end(), told), 0);
            EXPECT_TRUE(rig.notifier->shown().empty());
            continue;
        }
        EXPECT_EQ(std::count(texts.begin(), texts.end(), told), 1);
        EXPECT_EQ(rig.notifier->shown(),
                  (std::vector<testing::FakeNotifier::Shown>{
                      {"⚠️ Twitch 沒有計算觀看時間", "請確認廣告阻擋或 DNS 過濾沒有封鎖 spade.twitch.tv"}}));
        // Not before 15 minutes of play on each of the two channels.
        ASSERT_TRUE(told_at.has_value());
        EXPECT_GE(*told_at, 1800);
    }
}

}  // namespace
}  // namespace lumbrake
