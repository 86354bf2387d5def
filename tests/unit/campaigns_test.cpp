// The campaigns as the worker reads them, and the choices it makes of them: what can be earned, on
// which channel, in which order of games, and which answers with errors are refusals.
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/rfc3339_time.h"
#include "model/worker/campaigns/campaigns.h"
#include "model/worker/channels/channel_choice.h"
#include "model/worker/drops/drop_desk.h"
#include "model/worker/twitch/answer_reading.h"
#include "model/worker/campaigns/claimed_rewards.h"
#include "model/worker/campaigns/earnable.h"
#include "model/worker/channels/game_order.h"
#include "model/worker/twitch/refusals.h"
#include "model/worker/channels/set_aside_channels.h"

namespace lumbrake {
namespace {

using nlohmann::ordered_json;

// Every time in these tests is counted from this fixed moment and handed in, so no result depends
// on the machine's clock. It is a whole number of seconds, which a double holds exactly, so times
// read back can be compared with EXPECT_EQ.
constexpr double NOW = 1'800'000'000;  // 2027-01-15T08:00:00Z
// In seconds, like the epoch times it is added to: 24 * HOUR is 86,400.
constexpr double HOUR = 3600;

// Turns an epoch time into the text form the answers carry, so that the readers under test have to
// parse it back.
std::string at(double epoch) { return testing::rfc3339(epoch); }

// A campaign of the list as Twitch writes it: active from an hour ago for a day, one drop of 60
// minutes, counting on any channel.
ordered_json listed(const std::string& id, const std::string& game = "Rust") {
    // The drop's id follows from the campaign's ("this" gives "this-d1"), while the reward's id
    // "b" is the same for all of them. Tests use the first to match progress to a drop and the
    // second to let two campaigns share a reward. An empty game is written as null, not as a game
    // with an empty name.
    return {{"id", id},
            {"name", id + " campaign"},
            {"status", "ACTIVE"},
            {"startAt", at(NOW - HOUR)},
            {"endAt", at(NOW + 24 * HOUR)},
            {"accountLinkURL", ""},
            {"self", {{"isAccountConnected", true}}},
            {"game", game.empty() ? ordered_json(nullptr) : ordered_json{{"id", "g"}, {"name", game}, {"displayName", game}}},
            {"allow", {{"isEnabled", false}, {"channels", nullptr}}},
            {"timeBasedDrops",
             ordered_json::array({{{"id", id + "-d1"},
                                   {"name", "Drop"},
                                   {"requiredMinutesWatched", 60},
                                   {"benefitEdges",
                                    ordered_json::array({{{"benefit",
                                                           {{"id", "b"}, {"name", "Crate"}, {"imageAssetURL", "https://x/c.png"}}}}})}}})}};
}

// Takes the campaign by value and returns the changed copy, so the caller's entry stays as it was.
// Logins are written as given, repeats included, which leaves it to the reader to drop duplicates.
ordered_json naming(ordered_json campaign, std::vector<std::string> logins) {
    // Begun as an array and not as a default value, which would be null: with no logins the entry
    // then holds an empty list.
    ordered_json channels = ordered_json::array();
    for (const auto& login : logins) channels.push_back({{"id", login + "-id"}, {"name", login}, {"displayName", login}});
    // Replaces the whole "allow" member that listed() wrote, so the flag and the names agree. A
    // test that wants them to disagree turns the flag off afterwards.
    campaign["allow"] = {{"isEnabled", true}, {"channels", channels}};
    return campaign;
}

TEST(Campaigns, AListEntryIsReadOnceIntoTypedValuesAndProgressComesByDropId) {
    // "alpha" is named twice: the channels below must hold it once, at the place where it first
    // came.
    const Campaign read = read_campaign(naming(listed("c1"), {"alpha", "beta", "alpha"}));
    EXPECT_EQ(read.id, "c1");
    EXPECT_EQ(read.game, "Rust");
    EXPECT_EQ(read.channels, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_FALSE(read.partial);
    // An ASSERT, because the lines after it index drops[0]; with an empty list they would read
    // past the end.
    ASSERT_EQ(read.drops.size(), 1u);
    // The drop itself is called "Drop" and its reward "Crate": the reward's name wins.
    EXPECT_EQ(read.drops[0].name, "Crate");
    EXPECT_EQ(read.drops[0].image, "https://x/c.png");
    EXPECT_EQ(read.drops[0].required, 60);
    EXPECT_EQ(read.starts_at, NOW - HOUR);

    // Allow left out, or channels named while the list is off: partial, or any channel.
    ordered_json without_allow = listed("c2");
    // Without "allow" it is unknown whether the campaign is bound to named channels. That is
    // marked as partial, so it can be told from a campaign known to count anywhere.
    without_allow.erase("allow");
    EXPECT_TRUE(read_campaign(without_allow).partial);
    ordered_json disabled = naming(listed("c3"), {"alpha"});
    // The name "alpha" stays in the entry and just the flag changes, which shows that the flag
    // decides and the list is then ignored.
    disabled["allow"]["isEnabled"] = false;
    EXPECT_TRUE(read_campaign(disabled).channels.empty());
    EXPECT_EQ(read_campaign(listed("c4", "")).game, "");

    // The inventory's campaign: its drops carry their progress.
    ordered_json begun = listed("c1");
    // Same campaign id as the one read above, so its drop is "c1-d1" too. That shared drop id is
    // what carries the 25 minutes over in the merge.
    begun["timeBasedDrops"][0]["self"] = {{"currentMinutesWatched", 25}, {"isClaimed", false}};
    ordered_json other_begun = listed("c9", "Terraria");
    std::vector<std::string> skipped;
    // The text at the end is no map. It must cost one line in the log, while the two campaigns
    // before it are still read.
    const ordered_json in_progress = ordered_json::array({begun, other_begun, "not a campaign"});
    const std::vector<Campaign> inventory =
        read_campaign_list(&in_progress, [&](const std::string& line) { skipped.push_back(line); });
    EXPECT_EQ(skipped.size(), 1u);

    // The list's entries come first and keep their order, and progress is laid over them by drop
    // id. "c1-d1" is in both and gets 25 minutes; "c5-d1" is in the list alone and stays at 0;
    // "c9" is in the inventory alone and is added at the end.
    const std::vector<Campaign> merged = merge_campaigns({read, read_campaign(listed("c5"))}, inventory);
    ASSERT_EQ(merged.size(), 3u);  // the list's two, then the inventory's campaign that it lacks
    EXPECT_EQ(merged[0].drops[0].minutes, 25);
    EXPECT_EQ(merged[1].drops[0].minutes, 0);
    EXPECT_EQ(merged[2].id, "c9");
}

TEST(Campaigns, WhatCanBeEarnedNow) {
    struct Case {
        const char* label;
        // Changes the entry before it is read, so each case goes through the reader as well as the
        // choice.
        std::function<void(ordered_json&)> change;
        bool earnable;
    };
    // Each case departs from listed("c1"), which can be earned, so a false result comes from the
    // change named in its label. The time left is compared inclusively: 60 minutes need 3600
    // seconds, so an end at NOW + 3600 is enough and one at NOW + 3540 is not.
    const Case cases[] = {
        {"active, begun or not", [](ordered_json&) {}, true},
        {"not begun but starting later", [](ordered_json& c) { c["startAt"] = at(NOW + 60); }, false},
        {"upcoming by status, starting later",
         [](ordered_json& c) {
             c["status"] = "UPCOMING";
             // With its start 60 seconds ahead the campaign is still to come. The status alone
             // would not settle it, as the next case shows with a start that has passed.
             c["startAt"] = at(NOW + 60);
         },
         false},
        // The list calls it upcoming until its next turn, a quarter of an hour later at most.
        {"upcoming by status, its start passed since", [](ordered_json& c) { c["status"] = "UPCOMING"; }, true},
        {"upcoming by status, no start known",
         [](ordered_json& c) {
             c["status"] = "UPCOMING";
             // With the status "UPCOMING" and no start to hold against the clock, nothing shows
             // that the campaign has begun, so it counts as not begun.
             c.erase("startAt");
         },
         false},
        {"ended", [](ordered_json& c) { c["endAt"] = at(NOW - 60); }, false},
        {"expired by status", [](ordered_json& c) { c["status"] = "EXPIRED"; }, false},
        {"account to link",
         [](ordered_json& c) {
             c["self"]["isAccountConnected"] = false;
             // Both fields are needed for a refusal: an account that is not connected stands in
             // the way if there is also a link to connect it at. The next case leaves the link
             // empty and can be earned.
             c["accountLinkURL"] = "https://link";
         },
         false},
        {"not connected, but no place to link", [](ordered_json& c) { c["self"]["isAccountConnected"] = false; }, true},
        {"60 minutes needed, 59 left", [](ordered_json& c) { c["endAt"] = at(NOW + 59 * 60); }, false},
        {"60 minutes needed, 60 left", [](ordered_json& c) { c["endAt"] = at(NOW + 60 * 60); }, true},
        {"the drop ends before its minutes fit",
         [](ordered_json& c) { c["timeBasedDrops"][0]["endAt"] = at(NOW + 30 * 60); }, false},
        {"the drop starts later (a later tier)",
         [](ordered_json& c) { c["timeBasedDrops"][0]["startAt"] = at(NOW + 60); }, false},
        {"a subscription drop (0 minutes)", [](ordered_json& c) { c["timeBasedDrops"][0]["requiredMinutesWatched"] = 0; },
         false},
        {"no drops known (details not read)", [](ordered_json& c) { c.erase("timeBasedDrops"); }, false},
        {"named channels", [](ordered_json& c) { c = naming(c, {"alpha"}); }, true},
        {"of no game", [](ordered_json& c) { c["game"] = nullptr; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh entry for each case, so that one case's change never reaches the next.
        ordered_json entry = listed("c1");
        c.change(entry);
        const Campaign campaign = read_campaign(entry);
        EXPECT_EQ(earnable_now(campaign, NOW), c.earnable);
        // A game of its own counts among the games with something to earn; no game never does.
        EXPECT_EQ(earnable_games({campaign}, NOW).size(), c.earnable && !campaign.game.empty() ? 1u : 0u);
    }

    // Progress decides too: finished or claimed drops leave nothing to earn by watching.
    Campaign campaign = read_campaign(listed("c1"));
    // 60 of 60 minutes: nothing is left to watch, though the drop has not been claimed.
    campaign.drops[0].minutes = 60;
    EXPECT_FALSE(earnable_now(campaign, NOW));
    // Back to 10 of 60, which could be earned, so that the claim set next is the sole reason for
    // the refusal.
    campaign.drops[0].minutes = 10;
    campaign.drops[0].claimed = true;
    EXPECT_FALSE(earnable_now(campaign, NOW));
}

// The one reader of a drop: one rule per field that Twitch gets wrong, the same for the drop checks'
// cards and the campaigns tab.
TEST(Drops, OneReaderWithOneRulePerBadField) {
    // The drop and its reward have different names, "Own" and "Reward", so the name that is read
    // tells which of the two was used. Progress stands at 30 of 60 minutes, unclaimed, which gives
    // a card unless a case changes it.
    const ordered_json good = ordered_json::parse(R"({"id": "d", "name": "Own", "requiredMinutesWatched": 60,
        "benefitEdges": [{"benefit": {"id": "r", "name": "Reward", "imageAssetURL": "https://x/r.png"}}],
        "self": {"currentMinutesWatched": 30, "isClaimed": false}})");
    struct Case {
        const char* label;
        std::function<void(ordered_json&)> change;
        std::optional<std::string> name;  // none: unreadable
        // The defaults are what the unchanged drop gives, so a case writes just the values that
        // its change moves.
        double required = 60;
        bool in_progress = true;
        bool claimed = false;
    };
    // Three outcomes are kept apart: a drop that is read, a drop read as having no progress, and a
    // drop that is refused. Minutes that are missing or below zero mean no progress, while minutes
    // that are null refuse the drop. For isClaimed it is the other way round: null reads as not
    // claimed, and a missing member refuses the drop.
    const Case cases[] = {
        {"as Twitch writes it", [](ordered_json&) {}, "Reward"},
        {"the reward's name missing", [](ordered_json& d) { d["benefitEdges"][0]["benefit"].erase("name"); }, "Own"},
        {"both names null", [](ordered_json& d) {
             // With neither name to use, the reader falls back to a fixed label, so the drop is
             // still shown.
             d["name"] = nullptr;
             d["benefitEdges"][0]["benefit"]["name"] = nullptr;
         }, "未知掉寶"},
        {"both names empty", [](ordered_json& d) {
             // Empty names are treated as null ones are, or the card would have a blank title.
             d["name"] = "";
             d["benefitEdges"][0]["benefit"]["name"] = "";
         }, "未知掉寶"},
        {"a name of another kind", [](ordered_json& d) { d["name"] = 7; }, std::nullopt},
        {"a null benefit", [](ordered_json& d) { d["benefitEdges"][0]["benefit"] = nullptr; }, "Own"},
        {"a benefit of another kind", [](ordered_json& d) { d["benefitEdges"][0]["benefit"] = "r"; }, std::nullopt},
        {"an id of another kind", [](ordered_json& d) { d["id"] = 12; }, "Reward"},
        {"required missing", [](ordered_json& d) { d.erase("requiredMinutesWatched"); }, "Reward", 1},
        {"required null: not earned by watching", [](ordered_json& d) { d["requiredMinutesWatched"] = nullptr; }, "Reward", 0},
        {"required below zero", [](ordered_json& d) { d["requiredMinutesWatched"] = -5; }, std::nullopt},
        {"no self: no progress", [](ordered_json& d) { d.erase("self"); }, "Reward", 60, false},
        {"an empty self: no progress", [](ordered_json& d) { d["self"] = ordered_json::object(); }, "Reward", 60, false},
        {"minutes missing: no progress", [](ordered_json& d) { d["self"].erase("currentMinutesWatched"); }, "Reward", 60, false},
        {"minutes below zero: no progress", [](ordered_json& d) { d["self"]["currentMinutesWatched"] = -1; }, "Reward", 60, false},
        {"minutes null", [](ordered_json& d) { d["self"]["currentMinutesWatched"] = nullptr; }, std::nullopt},
        {"isClaimed null: not claimed", [](ordered_json& d) { d["self"]["isClaimed"] = nullptr; }, "Reward"},
        {"isClaimed missing", [](ordered_json& d) { d["self"].erase("isClaimed"); }, std::nullopt},
        {"isClaimed of another kind", [](ordered_json& d) { d["self"]["isClaimed"] = "yes"; }, std::nullopt},
        {"claimed", [](ordered_json& d) { d["self"]["isClaimed"] = true; }, "Reward", 60, true, true},
        {"not a map", [](ordered_json& d) { d = 3; }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ordered_json element = good;
        c.change(element);
        ordered_json entry = listed("c1");
        entry["timeBasedDrops"] = ordered_json::array({element});
        std::vector<std::string> skipped;
        // The callback is given the drop's index and the reason. Here the number of reasons is
        // what matters, so the index is ignored.
        const Campaign campaign = read_campaign(entry, [&](std::size_t, const std::string& why) { skipped.push_back(why); });
        // The campaigns tab: the drop, or none with the reason; the campaign stays either way.
        if (!c.name) {
            EXPECT_TRUE(campaign.drops.empty());
            EXPECT_EQ(skipped.size(), 1u);
            // Called on its own the reader throws. Inside read_campaign the same failure becomes
            // one skipped line, so a bad drop does not take its campaign with it.
            EXPECT_THROW(read_drop(element), answer::AnswerError);
            continue;
        }
        ASSERT_EQ(campaign.drops.size(), 1u);
        const Drop& drop = campaign.drops[0];
        EXPECT_EQ(drop.name, *c.name);
        EXPECT_EQ(drop.required, c.required);
        EXPECT_EQ(drop.in_progress, c.in_progress);
        EXPECT_EQ(drop.claimed, c.claimed);
        // The drop checks' card, read by the same reader, shows the same name.
        DropDesk desk({.log = [](const std::string&) {}, .log_once = [](const std::string&) {},
                       .notify = [](const std::string&, const std::string&, const std::string&) {}});
        entry["timeBasedDrops"] = ordered_json::array({element});
        // The entry is wrapped in the shape of the inventory, as the drop checks get it, so both
        // ways of reading start from the same element.
        const auto checked = desk.read(ordered_json{{"dropCampaignsInProgress", ordered_json::array({entry})}}, NOW);
        // A drop can be read and still have no card: a null requirement reads as 0 minutes and is
        // not listed. Minutes beyond the requirement do not hide it: with the requirement missing
        // it counts as 1, and the drop at 30 minutes keeps its card.
        const bool listed_card = c.in_progress && !c.claimed && c.required > 0;
        ASSERT_EQ(checked.cards.size(), listed_card ? 1u : 0u);
        if (listed_card) {
            EXPECT_EQ(checked.cards[0].name, *c.name);
        }
    }
}

// Campaigns that left the campaigns in progress: finished when their rewards were given in their time.
TEST(ClaimedRewards, ACampaignNoLongerInProgressIsFinishedWhenItsRewardsWereGivenInItsTime) {
    // Builds one entry of the awards. The time it was given is what tells apart two campaigns with
    // the same reward.
    const auto reward = [](const std::string& id, double given) {
        return ordered_json{{"id", id}, {"name", "Crate"}, {"lastAwardedAt", at(given)}};
    };
    // "this" began an hour ago and "last" a week ago; both give the reward "b" (listed() gives each
    // drop the reward "b").
    ordered_json last_week = listed("last");
    // The earlier campaign runs from 7 to 6 days ago. An award of 6.5 days ago falls inside it,
    // one of a minute ago falls after its end, and one of 30 days ago comes before both campaigns.
    last_week["startAt"] = at(NOW - 7 * 24 * HOUR);
    last_week["endAt"] = at(NOW - 6 * 24 * HOUR);
    struct Case {
        const char* label;
        ordered_json awards;                 // the inventory's gameEventDrops
        std::vector<std::string> seen;       // drops seen claimed while in progress
        std::set<std::string> in_progress;   // campaigns still in progress
        bool this_claimed, last_claimed;
    };
    // There are two ways to be finished: an award of the campaign's reward within its time, or its
    // drop seen claimed earlier. A campaign still in progress overrides both, since its own drops
    // carry the current state. Entries without a readable time prove nothing and are passed over.
    const Case cases[] = {
        {"given since the start", ordered_json::array({reward("b", NOW - 60)}), {}, {}, true, false},
        {"given last week: the earlier campaign's", ordered_json::array({reward("b", NOW - 6.5 * 24 * HOUR)}), {}, {},
         false, true},
        {"given before both began", ordered_json::array({reward("b", NOW - 30 * 24 * HOUR)}), {}, {}, false, false},
        {"another reward", ordered_json::array({reward("other", NOW - 60)}), {}, {}, false, false},
        {"seen claimed though the rewards say nothing", ordered_json::array(), {"this-d1"}, {}, true, false},
        {"a campaign in progress says so itself", ordered_json::array({reward("b", NOW - 60)}), {"this-d1"}, {"this"},
         false, false},
        {"no rewards answered", nullptr, {}, {}, false, false},
        {"entries that cannot be read", ordered_json::array({"b", {{"id", "b"}}, {{"id", "b"}, {"lastAwardedAt", "soon"}}}),
         {}, {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The order matters for the checks below: index 0 is "this", index 1 is "last".
        std::vector<Campaign> campaigns = {read_campaign(listed("this")), read_campaign(last_week)};
        ClaimedRewards rewards;
        rewards.read_awards(&c.awards);
        for (const auto& drop : c.seen) rewards.saw_claimed(drop);
        // Changes the campaigns in place, after both sources have been read; what is learned later
        // needs another call.
        rewards.mark_claimed(campaigns, c.in_progress);
        EXPECT_EQ(campaigns[0].drops[0].claimed, c.this_claimed);
        EXPECT_EQ(campaigns[1].drops[0].claimed, c.last_claimed);
        // A finished campaign is not earnable; its claimed drop shows its minutes full.
        EXPECT_EQ(earnable_now(campaigns[0], NOW), !c.this_claimed);
        // Checked just for the claimed cases: the list gives no progress, so an unclaimed drop
        // still stands at 0 minutes.
        if (c.this_claimed) {
            EXPECT_EQ(campaigns[0].drops[0].minutes, 60);
        }
    }

    // An answer without its rewards (a field error nulls them) keeps those known; a list replaces them.
    std::vector<Campaign> campaigns = {read_campaign(listed("this"))};
    // One object lives through all the reads below, because what it remembers between answers is
    // what is being tested.
    ClaimedRewards rewards;
    const ordered_json given = ordered_json::array({reward("b", NOW - 60)});
    const ordered_json none = nullptr;
    rewards.read_awards(&given);
    // A JSON null and, on the next line, a null pointer both mean that no rewards were answered.
    // Taking either for an empty list would make finished campaigns look open again.
    rewards.read_awards(&none);
    rewards.read_awards(nullptr);
    rewards.mark_claimed(campaigns, {});
    EXPECT_TRUE(campaigns[0].drops[0].claimed);
    // Read anew, since mark_claimed has already set the claim in the old copy and that would hide
    // the result of the next call.
    campaigns = {read_campaign(listed("this"))};
    const ordered_json empty = ordered_json::array();
    // An empty list is an answer: it says that there are no awards, so the one known before is
    // forgotten.
    rewards.read_awards(&empty);
    rewards.mark_claimed(campaigns, {});
    EXPECT_FALSE(campaigns[0].drops[0].claimed);
}

TEST(SetAsideChannels, ThePauseGrowsEachTimeInARowAndAPlayedLoadStartsItAfresh) {
    SetAsideChannels aside;
    // Time is passed in to each call, so the test moves it by hand and waits for nothing.
    double now = 0;
    std::vector<double> pauses;
    for (int i = 0; i < 5; ++i) {
        const double until = aside.set_aside("alpha", now);
        pauses.push_back(until - now);
        EXPECT_EQ(aside.at(now), std::set<std::string>{"alpha"});
        // One second before the end the channel is still set aside, and the same end is reported.
        EXPECT_EQ(aside.until("alpha", until - 1), until);
        // Moves to the exact end of the pause, which no longer belongs to it. Letting a pause run
        // out does not reset the count, so the next round gets the longer one.
        now = until;
        EXPECT_TRUE(aside.at(now).empty()) << "tried again at its time";
    }
    // In seconds: 2, 5, 10 and 30 minutes, and the last step repeats from then on.
    EXPECT_EQ(pauses, (std::vector<double>{120, 300, 600, 1800, 1800}));
    // A load that played ends the row, so the next pause is 120 seconds again and not 1800.
    aside.played("alpha");
    EXPECT_EQ(aside.set_aside("alpha", now) - now, 120);
    // A channel that was never set aside has no end to report.
    EXPECT_FALSE(aside.until("beta", now));
}

TEST(Campaigns, TheChannelThatCountsForTheMostCampaignsIsChosen) {
    const Campaign any = read_campaign(listed("any"));
    const Campaign ab = read_campaign(naming(listed("ab"), {"alpha", "beta"}));
    const Campaign bc = read_campaign(naming(listed("bc"), {"beta", "gamma"}));
    // A campaign of no game that names "gamma": it still counts when channels are compared.
    const Campaign reward = read_campaign(naming(listed("reward", ""), {"gamma"}));
    struct Case {
        const char* label;
        std::vector<std::string> live;
        // Pointers to the campaigns above, which outlive the table.
        std::vector<const Campaign*> campaigns;
        std::vector<std::string> best;
    };
    // A channel scores one for each campaign it counts for. With ab and bc, "beta" has 2 and the
    // others 1. Adding the reward campaign lifts "gamma" to 2 against 1 for "alpha". With any and
    // ab, "alpha" has 2 and "gamma" 1. Channels that share the best score are all returned, in the
    // order of the live list.
    const Case cases[] = {
        {"the channel named by both", {"alpha", "beta", "gamma"}, {&ab, &bc}, {"beta"}},
        {"equals stay equal, in order", {"alpha", "gamma"}, {&ab, &bc}, {"alpha", "gamma"}},
        {"a campaign of no game tips the scale", {"alpha", "gamma"}, {&ab, &bc, &reward}, {"gamma"}},
        {"a campaign that counts anywhere counts everywhere", {"alpha", "gamma"}, {&any, &ab}, {"alpha"}},
        {"nothing live", {}, {&ab}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(best_channels(c.live, c.campaigns), c.best);
    }
    // The union of the names in the order they are first met: "beta" is in both campaigns and
    // comes once.
    EXPECT_EQ(named_channels({&ab, &bc}, {}), (std::vector<std::string>{"alpha", "beta", "gamma"}));
    // The second argument holds channels to leave out, here "beta".
    EXPECT_EQ(named_channels({&ab, &bc}, {"beta"}), (std::vector<std::string>{"alpha", "gamma"}));
}

TEST(Campaigns, TheNamedChannelsStatusSaysWhichAreLiveOnTheGame) {
    // Just "alpha" passes: its stream is live and its game matches although it is written "rust".
    // The others each fail on one point: no stream, a null user, another game, a rerun, a login
    // that is no text, or no game. None of them may spoil the reading of the rest.
    const ordered_json reply = ordered_json::parse(R"({"data": {"users": [
        {"id": "1", "login": "alpha", "stream": {"id": "s", "type": "live", "game": {"id": "g", "name": "rust"}}},
        {"id": "2", "login": "beta", "stream": null},
        null,
        {"id": "3", "login": "gamma", "stream": {"id": "s", "type": "live", "game": {"id": "h", "name": "Terraria"}}},
        {"id": "4", "login": "delta", "stream": {"id": "s", "type": "rerun", "game": {"name": "Rust"}}},
        {"id": "5", "login": 7, "stream": {"type": "live", "game": {"name": "Rust"}}},
        {"id": "6", "login": "eta", "stream": {"id": "s", "type": "live", "game": null}}]}})");
    EXPECT_EQ(live_on_game(reply, "Rust"), std::set<std::string>{"alpha"});
    // A null list of users is a failed answer and throws. An empty set would wrongly say that no
    // channel is live.
    EXPECT_THROW(live_on_game(ordered_json::parse(R"({"data": {"users": null}})"), "Rust"), std::exception);
}

TEST(Campaigns, TheOrderOfGames) {
    const std::vector<std::string> games = {"Rust", "Terraria", "Hearthstone"};
    // "Hearthstone" has no entry on purpose, to show where a game without a known end is placed.
    const std::map<std::string, double> ends = {{"Rust", NOW + 3 * HOUR}, {"Terraria", NOW + HOUR}};
    struct Case {
        const char* label;
        std::string setting;
        // An index into games, as is the expected result: 0 is Rust, 1 Terraria, 2 Hearthstone.
        int current;
        std::set<std::string> resting;
        std::size_t chosen;
    };
    // Rotating takes (current + 1) modulo 3, so 2 leads back to 0. By end, Terraria (one hour)
    // comes before Rust (three hours). When every game rests, the list order has nothing to pick
    // and steps on as rotate does, from 0 to 1, so there is a choice even then.
    const Case cases[] = {
        {"rotate: the next one", "rotate", 0, {}, 1},
        {"rotate: round the list", "rotate", 2, {}, 0},
        {"rotate ignores the resting", "rotate", 0, {"Terraria"}, 1},
        {"an unknown value reads as rotate", "random", 1, {}, 2},
        {"list: the first in the user's order", "list", 1, {}, 0},
        {"list: the first that does not rest", "list", 1, {"Rust"}, 1},
        {"ending: the campaign that ends first", "ending", 0, {}, 1},
        {"ending: the next to end when it rests", "ending", 0, {"Terraria"}, 0},
        {"ending: a game without a known end comes last", "ending", 0, {"Terraria", "Rust"}, 2},
        {"all resting: in turn", "list", 0, {"Rust", "Terraria", "Hearthstone"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The setting's text is turned into an order first, which is where an unknown value such
        // as "random" becomes rotate.
        EXPECT_EQ(next_game_index(game_order_of(c.setting), games, c.current, ends, c.resting), c.chosen);
    }
}

TEST(Refusals, AnAnswerIsRefusedOnlyWhenItsDataIsGoneOrAnErrorNamesAFieldOnTheWayToIt) {
    // The fields that lead to the data the caller needs. The same error can refuse one request and
    // be harmless to another, depending on this path.
    const AnswerPath inventory = {"currentUser", "inventory", "dropCampaignsInProgress"};
    const AnswerPath list = {"currentUser", "dropCampaigns"};
    struct Case {
        const char* label;
        AnswerPath path;
        std::string reply;
        // Holds the error's message when the answer cannot be used; partial holds it when the
        // answer can be used in spite of the error. No case here expects both.
        std::optional<std::string> refusal;
        std::optional<std::string> partial;
    };
    // The error's path is held against the wanted one. If it stops on the way there or at its end,
    // as ["currentUser", "inventory"] does, the answer is refused. If it goes deeper, or turns off
    // to a neighbour such as gameEventDrops, the answer is partial. An error without a path
    // refuses even with data there, and so does any error when the data is null or absent.
    const Case cases[] = {
        {"no errors", {"currentUser"}, R"({"data": {"currentUser": null}})", std::nullopt, std::nullopt},
        {"integrity, null user", {"currentUser"},
         R"({"errors": [{"message": "failed integrity check", "path": ["currentUser"]}], "data": {"currentUser": null}})",
         "failed integrity check", std::nullopt},
        {"an error on an image beside the data", inventory,
         R"({"errors": [{"message": "timeout", "path": ["currentUser", "inventory", "dropCampaignsInProgress", 0, "timeBasedDrops", 0, "benefitEdges", 0, "benefit", "imageAssetURL"]}],
             "data": {"currentUser": {"inventory": {}}}})",
         std::nullopt, "timeout"},
        {"an error without a path", {"currentUser"},
         R"({"errors": [{"message": "service error"}], "data": {"currentUser": {"inventory": {}}}})", "service error",
         std::nullopt},
        {"an error naming the root though data is there", {"game", "streams"},
         R"({"errors": [{"message": "x", "path": ["game"]}], "data": {"game": {"streams": null}}})", "x", std::nullopt},
        {"no data", {"game", "streams"}, R"({"errors": [{"message": "down", "path": ["game", "streams"]}]})", "down",
         std::nullopt},
        {"a null data", {"user"}, R"({"errors": [{"message": "down", "path": ["user", "stream"]}], "data": null})", "down",
         std::nullopt},
        {"the streams' root missing", {"game", "streams"},
         R"({"errors": [{"message": "m", "path": ["game", "streams"]}], "data": {}})", "m", std::nullopt},
        {"the streams themselves", {"game", "streams"},
         R"({"errors": [{"message": "m", "path": ["game", "streams"]}], "data": {"game": {"streams": null}}})", "m",
         std::nullopt},
        {"one user of the channels' status", {"users"},
         R"({"errors": [{"message": "m", "path": ["users", 1, "stream"]}], "data": {"users": [null, null]}})",
         std::nullopt, "m"},
        {"a null users", {"users"}, R"({"errors": [{"message": "m", "path": ["users"]}], "data": {"users": null}})", "m",
         std::nullopt},
        // During an outage a whole field comes back null with an error naming it: an inventory that says
        // nothing is not one without campaigns.
        {"a null inventory named by its error", inventory,
         R"({"errors": [{"message": "Failed to fetch from Subgraph", "path": ["currentUser", "inventory"]}],
             "data": {"currentUser": {"id": "1", "inventory": null}}})",
         "Failed to fetch from Subgraph", std::nullopt},
        {"the campaigns in progress named", inventory,
         R"({"errors": [{"message": "m", "path": ["currentUser", "inventory", "dropCampaignsInProgress"]}],
             "data": {"currentUser": {"inventory": {"dropCampaignsInProgress": null}}}})",
         "m", std::nullopt},
        {"the rewards beside the campaigns in progress", inventory,
         R"({"errors": [{"message": "m", "path": ["currentUser", "inventory", "gameEventDrops"]}],
             "data": {"currentUser": {"inventory": {"dropCampaignsInProgress": [], "gameEventDrops": null}}}})",
         std::nullopt, "m"},
        {"one campaign of the list", list,
         R"({"errors": [{"message": "m", "path": ["currentUser", "dropCampaigns", 2, "game"]}],
             "data": {"currentUser": {"dropCampaigns": []}}})",
         std::nullopt, "m"},
        {"the campaigns list named", list,
         R"({"errors": [{"message": "m", "path": ["currentUser", "dropCampaigns"]}],
             "data": {"currentUser": {"login": "v", "dropCampaigns": null}}})",
         "m", std::nullopt},
        {"a path through an index never names a field", inventory,
         R"({"errors": [{"message": "m", "path": ["currentUser", 0]}], "data": {"currentUser": {}}})", std::nullopt,
         "m"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Parsed from text for each case, so a missing "data" member and a null one reach the
        // function as different answers.
        const AnswerErrors errors = errors_of(ordered_json::parse(c.reply), c.path);
        EXPECT_EQ(errors.refusal, c.refusal);
        // Checked beside the refusal, so an error that does not refuse the answer must still be
        // reported and not lost.
        EXPECT_EQ(errors.partial, c.partial);
    }
}

}  // namespace
}  // namespace lumbrake
