#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using nlohmann::ordered_json;
using testing::LoopbackWorkerRig;

const std::string UPDATED = "已更新掉寶進度！";
const std::string PARSE_FAILED = "⚠️ 解析掉寶進度時發生錯誤: ";

// What the panel and the worker hold before a pass, so that a pass that changes nothing can be told
// from one that clears.
const ordered_json PREVIOUS_DROPS = ordered_json::parse(
    R"([{"game": "Earlier", "name": "Old Reward", "pct": 40, "cur": 24, "req": 60, "image": ""}])");
const std::vector<std::string> PREVIOUS_GAMES = {"Earlier"};

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A worker signed in through its window, with an earlier pass's results in place.
std::unique_ptr<LoopbackWorkerRig> prepared_rig() {
    auto rig = std::make_unique<LoopbackWorkerRig>();
    rig->attach_window();
    rig->api->update_drops(PREVIOUS_DROPS);
    testing::WorkerProbe::watching(rig->worker()).active_games.set(PREVIOUS_GAMES);
    return rig;
}

void expect_state_kept(LoopbackWorkerRig& rig) {
    EXPECT_EQ(rig.api->get_drops().dump(), PREVIOUS_DROPS.dump());
    EXPECT_EQ(rig.worker().active_games(), PREVIOUS_GAMES);
}

struct SilentCase {
    const char* label;
    int status;
    std::string body;
};

