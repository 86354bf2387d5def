// The worker's parts on their own, without a worker: answers in, decisions out, on the fake clock.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/worker/campaigns/campaign_book.h"
#include "model/worker/channels/channel_chooser.h"
#include "model/worker/drops/drop_desk.h"
#include "model/worker/twitch/refusals.h"
#include "tests/support/fake_clock.h"
#include "tests/support/rfc3339_time.h"
#include "tests/unit/table_twitch.h"

namespace lumbrake {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::FakeClock;
using testing::rfc3339;
using testing::list_answer;
using testing::list_campaign;
using testing::TableTwitch;

// A campaign of the list, active from an hour ago for a day, with one drop of 60 minutes.
ordered_json campaign(const std::string& id, const std::string& game, double now, const std::vector<std::string>& channels = {}) {
    const ordered_json drop = {{"id", id + "-drop"},
                               {"name", "Drop"},
                               {"requiredMinutesWatched", 60},
                               {"benefitEdges", ordered_json::array({{{"benefit", {{"id", id + "-reward"}, {"name", id + " reward"}}}}})}};
    return list_campaign(id, game, now, ordered_json::array({drop}), channels);
}

struct Book {
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    TableTwitch twitch;
    std::string targets = "Rust, Terraria";
    std::vector<std::string> lines;
    CampaignBook book{{.clock = clock,
                       .twitch = twitch,
                       .log = [this](const std::string& line) { lines.push_back(line); },
                       .log_once = [this](const std::string& line) { lines.push_back(line); },
                       .target_games = [this] { return targets; },
                       .running = [] { return true; }}};
};

TEST(CampaignBookPart, TheListsRhythmAGameAddedAndWhatIsFinished) {
    Book b;
    const double now = b.clock->now();
    bool failing = false;
    b.twitch.answer = [&](const std::string& kind, const std::string&) -> std::optional<ordered_json> {
        if (kind != "campaigns" || failing) return std::nullopt;
        return list_answer(ordered_json::array({campaign("rust-1", "Rust", now), campaign("terraria-1", "Terraria", now)}));
    };
    // Asked at the first refresh, then not before 15 minutes; a failure is tried again after a minute,
    // then two.
    const double at = b.clock->monotonic();
    EXPECT_TRUE(b.book.refresh(at));
    EXPECT_FALSE(b.book.refresh(at + 899));
    failing = true;
    EXPECT_FALSE(b.book.refresh(at + 900));
    EXPECT_FALSE(b.book.refresh(at + 959));
    EXPECT_FALSE(b.book.refresh(at + 960));
    EXPECT_EQ(b.twitch.asked.size(), 3u);
    EXPECT_FALSE(b.book.refresh(at + 1079));
    EXPECT_EQ(b.twitch.asked.size(), 3u) << "the second failure waits two minutes";
    failing = false;
    EXPECT_EQ(b.book.earnable_games(), (std::vector<std::string>{"Rust", "Terraria"}));

    // A game added asks at once; a game the list was asked for asks nothing.
    EXPECT_FALSE(b.book.target_added());
    b.targets = "Rust, Terraria, Hearthstone";
    EXPECT_TRUE(b.book.target_added());
    EXPECT_TRUE(b.book.refresh(at + 1000));

    // The inventory's rewards: Rust's reward given since its start makes it finished.
    const ordered_json rewards = ordered_json::array({{{"id", "rust-1-reward"}, {"lastAwardedAt", rfc3339(now - 60)}}});
    b.book.take_inventory({}, &rewards);
    EXPECT_EQ(b.book.earnable_games(), std::vector<std::string>{"Terraria"});
    EXPECT_TRUE(b.book.campaigns()[0].drops[0].claimed);

    // The cards go to the panel when they change, with the list's completeness.
    const auto cards = b.book.cards_to_show();
    ASSERT_TRUE(cards);
    EXPECT_TRUE(cards->complete_list);
    EXPECT_EQ(cards->cards.size(), 2u);
    EXPECT_FALSE(b.book.cards_to_show()) << "the same cards are not handed over twice";
}

TEST(ChannelChooserPart, SearchesLeavesAndSetsAside) {
    Book b;
    const double now = b.clock->now();
    std::vector<std::string> live = {"alpha", "beta"};
    b.twitch.answer = [&](const std::string& kind, const std::string&) -> std::optional<ordered_json> {
        if (kind == "campaigns") return list_answer(ordered_json::array({campaign("rust-1", "Rust", now)}));
        ordered_json edges = ordered_json::array();
        for (const auto& login : live) {
            edges.push_back({{"node", {{"type", "live"}, {"title", "drops"}, {"broadcaster", {{"login", login}}}}}});
        }
        return ordered_json{{"data", {{"game", {{"streams", {{"edges", edges}}}}}}}};
    };
    b.book.refresh(b.clock->monotonic());
    std::vector<std::string> lines;
    std::vector<std::string> resting;
    std::size_t pick = 0;
    ChannelChooser chooser({.clock = b.clock,
                            .twitch = b.twitch,
                            .book = b.book,
                            .log = [&](const std::string& line) { lines.push_back(line); },
                            .random_index = [&](std::size_t count) { return pick < count ? pick : count - 1; },
                            .show_resting = [&](const std::string& game, const std::string& note) {
                                resting.push_back(game + ": " + note);
                            }});

    // Rust has something to earn: its game, and a drops channel of it.
    const auto game = chooser.choose_game(TargetGames(b.targets), b.book.earnable_games(), GameOrder::rotate, 0);
    ASSERT_TRUE(game);
    EXPECT_EQ(game->name, "Rust");
    auto channel = chooser.choose_channel("Rust", std::nullopt, std::nullopt);
    ASSERT_TRUE(channel);
    EXPECT_EQ(channel->login, "alpha");
    EXPECT_TRUE(channel->drops_tagged);
    // The watched channel, among the best, stays.
    pick = 1;
    EXPECT_EQ(chooser.choose_channel("Rust", "alpha", "Rust")->login, "alpha");

    // A channel left is kept out while another is live; alone, it comes back.
    chooser.left("alpha", "Rust");
    pick = 0;
    EXPECT_EQ(chooser.choose_channel("Rust", std::nullopt, std::nullopt)->login, "beta");
    live = {"alpha"};
    EXPECT_EQ(chooser.choose_channel("Rust", std::nullopt, std::nullopt)->login, "alpha");

    // A channel set aside never comes, even alone: the chooser says so once a pause.
    chooser.set_aside("alpha");
    EXPECT_FALSE(chooser.choose_channel("Rust", std::nullopt, std::nullopt));
    EXPECT_FALSE(chooser.choose_channel("Rust", std::nullopt, std::nullopt));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("目前只有暫時擱置的頻道 alpha") != std::string::npos; }),
              1);
    EXPECT_EQ(resting.size(), 2u);
    b.clock->advance(121);
    EXPECT_EQ(chooser.choose_channel("Rust", std::nullopt, std::nullopt)->login, "alpha");

    // No target game: no choice.
    EXPECT_FALSE(chooser.choose_game(TargetGames(""), {}, GameOrder::rotate, 0));
}

