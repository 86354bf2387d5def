// Finished drops that the channel page does not offer to claim: after two drop checks in a row list
// one at 100 %, the worker window visits the drops inventory, claims there and goes back.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/worker/drops/drop_card.h"
#include "model/worker/drops/finished_drops.h"
#include "tests/unit/worker_rig.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using testing::FakeWebWindow;
using testing::ScriptedHttp;
using testing::WorkerRig;

DropCard card(const std::string& game, const std::string& name, int cur, int req = 60) {
    DropCard drop;
    drop.game = game;
    drop.name = name;
    drop.drop_name = name;
    drop.pct = std::min(100, cur * 100 / req);
    drop.minutes = cur;
    drop.required = req;
    return drop;
}
using Cards = std::vector<DropCard>;

TEST(FinishedDrops, AVisitIsDueAfterTwoChecksInARowAndAtMostOnceInTenMinutes) {
    struct Check {
        double at;
        Cards cards;
        std::vector<std::string> due;
    };
    struct Case {
        const char* label;
        std::vector<Check> checks;
    };
    const Cards done = {card("Rust", "Crate", 60)};
    const Cards below = {card("Rust", "Crate", 59)};
    const Cards none;
    const Case cases[] = {
        {"one sighting is not enough", {{0, done, {}}}},
        {"two in a row", {{0, done, {}}, {75, done, {"Crate"}}}},
        {"a check below 100 in between", {{0, done, {}}, {75, below, {}}, {150, done, {}}, {225, done, {"Crate"}}}},
        {"gone in between (claimed on the channel page)", {{0, done, {}}, {75, none, {}}, {150, done, {}}}},
        {"again only ten minutes after the visit",
         {{0, done, {}}, {75, done, {"Crate"}}, {150, done, {}}, {674, done, {}}, {675, done, {"Crate"}}}},
        {"more than 100 % counts as finished",
         {{0, Cards({card("Rust", "Crate", 90)}), {}},
          {75, Cards({card("Rust", "Crate", 95)}), {"Crate"}}}},
        {"the same name in another game is another drop",
         {{0, done, {}}, {75, Cards({card("Hearthstone", "Crate", 60)}), {}}}},
        {"only the drops seen twice are named",
         {{0, done, {}},
          {75, Cards({card("Rust", "Crate", 60), card("Rust", "Skin", 120, 120)}), {"Crate"}},
          {150, Cards({card("Rust", "Crate", 60), card("Rust", "Skin", 120, 120)}), {"Skin"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FinishedDrops finished;
        for (const auto& check : c.checks) {
            SCOPED_TRACE(check.at);
            EXPECT_EQ(finished.due(check.at, check.cards), check.due);
        }
    }
}

TEST(FinishedDrops, ForgettingTheSightingsNeedsTwoChecksAgain) {
    FinishedDrops finished;
    const auto done = Cards({card("Rust", "Crate", 60)});
    EXPECT_TRUE(finished.due(0, done).empty());
    finished.forget_sightings();
    EXPECT_TRUE(finished.due(75, done).empty());
    EXPECT_EQ(finished.due(150, done), std::vector<std::string>{"Crate"});
}

const std::string HEARTHSTONE = "Hearthstone";
const std::string DROP_CLAIMED = "🎟️ 已自動點擊領取 Twitch 掉寶！";
const std::string VISITING = "💡 (系統) 掉寶 [Card Pack] 已達 100% 但尚未領取，前往掉寶庫存頁面領取...";
const std::string CONFIRMED = "🎟️ 已領取：Card Pack";
const std::string NOTHING_CLAIMED = "⚠️ 掉寶庫存頁面上沒有可領取的掉寶，稍後再試。";
const std::string SITE = "http://127.0.0.1:9";

// One campaign of one drop; `campaign` adds members to the campaign (its end, its connection).
std::string inventory_with(int minutes, int required = 120, bool claimed = false,
                           const json& campaign = json::object()) {
    json only = {{"status", "ACTIVE"},
                 {"game", {{"name", HEARTHSTONE}}},
                 {"timeBasedDrops",
                  json::array({{{"requiredMinutesWatched", required},
                                {"name", "Card Pack"},
                                {"self", {{"currentMinutesWatched", minutes}, {"isClaimed", claimed}}}}})}};
    only.update(campaign);
    return json{{"data", {{"currentUser", {{"inventory", {{"dropCampaignsInProgress", json::array({only})}}}}}}}}
        .dump();
}

const std::string STREAMS =
    R"({"data": {"game": {"streams": {"edges": [{"node": {"type": "live", "title": "drops", "broadcaster": {"login": "alpha"}}}]}}}})";
const std::string LIVE =
    R"({"data": {"user": {"id": "1", "stream": {"id": "9", "type": "live", "game": {"name": "Hearthstone"}}}}})";

// The worker on virtual time, signed in, watching "alpha" from the first pass (5 s after the start);
// drop checks at 5, 70, 145, 220, ... The worker window is a fake whose page is the inventory once
// it was loaded last, and offers a claim there while `offers_claim` holds.
class InventoryVisit : public ::testing::Test {
protected:
    InventoryVisit() : http(std::static_pointer_cast<ScriptedHttp>(rig.http)), start(rig.clock->now()) {
        rig.attach_window();
        http->set_handler([this](const std::string& query, std::size_t) {
            const std::string kind = ScriptedHttp::kind_of(query);
            if (kind == "inventory") return inventory(elapsed());
            return kind == "streams" ? STREAMS : LIVE;
        });
        rig.window->set_script_responder([this](const std::string& script) -> std::optional<json> {
            if (script == rig.cookie_script()) return json("auth-token=secret");
            const bool on_inventory = last_load() == SITE + "/drops/inventory";
            if (script.find("location.pathname") != std::string::npos) {
                if (on_inventory && (visits.empty() || elapsed() - visits.back() > 60)) visits.push_back(elapsed());
                // The page needs one poll to load.
                return json(on_inventory && ++inventory_polls > 1);
            }
            if (script == AUTO_CLAIM_SCRIPT) {
                const bool claim = on_inventory && offers_claim;
                if (claim) claimed_at.push_back(elapsed());
                return json{{"drop", claim}, {"points", false}};
            }
            return std::nullopt;
        });
    }

    double elapsed() const { return rig.clock->now() - start; }

    std::string last_load() const {
        const auto urls = loads();
        return urls.empty() ? std::string() : urls.back();
    }
    std::vector<std::string> loads() const { return rig.window->loads(); }
    long count_of(const std::string& line) const {
        const auto texts = rig.log_texts();
        return std::count(texts.begin(), texts.end(), line);
    }

    void run_until(double until) {
        rig.clock->set_after_sleep([&](double) {
            if (elapsed() > until) rig.worker().stop();
        });
        rig.worker().start_worker_loop();
        rig.clock->set_after_sleep(nullptr);
    }

    WorkerRig rig;
    std::shared_ptr<ScriptedHttp> http;
    const double start;
    std::function<std::string(double)> inventory = [](double) { return inventory_with(120); };
    bool offers_claim = true;
    int inventory_polls = 0;
    std::vector<double> claimed_at;
    std::vector<double> visits;  // when each visit first looked at the inventory page
};

TEST_F(InventoryVisit, TheSecondCheckAtOneHundredPercentClaimsInTheInventoryThenReturnsToTheChannel) {
    // Twitch takes the click: the next check shows the drop claimed.
    inventory = [this](double) { return inventory_with(120, 120, !claimed_at.empty()); };
    run_until(160);

    EXPECT_EQ(loads(), (std::vector<std::string>{SITE + "/alpha", SITE + "/drops/inventory", SITE + "/alpha"}));
    // Looked at every 2 seconds from the check at 70; loaded at the second look.
    EXPECT_EQ(claimed_at, std::vector<double>{74});
    EXPECT_EQ(count_of(VISITING), 1);
    EXPECT_EQ(count_of(DROP_CLAIMED), 1);
    EXPECT_EQ(count_of(NOTHING_CLAIMED), 0);
    // Told once, naming the reward, by the check that shows it claimed, not by the click.
    EXPECT_EQ(rig.notifier->shown(), (std::vector<testing::FakeNotifier::Shown>{
                                         {"🎟️ 已領取 Twitch 掉寶", "🎟️ 已領取：Card Pack"}}));
    EXPECT_EQ(count_of(CONFIRMED), 1);
    // The channel page loaded again is woken as after a switch.
    EXPECT_EQ(rig.timers().size(), 2u);
    // The visit comes after the line that announces it, the claim line after both.
    const auto texts = rig.log_texts();
    const auto visiting = std::find(texts.begin(), texts.end(), VISITING);
    const auto clicked = std::find(visiting, texts.end(), DROP_CLAIMED);
    ASSERT_NE(clicked, texts.end());
    const auto next_check = std::find(clicked, texts.end(), std::string("已更新掉寶進度！"));
    EXPECT_NE(std::find(next_check, texts.end(), CONFIRMED), texts.end());
}

TEST_F(InventoryVisit, AtMostOneVisitInTenMinutesWhileTheDropStaysUnclaimed) {
    offers_claim = false;
    run_until(1100);

    const auto urls = loads();
    // Checks at 5, 70, then every 75 s plus the visit's own 30 s; visits at 70 and at the first check
    // ten minutes after it.
    EXPECT_EQ(std::count(urls.begin(), urls.end(), SITE + "/drops/inventory"), 2);
    EXPECT_EQ(count_of(VISITING), 2);
    EXPECT_EQ(count_of(NOTHING_CLAIMED), 2);
    EXPECT_EQ(count_of(DROP_CLAIMED), 0);
    EXPECT_TRUE(rig.notifier->shown().empty());
    EXPECT_EQ(urls.back(), SITE + "/alpha");
}

TEST_F(InventoryVisit, VisitsBackOffAndAfterTheThirdTheUserIsAskedToClaimByHand) {
    offers_claim = false;
    run_until(4500);

    // Checks every 75 s plus each visit's 30 s: the visits come at the first check 10, then 20, then
    // 40 minutes after the one before.
    ASSERT_EQ(visits.size(), 4u);
    const double waits[] = {600, 1200, 2400};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(visits[i + 1] - visits[i], waits[i]);
        EXPECT_LT(visits[i + 1] - visits[i], waits[i] + 110);
    }
    const std::string by_hand =
        "掉寶 [Card Pack] 在掉寶庫存頁面領取三次仍未成功，請自行到 https://www.twitch.tv/drops/inventory 領取。";
    EXPECT_EQ(count_of("⚠️ " + by_hand), 1);
    EXPECT_EQ(rig.notifier->shown(),
              (std::vector<testing::FakeNotifier::Shown>{{"⚠️ 掉寶需要手動領取", by_hand}}));
    EXPECT_EQ(count_of(DROP_CLAIMED), 0);
}

TEST_F(InventoryVisit, AFailingWindowEndsTheVisitWithALineAndTheWorkerGoesOn) {
    rig.window->fail_calls_starting_with("load_url(" + SITE + "/drops");
    run_until(150);
    EXPECT_EQ(count_of(VISITING), 1);
    EXPECT_EQ(count_of("⚠️ 前往掉寶庫存頁面領取時發生錯誤: fake failure: load_url(" + SITE + "/drops/inventory)"), 1);
    // Back on the channel, and the loop went on to its next drop check.
    EXPECT_EQ(last_load(), SITE + "/alpha");
    EXPECT_GE(http->times_of("inventory").size(), 3u);
}

}  // namespace
}  // namespace lumbrake