TEST(CheckDrops, AnswersWithoutAUserEndThePassWithoutATrace) {
    auto rig_owner = prepared_rig();
    LoopbackWorkerRig& rig = *rig_owner;
    const SilentCase cases[] = {
        {"no data member", 200, R"({"extensions": {"durationMilliseconds": 12}})"},
        {"null currentUser", 200, LoopbackWorkerRig::fixture("drops/current_user_null.json")},
        {"empty currentUser", 200, LoopbackWorkerRig::fixture("drops/current_user_empty.json")},
        {"empty map", 200, "{}"},
        {"JSON null", 200, "null"},
        {"a list instead of a map", 200, R"([{"data": {}}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        rig.answer_with(c.status, c.body);
        rig.worker().check_drops();
        EXPECT_TRUE(rig.log_texts().empty());
        expect_state_kept(rig);
    }
}

TEST(CheckDrops, AFailedRequestLeavesOnlyTheClientsLine) {
    auto rig_owner = prepared_rig();
    LoopbackWorkerRig& rig = *rig_owner;
    rig.answer_with(500, R"({"error": "Internal Server Error"})");
    rig.worker().check_drops();
    const auto logs = rig.log_texts();
    ASSERT_EQ(logs.size(), 1U);
    EXPECT_EQ(logs[0].rfind("⚠️ fetch_gql 請求錯誤: ", 0), 0U) << logs[0];
    expect_state_kept(rig);
}

TEST(CheckDrops, ANullDataIsAFailedCheckWithoutATrace) {
    auto rig_owner = prepared_rig();
    LoopbackWorkerRig& rig = *rig_owner;
    rig.answer_with_fixture("drops/data_null.json");
    EXPECT_NO_THROW(rig.worker().check_drops());
    EXPECT_TRUE(rig.log_texts().empty());
    expect_state_kept(rig);
}

TEST(CheckDrops, ARefusalIsLoggedOnceAnHourKeepsTheCardsAndIsNoSignOut) {
    auto rig_owner = prepared_rig();
    LoopbackWorkerRig& rig = *rig_owner;
    // Twitch's answer to a request without the page's integrity token: errors, and no user.
    rig.answer_with_fixture("drops/no_data.json");
    for (int i = 0; i < 3; ++i) rig.worker().check_drops();
    EXPECT_EQ(rig.log_texts(), std::vector<std::string>{"⚠️ Twitch 拒絕了請求：failed integrity check"});
    EXPECT_FALSE(rig.worker().sign_in_lost());
    expect_state_kept(rig);
    // The page was loaded again for a fresh token after each refusal.
    EXPECT_EQ(rig.window->loads().size(), 3u);

    rig.clock->advance(3600);
    rig.worker().check_drops();
    EXPECT_EQ(rig.log_texts().size(), 2u) << "an hour later it is said again";
}

struct PassCase {
    const char* fixture;
    const char* records;  // the list handed to the panel, keys in order
    std::vector<std::string> games;
};

TEST(CheckDrops, PassesHandOverTheUnclaimedDropsOfActiveCampaigns) {
    const PassCase cases[] = {
        {"drops/no_campaigns.json", "[]", {}},
        {"drops/inventory_null.json", "[]", {}},
        {"drops/campaigns_null.json", "[]", {}},
        // The active games are those with something to earn (a drop that is not claimed, finished or
        // out of time).
        {"drops/campaign_without_drops.json", "[]", {}},
        // Not ACTIVE: skipped; all claimed: no records, nothing to earn; one game in two campaigns:
        // named once, records of both; no game or an empty one: "Twitch" on the cards, and no game
        // to watch.
        {"drops/campaign_statuses.json",
         R"([{"game": "Don't Starve Together", "name": "Chester Skin", "pct": 50, "cur": 30, "req": 60,
              "image": "https://static-cdn.jtvnw.net/twitch-quests-assets/REWARD/chester.png"},
             {"game": "Don't Starve Together", "name": "Beefalo Bell", "pct": 10, "cur": 12, "req": 120,
              "image": "https://static-cdn.jtvnw.net/twitch-quests-assets/REWARD/bell.png"},
             {"game": "Twitch", "name": "Twitch Badge", "pct": 50, "cur": 15, "req": 30, "image": ""}])",
         {"Don't Starve Together"}},
        // Without self, with a null or empty self, claimed, without minutes, with negative minutes:
        // not listed. A null isClaimed counts as not claimed.
        {"drops/drop_listing.json",
         R"([{"game": "Hearthstone", "name": "Claimed Null", "pct": 8, "cur": 5, "req": 60, "image": ""},
             {"game": "Hearthstone", "name": "Listed", "pct": 75, "cur": 45, "req": 60, "image": ""}])",
         {"Hearthstone"}},
        {"drops/percentages.json",
         R"([{"game": "Hearthstone", "name": "P120of60", "pct": 100, "cur": 120, "req": 60, "image": ""},
             {"game": "Hearthstone", "name": "P0of60", "pct": 0, "cur": 0, "req": 60, "image": ""},
             {"game": "Hearthstone", "name": "P29of100", "pct": 28, "cur": 29, "req": 100, "image": ""},
             {"game": "Hearthstone", "name": "P57of100", "pct": 56, "cur": 57, "req": 100, "image": ""},
             {"game": "Hearthstone", "name": "P59of60", "pct": 98, "cur": 59, "req": 60, "image": ""},
             {"game": "Hearthstone", "name": "P30of45", "pct": 66, "cur": 30, "req": 45, "image": ""},
             {"game": "Hearthstone", "name": "NoReq", "pct": 100, "cur": 3, "req": 1, "image": ""}])",
         {"Hearthstone"}},
        // Minutes that are not whole stay as Twitch wrote them.
        {"drops/fractional_minutes.json",
         R"([{"game": "Rust", "name": "Half Minutes", "pct": 20, "cur": 12.5, "req": 60, "image": ""},
             {"game": "Rust", "name": "Odd Requirement", "pct": 33, "cur": 30, "req": 90.5, "image": ""}])",
         {"Rust"}},
        {"drops/names_and_images.json",
         R"([{"game": "爐石戰記", "name": "Drop Own Name", "pct": 16, "cur": 10, "req": 60,
              "image": "https://static-cdn.jtvnw.net/twitch-quests-assets/REWARD/a.png"},
             {"game": "爐石戰記", "name": "No Edges", "pct": 16, "cur": 10, "req": 60, "image": ""},
             {"game": "爐石戰記", "name": "未知掉寶", "pct": 16, "cur": 10, "req": 60, "image": ""},
             {"game": "爐石戰記", "name": "未知掉寶", "pct": 16, "cur": 10, "req": 60, "image": ""},
             {"game": "爐石戰記", "name": "Benefit Wins", "pct": 16, "cur": 10, "req": 60, "image": ""},
             {"game": "爐石戰記", "name": "Edge Without Benefit", "pct": 16, "cur": 10, "req": 60, "image": ""},
             {"game": "爐石戰記", "name": "Empty Edges", "pct": 16, "cur": 10, "req": 60, "image": ""},
             {"game": "爐石戰記", "name": "Second Edge Ignored", "pct": 16, "cur": 10, "req": 60, "image": ""},
             {"game": "爐石戰記", "name": "爐石卡包", "pct": 16, "cur": 10, "req": 60,
              "image": "https://static-cdn.jtvnw.net/twitch-quests-assets/REWARD/pack.png"}])",
         {"爐石戰記"}},
        // A null benefit is no reward: the drop goes by its own name.
        {"drops/benefit_null.json",
         R"([{"game": "Rust", "name": "Good", "pct": 50, "cur": 30, "req": 60, "image": ""},
             {"game": "Rust", "name": "Q", "pct": 6, "cur": 4, "req": 60, "image": ""}])",
         {"Rust"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto fresh_owner = prepared_rig();
        LoopbackWorkerRig& fresh = *fresh_owner;
        fresh.answer_with_fixture(c.fixture);

        fresh.worker().check_drops();

        EXPECT_EQ(fresh.log_texts(), std::vector<std::string>{UPDATED});
        EXPECT_EQ(fresh.api->get_drops().dump(), ordered_json::parse(c.records).dump());
        EXPECT_EQ(sorted(fresh.worker().active_games()), sorted(c.games));
    }
}