TEST(DropDeskPart, ReadsCardsConfirmsClaimsAndWatchesMinutes) {
    std::vector<std::string> lines;
    std::vector<std::string> notices;
    DropDesk desk({.log = [&](const std::string& line) { lines.push_back(line); },
                   .log_once = [&](const std::string& line) { lines.push_back(line); },
                   .notify = [&](const std::string& title, const std::string&, const std::string&) {
                       notices.push_back(title);
                   }});
    const auto inventory = [](double minutes, bool claimed) {
        return ordered_json::parse(R"({"dropCampaignsInProgress": [{"id": "c", "name": "Rust Week", "status": "ACTIVE",
            "game": {"name": "Rust"}, "self": {"isAccountConnected": false}, "accountLinkURL": "https://link",
            "timeBasedDrops": [{"id": "d", "name": "Door", "requiredMinutesWatched": 60,
              "self": {"currentMinutesWatched": )" + std::to_string(minutes) + R"(, "isClaimed": )" +
                                   (claimed ? "true" : "false") + R"(}}]}]})");
    };
    const double now = 1'700'000'000;
    auto checked = desk.read(inventory(60, false), now);
    ASSERT_EQ(checked.cards.size(), 1u);
    EXPECT_EQ(checked.cards[0].name, "Door");
    EXPECT_TRUE(checked.cards[0].finished());
    ASSERT_EQ(checked.unconnected.size(), 1u);
    EXPECT_EQ(checked.unconnected[0].campaign, "Rust Week");
    desk.take(checked);
    desk.tell(checked, desk.confirmed(checked));
    EXPECT_EQ(notices, std::vector<std::string>{"⚠️ 需先連結遊戲帳號"});

    // The watches look at a check's cards once; a finished drop has no minutes left to rise.
    EXPECT_EQ(desk.take_minutes("Rust"), ProgressWatch::Minutes{});
    EXPECT_FALSE(desk.take_minutes("Rust"));

    // Claimed at the next check: told once, with its name.
    checked = desk.read(inventory(60, true), now);
    EXPECT_TRUE(checked.cards.empty());
    desk.take(checked);
    desk.tell(checked, desk.confirmed(checked));
    EXPECT_EQ(lines.back(), "🎟️ 已領取：Door");
    desk.tell(checked, desk.confirmed(checked));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "🎟️ 已領取：Door"), 1);
}

}  // namespace
}  // namespace lumbrake
