// The rules that say whether a drop can still be earned and claimed, and when the worker looks again:
// the finish-in-time rule, the inventory's visit back-off, claims as Twitch confirms them, and the
// watch on minutes that Twitch does not credit.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/worker/drops/claim_confirmations.h"
#include "model/worker/drops/counting_watch.h"
#include "model/worker/drops/drop_card.h"
#include "model/worker/campaigns/drop_timing.h"
#include "model/worker/drops/finished_drops.h"

namespace lumbrake {
namespace {

// Builds a card with just what these rules look at. The percentage is whole and capped: 50 of 60
// gives 83, 70 of 60 gives 100, and a requirement of 0 takes the first branch, so nothing is
// divided by zero. The id stays unset and drop_name equals the reward name; tests that need drops
// told apart change one of them.
DropCard card(const std::string& name, int cur, int req = 60) {
    DropCard drop;
    drop.game = "Rust";
    drop.name = name;
    drop.drop_name = name;
    drop.pct = cur >= req ? 100 : cur * 100 / req;
    drop.minutes = cur;
    drop.required = req;
    drop.image = "https://img.example/" + name + ".png";
    return drop;
}
using Cards = std::vector<DropCard>;

TEST(DropTiming, TwitchTimesAreReadAsSecondsSinceTheEpoch) {
    struct Case {
        const char* text;
        // Empty when the text must be refused, which keeps a refusal apart from the epoch itself,
        // whose value is 0.
        std::optional<double> epoch;
    };
    // The offset is subtracted to reach UTC: 18:00 at +08:00 and 05:30 at -04:30 are both 10:00Z,
    // hence the same number. A date alone, a time without a zone, a month 13, text after the Z and
    // a space in place of the T are all refused.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-12-17T10:00:00Z", 1797501600},
        {"2026-12-17T10:00:00.250Z", 1797501600.25},
        {"2026-12-17T18:00:00+08:00", 1797501600},
        {"2026-12-17T05:30:00-04:30", 1797501600},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"", std::nullopt},
        {"2026-12-17", std::nullopt},
        {"2026-12-17T10:00:00", std::nullopt},
        {"2026-13-17T10:00:00Z", std::nullopt},
        {"2026-12-17T10:00:00Zjunk", std::nullopt},
        {"2026-12-17 10:00:00Z", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Exact comparison of doubles holds here because the one fraction used, .25, has an exact
        // binary form.
        EXPECT_EQ(epoch_of_rfc3339(c.text), c.epoch);
    }
}

TEST(DropTiming, ADropCanFinishWhenItsMinutesFitBeforeTheCampaignEnds) {
    const double now = 1'700'000'000;
    struct Case {
        const char* label;
        double cur, req;
        std::optional<double> ends_at;
        bool can_finish;
    };
    // A drop fits when its remaining minutes times 60 do not exceed the seconds left. From 30 of
    // 60, 1800 s are needed: 1800 left is enough, 1740 is not. Only the rest counts, so 50 of 120
    // needs 4200 s and not 7200. A finished drop needs nothing and passes even after the end, and
    // an unknown end never rules a drop out.
    const Case cases[] = {
        {"no known end", 0, 600, std::nullopt, true},
        {"ends long after", 0, 60, now + 7200, true},
        {"exactly in time", 30, 60, now + 1800, true},
        {"one minute short", 30, 60, now + 1740, false},
        {"partly watched fits where the whole would not", 50, 120, now + 4200, true},
        {"already ended", 10, 60, now - 60, false},
        {"finished, campaign ended", 60, 60, now - 60, true},
        {"more than required", 70, 60, now + 10, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(can_finish_in_time(c.cur, c.req, c.ends_at, now), c.can_finish);
    }
}

TEST(FinishedDrops, AnUnclaimedDropIsVisitedAfter10Then20Then40MinutesAtMostTwoHoursApart) {
    // The wait starts at 600 s and doubles with each visit; the fifth would be 9600 and is held at
    // 7200.
    EXPECT_EQ((std::vector<double>{FinishedDrops::revisit_after(1), FinishedDrops::revisit_after(2),
                                   FinishedDrops::revisit_after(3), FinishedDrops::revisit_after(4),
                                   FinishedDrops::revisit_after(5), FinishedDrops::revisit_after(9)}),
              (std::vector<double>{600, 1200, 2400, 4800, 7200, 7200}));

    // Checks every 75 s on the injected monotonic time; the drop stays finished and unclaimed.
    FinishedDrops finished;
    const Cards done = {card("Crate", 60)};
    std::vector<double> visits;
    std::vector<std::pair<double, std::vector<std::string>>> by_hand;
    // Seven visits span 600 + 1200 + 2400 + 4800 + 7200 + 7200 = 23400 s, so 30000 s leaves room
    // for them all.
    for (double at = 0; at <= 30000; at += 75) {
        // Asked before due() in each check, so a visit made in this round is seen here only in the
        // next one. That is why the request by hand is expected 75 s after the third visit.
        if (auto names = finished.to_claim_by_hand(done); !names.empty()) by_hand.emplace_back(at, names);
        if (!finished.due(at, done).empty()) visits.push_back(at);
    }
    // Guards the indexing below: six gaps need seven visits.
    ASSERT_GE(visits.size(), 7u);
    const std::vector<double> expected_gaps = {600, 1200, 2400, 4800, 7200, 7200};
    for (std::size_t i = 0; i + 1 < 7; ++i) {
        SCOPED_TRACE(i);
        // The first check once the wait is over.
        EXPECT_GE(visits[i + 1] - visits[i], expected_gaps[i]);
        // Checks come 75 s apart, so a wait that is over is noticed less than one check late.
        EXPECT_LT(visits[i + 1] - visits[i], expected_gaps[i] + 75);
    }
    // The check after the third visit still lists it: the user is asked, once.
    ASSERT_EQ(by_hand.size(), 1u);
    EXPECT_EQ(by_hand[0].first, visits[2] + 75);
    EXPECT_EQ(by_hand[0].second, std::vector<std::string>{"Crate"});
}

TEST(FinishedDrops, ADropOfACampaignNotConnectedIsNeverVisited) {
    FinishedDrops finished;
    DropCard unconnected = card("Crate", 60);
    unconnected.connected = false;
    const Cards cards = {unconnected};
    // A connected drop gets its first visit at the second check, so running on to 3000 s shows
    // that this one is refused and not merely waiting.
    for (double at = 0; at <= 3000; at += 75) {
        EXPECT_TRUE(finished.due(at, cards).empty());
        EXPECT_TRUE(finished.to_claim_by_hand(cards).empty());
    }
}

TEST(ClaimConfirmations, AClaimIsToldWhenTwitchShowsItClaimedOrGoneAfterAClick) {
    // One check as the worker would make it: the cards still listed, the keys Twitch shows as
    // claimed, and the reward names that must be told as a result.
    struct Check {
        bool click_before;  // a claim button clicked before this check
        Cards cards;
        std::set<std::string> claimed;
        std::vector<std::string> confirmed;
    };
    struct Case {
        const char* label;
        std::vector<Check> checks;
    };
    const Cards done = {card("Crate", 60)};
    // Still ten minutes short, for the case where the drop finishes and is claimed between two
    // checks.
    const Cards below = {card("Crate", 50)};
    const Cards none;
    // With an empty id the key rests on the game and the drop's own name; with an id, drops that
    // share both still get keys of their own.
    const std::string crate = ClaimConfirmations::key_of("", "Rust", "Crate");
    // Drops with ids: one reward name in two campaigns (last week's claimed), or in two tiers.
    const auto with_id = [](const std::string& id, int cur, int req = 60) {
        DropCard drop = card("Crate", cur, req);
        drop.id = id;
        return drop;
    };
    const auto key = [](const std::string& id) { return ClaimConfirmations::key_of(id, "Rust", "Crate"); };
    // Drops without ids, told apart by their own names though they give one reward.
    const auto tier = [](const std::string& drop_name, int cur) {
        DropCard drop = card("Crate", cur);
        drop.drop_name = drop_name;
        return drop;
    };
    const auto tier_key = [](const std::string& drop_name) { return ClaimConfirmations::key_of("", "Rust", drop_name); };
    // Two signs confirm a claim. A key newly in the claimed set is enough in itself, but keys
    // there at the first check are old news and stay silent. A drop that vanishes counts only if
    // it was seen finished and a click came after that; the click may lie more than one check
    // back. Without a click the campaign may simply have ended. Once told, a key is never told
    // again, even if the drop is listed once more.
    const Case cases[] = {
        {"claimed on the first click", {{false, done, {}, {}}, {true, none, {crate}, {"Crate"}}}},
        {"a click Twitch refuses is no claim", {{false, done, {}, {}}, {true, done, {}, {}}, {true, done, {}, {}}}},
        {"gone after a click", {{false, done, {}, {}}, {true, none, {}, {"Crate"}}}},
        {"gone without a click (the campaign ended)", {{false, done, {}, {}}, {false, none, {}, {}}}},
        {"the click before the check that saw it finished", {{true, done, {}, {}}, {false, none, {}, {}}}},
        {"finished and claimed between two checks", {{false, below, {}, {}}, {true, none, {crate}, {"Crate"}}}},
        {"claimed at the first check of all: nothing new", {{false, none, {crate}, {}}}},
        {"told once",
         {{false, done, {}, {}}, {true, none, {crate}, {"Crate"}}, {false, none, {crate}, {}}, {false, done, {}, {}},
          {true, none, {crate}, {}}}},
        {"the click still counts a check later",
         {{false, done, {}, {}}, {true, done, {}, {}}, {false, none, {}, {"Crate"}}}},
        {"last week's campaign claimed, this week's in progress, its real claim later",
         {{false, Cards({with_id("new", 30)}), {key("old")}, {}},
          {false, Cards({with_id("new", 45)}), {key("old")}, {}},
          {false, Cards({with_id("new", 60)}), {key("old")}, {}},
          {true, none, {key("old"), key("new")}, {"Crate"}}}},
        {"two tiers with one reward: each claim told once, the second later",
         {{false, Cards({with_id("t1", 60), with_id("t2", 60, 120)}), {}, {}},
          {true, Cards({with_id("t2", 61, 120)}), {key("t1")}, {"Crate"}},
          {false, Cards({with_id("t2", 120, 120)}), {key("t1")}, {}},
          {true, none, {key("t1"), key("t2")}, {"Crate"}}}},
        {"two drops without ids giving one reward are two drops",
         {{false, Cards({tier("Tier 1", 60), tier("Tier 2", 60)}), {}, {}},
          {true, Cards({tier("Tier 2", 60)}), {tier_key("Tier 1")}, {"Crate"}},
          {true, none, {tier_key("Tier 1"), tier_key("Tier 2")}, {"Crate"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Fresh for each case, then kept through its checks, since every answer depends on what
        // earlier checks saw.
        ClaimConfirmations claims;
        int n = 0;
        for (const auto& check : c.checks) {
            SCOPED_TRACE(++n);
            // The click has to be reported before the check it precedes, or a drop gone in that
            // check would look like one that vanished without a click.
            if (check.click_before) claims.clicked();
            std::vector<std::string> names;
            for (const auto& claim : claims.confirmed(check.cards, check.claimed)) {
                names.push_back(claim.name);
                // The claimed drop is often no longer among the cards of this check, so its
                // picture must have been remembered from an earlier one.
                EXPECT_EQ(claim.image, "https://img.example/" + claim.name + ".png");  // the reward's picture goes with it
            }
            EXPECT_EQ(names, check.confirmed);
        }
    }
}

TEST(FinishedDrops, TwoDropsWithOneRewardNameAreVisitedForApart) {
    // Told apart by their ids, or, without ids, by their own names.
    for (const bool ids : {true, false}) {
        SCOPED_TRACE(ids ? "with ids" : "without ids");
        DropCard tier_one = card("Crate", 60);
        DropCard tier_two = card("Crate", 120, 120);
        if (ids) {
            tier_one.id = "t1";
            tier_two.id = "t2";
        } else {
            tier_one.drop_name = "Tier 1";
            tier_two.drop_name = "Tier 2";
        }
        FinishedDrops finished;
        const Cards two = {tier_one, tier_two};
        // The first sight of a finished drop brings no visit, so the answer is dropped here; the
        // visit falls due at the next check.
        finished.due(0, two);
        // The same reward name must come back twice. Were the drops tracked by reward name, they
        // would share one wait and one entry.
        EXPECT_EQ(finished.due(75, two), (std::vector<std::string>{"Crate", "Crate"}));
    }
}

TEST(CountingWatch, TwoChannelsInARowThatPlayed15MinutesWithoutAMinuteCreditedAreToldOnce) {
    struct Check {
        const char* channel;
        const char* load;
        // Seconds played so far in this load, a running total and not an addition: channel b at 60
        // and then 899 counts as 899, still below the 900 that make 15 minutes.
        double played;
        double minutes;  // of the one drop that can progress; negative: none can
        bool told;
    };
    struct Case {
        const char* label;
        std::vector<Check> checks;
    };
    // Each of two channels in a row needs 900 s without a credited minute. Loads of one channel
    // are summed: 500 + 450 on a, then 500 + 400 on b, reach the mark. A credited minute, here 5
    // going to 6, starts the run over, so a later channel is again the first. With no drop able to
    // progress, the lack of credit means nothing. After the news is told, further checks stay
    // quiet, on a third channel too.
    const Case cases[] = {
        {"two channels, nothing credited",
         {{"a", "1", 60, 5, false}, {"a", "1", 905, 5, false}, {"b", "2", 60, 5, false}, {"b", "2", 899, 5, false},
          {"b", "2", 900, 5, true}, {"b", "2", 960, 5, false}, {"c", "3", 960, 5, false}}},
        {"one channel is not enough", {{"a", "1", 2000, 5, false}, {"a", "1", 4000, 5, false}}},
        {"the plays of a channel's loads add up",
         {{"a", "1", 500, 5, false}, {"a", "2", 450, 5, false}, {"b", "3", 500, 5, false}, {"b", "4", 400, 5, true}}},
        {"the first channel played too little",
         {{"a", "1", 600, 5, false}, {"b", "2", 900, 5, false}, {"b", "2", 1000, 5, false}}},
        {"a minute credited on the second channel",
         {{"a", "1", 900, 5, false}, {"b", "2", 100, 5, false}, {"b", "2", 200, 6, false}, {"b", "2", 1000, 6, false}}},
        {"a minute credited on the first channel",
         {{"a", "1", 100, 5, false}, {"a", "1", 950, 6, false}, {"b", "2", 950, 6, false}, {"b", "2", 990, 6, false}}},
        {"nothing can progress: no news",
         {{"a", "1", 900, -1, false}, {"b", "2", 950, -1, false}, {"b", "2", 990, -1, false}}},
        {"credited again breaks the run",
         {{"a", "1", 950, 5, false}, {"b", "2", 100, 5, false}, {"b", "2", 150, 6, false}, {"c", "3", 950, 6, false},
          {"c", "3", 990, 6, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CountingWatch watch;
        int n = 0;
        for (const auto& check : c.checks) {
            SCOPED_TRACE(++n);
            CountingWatch::Minutes minutes;
            // A negative number leaves the list empty, meaning no drop can progress. Zero would
            // still be a drop, one with no minutes yet.
            if (check.minutes >= 0) minutes.emplace_back("Crate", check.minutes);
            // Each call feeds the watch's memory, so it must be made exactly once per check and in
            // order.
            EXPECT_EQ(watch.observe(check.channel, check.load, check.played, minutes), check.told);
        }
    }
}

}  // namespace
}  // namespace lumbrake