TEST(CheckDrops, TwoCampaignsOfOneGameNameItOnce) {
    auto rig_owner = prepared_rig();
    LoopbackWorkerRig& rig = *rig_owner;
    rig.answer_with_fixture("drops/campaign_statuses.json");
    rig.worker().check_drops();
    const auto games = rig.worker().active_games();
    EXPECT_EQ(std::count(games.begin(), games.end(), "Don't Starve Together"), 1);
    // A campaign of no game is on the cards as "Twitch", but gives no game to watch.
    EXPECT_EQ(std::count(games.begin(), games.end(), "Twitch"), 0);
}

struct FailureCase {
    const char* fixture;
    const char* message;
};

// Only an inventory that cannot be read at all fails the whole pass.
TEST(CheckDrops, AnInventoryThatCannotBeReadFailsTheWholePass) {
    const FailureCase cases[] = {
        {"drops/inventory_missing.json", "missing member \"inventory\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto fresh_owner = prepared_rig();
        LoopbackWorkerRig& fresh = *fresh_owner;
        fresh.answer_with_fixture(c.fixture);

        fresh.worker().check_drops();

        EXPECT_EQ(fresh.log_texts(), std::vector<std::string>{PARSE_FAILED + c.message});
        expect_state_kept(fresh);
    }
}

struct CampaignRuleCase {
    const char* fixture;
    std::vector<std::string> lines;  // before the update's
};

// A campaign is read as the campaigns tab reads it: one that cannot be read is left out with one line,
// one without a status is not active, a game without a name is no game, null drops are none. Each
// fixture holds the active campaign with the listed drop "Good" (Rust) besides it.
TEST(CheckDrops, ACampaignIsReadAsTheCampaignsTabReadsIt) {
    const std::string good = R"([{"game": "Rust", "name": "Good", "pct": 50, "cur": 30, "req": 60, "image": ""}])";
    const CampaignRuleCase cases[] = {
        {"drops/campaign_not_object.json", {"⚠️ 略過第 2 個無法解析的掉寶活動: a campaign is a text, not a map"}},
        {"drops/status_missing.json", {}},
        {"drops/game_without_name.json", {}},
        {"drops/drops_null.json", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto fresh_owner = prepared_rig();
        LoopbackWorkerRig& fresh = *fresh_owner;
        fresh.answer_with_fixture(c.fixture);

        fresh.worker().check_drops();

        std::vector<std::string> lines = c.lines;
        lines.push_back(UPDATED);
        EXPECT_EQ(fresh.log_texts(), lines);
        EXPECT_EQ(fresh.api->get_drops().dump(), ordered_json::parse(good).dump());
        EXPECT_EQ(fresh.worker().active_games(), std::vector<std::string>{"Rust"});
    }
}

struct SkippedDropCase {
    const char* fixture;
    std::string line;
    std::vector<std::string> games;
};

// A drop that cannot be earned by watching, or cannot be read, is left out with one line; the rest of
// the answer is handed over as usual. Each fixture holds the listed drop "Good" (Rust) besides it.
TEST(CheckDrops, ADropThatCannotProgressOrBeReadIsLeftOutWithOneLine) {
    const std::string good = R"([{"game": "Rust", "name": "Good", "pct": 50, "cur": 30, "req": 60, "image": ""}])";
    const SkippedDropCase cases[] = {
        {"drops/required_zero.json", "💡 掉寶 [Zero] (Hearthstone) 需要訂閱或無法靠觀看取得，不列入進度。",
         {"Rust"}},
        {"drops/required_null.json", "💡 掉寶 [Null] (Hearthstone) 需要訂閱或無法靠觀看取得，不列入進度。",
         {"Rust"}},
        {"drops/drop_not_object.json", "⚠️ 略過 [Rust] 第 1 個無法解析的掉寶: a drop is a number, not a map", {"Rust"}},
        {"drops/is_claimed_missing.json", "⚠️ 略過 [Rust] 第 1 個無法解析的掉寶: missing member \"isClaimed\"", {"Rust"}},
        {"drops/minutes_null.json", "⚠️ 略過 [Rust] 第 1 個無法解析的掉寶: currentMinutesWatched is null", {"Rust"}},
        // A percentage below zero, or (far below) none that JSON can write; found with the fuzz target.
        {"drops/required_negative.json", "⚠️ 略過 [Rust] 第 1 個無法解析的掉寶: requiredMinutesWatched is below zero",
         {"Rust"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        auto fresh_owner = prepared_rig();
        LoopbackWorkerRig& fresh = *fresh_owner;
        fresh.answer_with_fixture(c.fixture);

        fresh.worker().check_drops();
        EXPECT_EQ(fresh.log_texts(), (std::vector<std::string>{c.line, UPDATED}));
        EXPECT_EQ(fresh.api->get_drops().dump(), ordered_json::parse(good).dump());
        EXPECT_EQ(sorted(fresh.worker().active_games()), sorted(c.games));

        // The next checks of the same run say it no more.
        fresh.worker().check_drops();
        fresh.worker().check_drops();
        EXPECT_EQ(fresh.log_texts(), (std::vector<std::string>{c.line, UPDATED, UPDATED, UPDATED}));
    }
}

TEST(CheckDrops, ANullUserMarksTheSignInLostAndChangesNothingElse) {
    auto rig_owner = prepared_rig();
    LoopbackWorkerRig& rig = *rig_owner;
    rig.answer_with_fixture("drops/current_user_empty.json");
    rig.worker().check_drops();
    EXPECT_FALSE(rig.worker().sign_in_lost());  // an empty user is no answer, not a sign-out

    rig.answer_with_fixture("drops/current_user_null.json");
    rig.worker().check_drops();
    EXPECT_FALSE(rig.worker().sign_in_lost()) << "one null user may be a passing fault";
    rig.clock->advance(29);
    rig.worker().check_drops();
    EXPECT_FALSE(rig.worker().sign_in_lost());
    rig.clock->advance(1);
    rig.worker().check_drops();
    EXPECT_TRUE(rig.worker().sign_in_lost()) << "a null user again 30 seconds later is a sign-out";
    EXPECT_TRUE(rig.log_texts().empty());
    expect_state_kept(rig);
}

}  // namespace
}  // namespace lumbrake
