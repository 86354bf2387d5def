// How the tests' Twitch stand-in counts watched minutes and checks integrity tokens: the rules that
// decide whether a whole-program run against it earns anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/drop_ledger.h"
#include "tests/support/integrity_tokens.h"

namespace lumbrake::testing {
namespace {

using nlohmann::json;

// Two campaigns of one game (both count at once), one of another game, one not connected.
json campaigns() {
    // The ids are looked up by the tests below, and the order matters too, since one test reads
    // campaigns by index. a3 refuses its claim even when finished; g1 needs 0 minutes, so it is
    // finished from the start and its missing connection is what stands in the way of a claim.
    return json::parse(R"([
      {"id": "first", "game": "Alpha", "drops": [{"id": "a1", "required": 3}, {"id": "a2", "required": 5}]},
      {"id": "second", "game": "Alpha", "drops": [{"id": "a3", "required": 4, "claim_fails": true}]},
      {"id": "other", "game": "Beta", "drops": [{"id": "b1", "required": 2}]},
      {"id": "unlinked", "game": "Gamma", "isAccountConnected": false, "accountLinkURL": "https://example.test/link",
       "drops": [{"id": "g1", "required": 0}]}
    ])");
}

// One instant shared by the ledgers, the reports and the campaign dates, so an offset such as
// "starts in 60 minutes" means the same in all of them.
const DropLedger::Time NOW = std::chrono::system_clock::now();

struct Report {
    std::string page;
    std::string game;
    // The running total for this load of the page, not the time since the last report: 9'999 and
    // then 25'000 make 25 seconds, which is 2 minutes at ten seconds each, not 3.
    std::int64_t advanced_ms;
    // Whether the stretch since the load's previous report counts; the total moves on either way.
    bool counts;
};

TEST(StandinDropLedger, CreditsWholeMinutesPerLoadOnlyWhenCountingToEveryCampaignOfTheGameUpToTheRequirement) {
    // Ten seconds a minute. Each case: reports in order, then the minutes of a1, a2, a3, b1, and the
    // minutes earned (each minute once, however many campaigns it advanced).
    struct Case {
        const char* what;
        std::vector<Report> reports;
        std::vector<int> minutes;
        int earned;
    };
    // Traced at ten seconds a minute. The lost remainder: 15 s on p and 15 s on q give 1 + 1, not
    // 3. The uncounted time: 15 s pass without counting, so the report at 20 s adds just 5 s and
    // no minute. The gap: 6 s, then 24 s uncounted, then 4 s make 10 s, one minute. The
    // requirement: 70 s are 7 minutes, of which a1 takes 3, a3 takes 4 and a2 takes 5, so 5 are
    // earned and the last two advance nothing.
    const std::vector<Case> cases = {
        {"whole minutes of one load", {{"p", "Alpha", 9'999, true}, {"p", "Alpha", 25'000, true}}, {2, 2, 2, 0}, 2},
        {"each load's unfinished minute is lost",
         {{"p", "Alpha", 15'000, true}, {"q", "Alpha", 15'000, true}},
         {2, 2, 2, 0},
         2},
        {"time that does not count is not counted later",
         {{"p", "Alpha", 15'000, false}, {"p", "Alpha", 20'000, true}},
         {0, 0, 0, 0},
         0},
        {"the counted time of a load adds up across gaps",
         {{"p", "Alpha", 6'000, true}, {"p", "Alpha", 30'000, false}, {"p", "Alpha", 34'000, true}},
         {1, 1, 1, 0},
         1},
        {"a report that goes back counts nothing",
         {{"p", "Alpha", 20'000, true}, {"p", "Alpha", 5'000, true}},
         {2, 2, 2, 0},
         2},
        {"every campaign of the game at once, each drop up to its requirement",
         {{"p", "Alpha", 70'000, true}},
         {3, 5, 4, 0},
         5},
        {"another game's campaign", {{"p", "Beta", 100'000, true}}, {0, 0, 0, 2}, 2},
        {"a game without a campaign", {{"p", "Delta", 100'000, true}}, {0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DropLedger ledger(campaigns(), 10, NOW);
        int earned = 0;
        // report() returns the minutes earned by that one report, so the sum is the case's total.
        // The page name ties reports to a load, and their order matters because each is measured
        // against the one before.
        for (const auto& r : c.reports) earned += ledger.report(r.page, "chan", r.game, r.advanced_ms, r.counts, NOW);
        const std::vector<int> minutes = {ledger.minutes("a1"), ledger.minutes("a2"), ledger.minutes("a3"),
                                          ledger.minutes("b1")};
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_EQ(earned, c.earned);
    }
}

TEST(StandinDropLedger, AChannelsMinutesCountForEveryCampaignThatAllowsItThenAndTheInventoryListsOnlyCampaignsBegun) {
    const auto at = [](std::chrono::minutes offset) { return twitch_time(NOW + offset); };
    // The raw string is broken off inside a JSON string value, so that the date from at() lands
    // between its quotes. "open" starts with 1 minute and "unlinked" is marked begun, which is why
    // both are in the inventory of every case below, whether or not they advance.
    const json given = json::parse(R"([
      {"id": "named", "game": "Alpha", "channels": ["ch_a", "ch_both"], "drops": [{"id": "named-1", "required": 10}]},
      {"id": "also", "game": "Alpha", "channels": ["ch_both"], "list_details": false,
       "drops": [{"id": "also-1", "required": 10}]},
      {"id": "open", "game": "Beta", "drops": [{"id": "open-1", "required": 10, "minutes": 1}]},
      {"id": "future", "game": "Beta", "startAt": ")" + at(std::chrono::minutes(60)) + R"(",
       "drops": [{"id": "future-1", "required": 10}]},
      {"id": "ended", "game": "Beta", "endAt": ")" + at(std::chrono::minutes(-1)) + R"(",
       "drops": [{"id": "ended-1", "required": 10}]},
      {"id": "reward", "game": null, "channels": ["ch_b"], "drops": [{"id": "reward-1", "required": 10}]},
      {"id": "unlinked", "game": "Gamma", "isAccountConnected": false, "begun": true,
       "drops": [{"id": "unlinked-1", "required": 10}]}
    ])");
    // Each case: 30 s of one load (three minutes) on a channel streaming a game, at a time; then the
    // campaigns that advanced, the minutes that counted for nothing, and the inventory.
    struct Case {
        const char* what;
        std::string login, game;
        std::chrono::minutes later;
        std::vector<std::string> advanced;
        double for_nothing;
        std::vector<std::string> inventory;
    };
    // "future" starts at +60 minutes, so it advances in the case at +61 and not in the one at NOW.
    // "ended" closed a minute before NOW and advances in no case.
    const std::vector<Case> cases = {
        {"a channel two campaigns name counts for both", "ch_both", "Alpha", {}, {"named", "also"}, 0,
         {"named", "also", "open", "unlinked"}},
        {"a channel one campaign names", "ch_a", "Alpha", {}, {"named"}, 0, {"named", "open", "unlinked"}},
        {"a channel of the game that no campaign names counts for nothing", "ch_c", "Alpha", {}, {}, 3,
         {"open", "unlinked"}},
        {"a campaign naming none counts on every channel of its game; one of no game on the channel it names",
         "ch_b", "Beta", {}, {"open", "reward"}, 0, {"open", "reward", "unlinked"}},
        {"a campaign of no game counts on its channel whatever the channel streams", "ch_b", "Delta", {}, {"reward"},
         0, {"open", "reward", "unlinked"}},
        {"not before its start nor after its end", "ch_x", "Beta", {}, {"open"}, 0, {"open", "unlinked"}},
        {"once started", "ch_x", "Beta", std::chrono::minutes(61), {"open", "future"}, 0, {"open", "future", "unlinked"}},
        {"not connected", "ch_x", "Gamma", {}, {}, 3, {"open", "unlinked"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DropLedger ledger(given, 10, NOW);
        // 30 s are three minutes, returned once even when two campaigns take them, and 0 when no
        // campaign does.
        EXPECT_EQ(ledger.report("p", c.login, c.game, 30'000, true, NOW + c.later), c.advanced.empty() ? 0 : 3);
        std::vector<std::string> advanced;
        std::vector<std::string> listed;
        for (const auto& campaign : ledger.campaigns()) {
            // The address difference gives the campaign's index, which is also its index in the
            // given JSON. This needs campaigns() to return the same contiguous storage on both
            // calls, in the given order. The starting minutes are compared rather than zero
            // because "open" begins at 1: without an advance it would otherwise seem to have
            // moved.
            const int before = given[&campaign - ledger.campaigns().data()]["drops"][0].value("minutes", 0);
            if (campaign.drops[0].minutes > before) advanced.push_back(campaign.id);
        }
        for (const auto& campaign : ledger.inventory()) listed.push_back(campaign["id"]);
        // Both sides are sorted, so the cases fix which campaigns appear but not their order. The
        // expected lists are copied first because the case is const.
        std::sort(advanced.begin(), advanced.end());
        std::sort(listed.begin(), listed.end());
        auto expected_advanced = c.advanced;
        auto expected_listed = c.inventory;
        std::sort(expected_advanced.begin(), expected_advanced.end());
        std::sort(expected_listed.begin(), expected_listed.end());
        EXPECT_EQ(advanced, expected_advanced);
        // The three minutes land here when no campaign took them; otherwise it stays 0.
        EXPECT_DOUBLE_EQ(ledger.minutes_for_nothing(), c.for_nothing);
        EXPECT_EQ(listed, expected_listed);
    }

    // The list has every campaign; one that leaves its details out has neither allow nor drops there.
    DropLedger ledger(given, 10, NOW);
    // The indexes below follow the given order: 0 named, 1 also, 2 open, 3 future, 5 reward.
    const json list = ledger.campaigns_list();
    ASSERT_EQ(list.size(), given.size());
    // The user id and display name are derived from the login: "ch_a" becomes "u-ch_a" and "Ch_a".
    EXPECT_EQ(list[0]["allow"], json::parse(R"({"isEnabled": true, "channels": [
              {"id": "u-ch_a", "name": "ch_a", "displayName": "Ch_a"},
              {"id": "u-ch_both", "name": "ch_both", "displayName": "Ch_both"}]})"));
    EXPECT_EQ(list[0]["timeBasedDrops"][0]["requiredMinutesWatched"], 10);
    EXPECT_TRUE(list[1]["allow"].is_null());
    EXPECT_FALSE(list[1].contains("timeBasedDrops"));
    // Leaving out the details affects the list alone; asked for by id, the same campaign has its
    // channels and drops.
    EXPECT_EQ(ledger.campaign_details("also")["allow"]["channels"][0]["name"], "ch_both");
    EXPECT_EQ(ledger.campaign_details("also")["timeBasedDrops"][0]["id"], "also-1");
    // A campaign that names no channels has its allow switched off with null channels, not an
    // empty array.
    EXPECT_EQ(list[2]["allow"], json::parse(R"({"isEnabled": false, "channels": null})"));
    EXPECT_EQ(list[3]["startAt"], at(std::chrono::minutes(60)));
    EXPECT_TRUE(list[5]["game"].is_null());
    EXPECT_EQ(list[2]["game"]["id"], game_id("Beta"));
    // An unknown id gives null instead of throwing.
    EXPECT_TRUE(ledger.campaign_details("nope").is_null());
}

TEST(StandinDropLedger, ClaimsAreTakenOnlyForFinishedConnectedDropsThatDoNotFail) {
    DropLedger ledger(campaigns(), 10, NOW);
    ledger.report("p", "chan", "Alpha", 40'000, true, NOW);  // a1 finished, a2 at 4 of 5, a3 finished
    // a1 and a3; a2 still lacks a minute.
    EXPECT_EQ(ledger.claimable_on("chan", "Alpha").size(), 2u);
    EXPECT_EQ(ledger.claim("a2"), DropLedger::ClaimOutcome::not_finished);
    EXPECT_EQ(ledger.claim("a1"), DropLedger::ClaimOutcome::claimed);
    EXPECT_EQ(ledger.claim("a1"), DropLedger::ClaimOutcome::already_claimed);
    EXPECT_EQ(ledger.claimable_on("chan", "Alpha").size(), 1u);
    // a3 has its 4 minutes, so it is claim_fails that turns the claim down.
    EXPECT_EQ(ledger.claim("a3"), DropLedger::ClaimOutcome::refused);
    EXPECT_EQ(ledger.claim("g1"), DropLedger::ClaimOutcome::not_connected);
    EXPECT_EQ(ledger.claim("nope"), DropLedger::ClaimOutcome::unknown_drop);
    // Refused drops stay on offer.
    ledger.report("p", "chan", "Alpha", 100'000, true, NOW);
    // The load's total is now 10 minutes, so a2 has reached 5 and joins a3; a1 was claimed and
    // does not come back.
    EXPECT_EQ(ledger.claimable_on("chan", "Alpha").size(), 2u);
    EXPECT_TRUE(ledger.claimable_on("chan", "Beta").empty());

    // The inventory lists the campaigns begun: not "other" (nothing watched) nor "unlinked".
    const json inventory = ledger.inventory();
    ASSERT_EQ(inventory.size(), 2u);
    // a1 stays at its requirement of 3 although the load ran for 10 minutes, and once claimed it
    // carries no instance id.
    EXPECT_EQ(inventory[0]["timeBasedDrops"][0]["self"], json::parse(R"({"currentMinutesWatched": 3,
              "isClaimed": true, "dropInstanceID": null})"));
    EXPECT_EQ(inventory[0]["timeBasedDrops"][1]["id"], "a2");
    EXPECT_EQ(inventory[0]["status"], "ACTIVE");
    EXPECT_EQ(inventory[1]["game"]["name"], "Alpha");
    EXPECT_EQ(ledger.campaigns()[3].link_url, "https://example.test/link");
}

// What the viewer holds, as the inventory gives it: a campaign is in progress from its start until its
// last drop is claimed; the rewards awarded stay, one entry per reward.
json held_campaigns(const std::string& week_ago, const std::string& two_days_ago) {
    return json::parse(R"([
      {"id": "two", "game": "Alpha", "drops": [
        {"id": "t1", "required": 1, "benefit": {"id": "hat", "name": "Hat", "image": "alpha-hat.svg"}},
        {"id": "t2", "required": 2, "benefit": {"name": "Scarf", "image": "scarf.svg"}}]},
      {"id": "other", "game": "Beta", "drops": [
        {"id": "o1", "required": 1, "benefit": {"id": "hat", "name": "Hat", "image": "beta-hat.svg"}}]},
      {"id": "before", "game": "Gamma", "startAt": ")" + two_days_ago + R"(", "drops": [
        {"id": "p1", "required": 1, "minutes": 1, "claimed": true, "claimed_at": ")" + week_ago + R"(",
         "benefit": {"name": "Old Badge", "image": "badge.svg"}},
        {"id": "p2", "required": 1, "minutes": 1, "claimed": true}]},
      {"id": "half", "game": "Delta", "drops": [
        {"id": "d1", "required": 1, "minutes": 1, "claimed": true}, {"id": "d2", "required": 5}]}
    ])");
}

std::vector<std::string> in_progress(const DropLedger& ledger) {
    std::vector<std::string> ids;
    for (const auto& campaign : ledger.inventory()) ids.push_back(campaign["id"]);
    return ids;
}

// The gameEventDrops entry of a reward; null when there is none.
json held(const DropLedger& ledger, const std::string& reward) {
    for (const auto& entry : ledger.game_event_drops()) {
        if (entry["id"] == reward) return entry;
    }
    return nullptr;
}

TEST(StandinDropLedger, ACampaignLeavesTheInventoryOnceItsLastDropIsClaimedAndItsRewardsStayInGameEventDrops) {
    const auto at = [](std::chrono::minutes offset) { return twitch_time(NOW + offset); };
    const std::string week_ago = at(std::chrono::minutes(-10080));
    const std::string two_days_ago = at(std::chrono::minutes(-2880));
    DropLedger ledger(held_campaigns(week_ago, two_days_ago), 10, NOW);

    // Claimed before: a campaign wholly claimed is not in progress; one with a drop left is (a claim
    // is a beginning). Their rewards were awarded at claimed_at, by default a minute after the start.
    EXPECT_EQ(in_progress(ledger), (std::vector<std::string>{"half"}));
    EXPECT_EQ(ledger.game_event_drops(), json::parse(R"([
      {"id": "b-p1", "name": "Old Badge", "imageURL": "badge.svg", "lastAwardedAt": ")" + week_ago + R"(", "totalCount": 1},
      {"id": "b-p2", "name": "", "imageURL": "", "lastAwardedAt": ")" + at(std::chrono::minutes(-2879)) + R"(", "totalCount": 1},
      {"id": "b-d1", "name": "", "imageURL": "", "lastAwardedAt": ")" + at(std::chrono::minutes(-1439)) + R"(", "totalCount": 1}
    ])"));

    // The list, the details and the inventory give a drop the same reward id.
    ledger.report("p", "chan", "Alpha", 20'000, true, NOW);
    const json list = ledger.campaigns_list();
    EXPECT_EQ(list[0]["timeBasedDrops"][0]["benefitEdges"][0]["benefit"]["id"], "hat");
    EXPECT_EQ(list[0]["timeBasedDrops"][1]["benefitEdges"][0]["benefit"]["id"], "b-t2");
    EXPECT_EQ(ledger.campaign_details("other")["timeBasedDrops"][0]["benefitEdges"][0]["benefit"]["id"], "hat");
    EXPECT_EQ(ledger.inventory()[0]["timeBasedDrops"][1]["benefitEdges"][0]["benefit"]["id"], "b-t2");

    // Claimed one by one: the campaign stays while a drop is left, with the claimed one marked.
    ASSERT_EQ(ledger.claim("t1", NOW + std::chrono::minutes(1)), DropLedger::ClaimOutcome::claimed);
    EXPECT_EQ(in_progress(ledger), (std::vector<std::string>{"two", "half"}));
    EXPECT_EQ(ledger.inventory()[0]["timeBasedDrops"][0]["self"]["isClaimed"], true);
    EXPECT_EQ(held(ledger, "hat")["lastAwardedAt"], at(std::chrono::minutes(1)));
    ASSERT_EQ(ledger.claim("t2", NOW + std::chrono::minutes(2)), DropLedger::ClaimOutcome::claimed);
    EXPECT_EQ(in_progress(ledger), (std::vector<std::string>{"half"}));
    EXPECT_EQ(held(ledger, "b-t2"), json::parse(R"({"id": "b-t2", "name": "Scarf", "imageURL": "scarf.svg",
              "lastAwardedAt": ")" + at(std::chrono::minutes(2)) + R"(", "totalCount": 1})"));
    // The campaigns list still offers it.
    EXPECT_EQ(ledger.campaigns_list().size(), 4u);
    EXPECT_EQ(ledger.campaign_details("two")["id"], "two");
    // What is refused is not awarded.
    EXPECT_EQ(ledger.claim("d2", NOW), DropLedger::ClaimOutcome::not_finished);
    EXPECT_TRUE(held(ledger, "b-d2").is_null());
}

TEST(StandinDropLedger, ARewardOfTwoCampaignsIsOneEntryWithTheLatestAward) {
    // Each case: the minutes after the start at which t1 (Alpha's hat) and o1 (Beta's hat) are claimed.
    struct Case {
        const char* what;
        int alpha_at, beta_at;
        std::string image;
    };
    const std::vector<Case> cases = {
        {"the later campaign's claim is the later", 1, 5, "beta-hat.svg"},
        {"the earlier campaign's claim is the later", 5, 1, "alpha-hat.svg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DropLedger ledger(held_campaigns(twitch_time(NOW), twitch_time(NOW)), 10, NOW);
        ledger.report("p", "chan", "Alpha", 10'000, true, NOW);
        ledger.report("q", "chan", "Beta", 10'000, true, NOW);
        ASSERT_EQ(ledger.claim("t1", NOW + std::chrono::minutes(c.alpha_at)), DropLedger::ClaimOutcome::claimed);
        ASSERT_EQ(ledger.claim("o1", NOW + std::chrono::minutes(c.beta_at)), DropLedger::ClaimOutcome::claimed);
        const json entries = ledger.game_event_drops();
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const json& e) { return e["id"] == "hat"; }), 1);
        EXPECT_EQ(held(ledger, "hat"), json::parse(R"({"id": "hat", "name": "Hat", "imageURL": ")" + c.image +
                                                   R"(", "lastAwardedAt": ")" + twitch_time(NOW + std::chrono::minutes(5)) +
                                                   R"(", "totalCount": 2})"));
        // Both campaigns are done with; t2 keeps "two" in progress.
        EXPECT_EQ(in_progress(ledger), (std::vector<std::string>{"two", "half"}));
    }
}

TEST(StandinDropLedger, AClaimedDropWhoseAwardIsNoTimeIsAScenarioMistake) {
    const json given = json::parse(R"([{"id": "c", "game": "Alpha",
      "drops": [{"id": "x", "required": 1, "claimed": true, "claimed_at": "last week"}]}])");
    EXPECT_THROW(DropLedger(given, 10, NOW), std::invalid_argument);
}

// Two users' ledgers of the same campaigns, fed as the stand-in feeds them: every ledger hears every
// report of a page load, and counts it only while the load reports with its user's sign-in. Neither
// shares the other's progress, claims or rewards.
TEST(StandinDropLedger, TwoLedgersOfTheSameCampaignsKeepTheirOwnProgressAndClaims) {
    DropLedger first(campaigns(), 10, NOW);
    DropLedger second(campaigns(), 10, NOW);
    struct Step {
        const char* page;
        std::int64_t advanced_ms;
        DropLedger* user;  // the ledger of the user whose sign-in the report carried; none when signed out
    };
    // One load signed in as the first user, then (its sign-in changed) as the second, then signed out
    // and as the first again; then a load of the second user's alone.
    const std::vector<Step> steps = {
        {"p", 25'000, &first}, {"p", 45'000, &second}, {"p", 60'000, nullptr}, {"p", 65'000, &first}, {"q", 20'000, &second},
    };
    int earned_first = 0;
    int earned_second = 0;
    for (const auto& step : steps) {
        earned_first += first.report(step.page, "chan", "Alpha", step.advanced_ms, step.user == &first, NOW);
        earned_second += second.report(step.page, "chan", "Alpha", step.advanced_ms, step.user == &second, NOW);
    }
    // First: 25 s and 5 s of load p, three whole minutes; second: 20 s of p and 20 s of q, four.
    EXPECT_EQ(first.minutes("a1"), 3);
    EXPECT_EQ(first.minutes("a2"), 3);
    EXPECT_EQ(earned_first, 3);
    EXPECT_EQ(second.minutes("a1"), 3);
    EXPECT_EQ(second.minutes("a2"), 4);
    EXPECT_EQ(earned_second, 4);

    // A claim is its own ledger's: the other's drop stays finished and unclaimed, its reward not held.
    EXPECT_EQ(first.claim("a1", NOW), DropLedger::ClaimOutcome::claimed);
    EXPECT_EQ(first.claim("a1", NOW), DropLedger::ClaimOutcome::already_claimed);
    const auto claimable = [](const DropLedger& ledger) {
        std::vector<std::string> ids;
        for (const auto& [campaign, drop] : ledger.claimable_on("chan", "Alpha")) ids.push_back(drop->id);
        return ids;
    };
    EXPECT_EQ(claimable(first), std::vector<std::string>{});
    EXPECT_EQ(claimable(second), (std::vector<std::string>{"a1", "a3"}));  // a3 with its fourth minute
    EXPECT_EQ(held(first, "b-a1")["totalCount"], 1);
    EXPECT_TRUE(held(second, "b-a1").is_null());
    EXPECT_EQ(second.inventory()[0]["timeBasedDrops"][0]["self"]["isClaimed"], false);
    EXPECT_EQ(second.claim("a1", NOW), DropLedger::ClaimOutcome::claimed);
    EXPECT_EQ(held(first, "b-a1")["totalCount"], 1);
}

TEST(StandinIntegrityTokens, ATokenIsGoodOnlyInItsLifetimeForItsDeviceAgentAndSignIn) {
    using Verdict = IntegrityTokens::Verdict;
    IntegrityTokens tokens(std::chrono::seconds(90));
    // A made-up instant, since mint() and check() are given the time: the lifetime is tested
    // without waiting.
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const auto& minted = tokens.mint("dev", "Agent/1", "OAuth abc", start);
    // Copied out of the reference, so the string does not depend on what the next mint does to the
    // stored tokens.
    const std::string token = minted.token;
    // rfind from position 0 can match at the very start alone, so this is a prefix test.
    EXPECT_EQ(token.rfind("v4.public.", 0), 0u);
    // The same request gets a different token, and the first one stays good: the cases below still
    // use it.
    EXPECT_NE(tokens.mint("dev", "Agent/1", "OAuth abc", start).token, token);
    EXPECT_EQ(tokens.minted_count(), 2u);

    struct Case {
        const char* what;
        std::string token, device, agent, authorization;
        std::chrono::seconds after;
        Verdict verdict;
    };
    // Each refusal changes one thing from the accepted request, so its verdict has a single cause.
    // The lifetime excludes its end: 89 s is accepted, 90 s is expired. An empty token is missing,
    // while an empty authorization counts as another sign-in. The right prefix alone does not make
    // a token known.
    const std::vector<Case> cases = {
        {"the same request later", token, "dev", "Agent/1", "OAuth abc", std::chrono::seconds(89), Verdict::accepted},
        {"at its end", token, "dev", "Agent/1", "OAuth abc", std::chrono::seconds(90), Verdict::expired},
        {"no token", "", "dev", "Agent/1", "OAuth abc", std::chrono::seconds(0), Verdict::missing},
        {"a made-up token", "v4.public.x", "dev", "Agent/1", "OAuth abc", std::chrono::seconds(0), Verdict::unknown},
        {"another device", token, "dev2", "Agent/1", "OAuth abc", std::chrono::seconds(0), Verdict::other_device},
        {"another browser", token, "dev", "curl/8", "OAuth abc", std::chrono::seconds(0), Verdict::other_agent},
        {"another sign-in", token, "dev", "Agent/1", "OAuth xyz", std::chrono::seconds(0), Verdict::other_sign_in},
        {"signed out since", token, "dev", "Agent/1", "", std::chrono::seconds(0), Verdict::other_sign_in},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one store and their times go back to 0 after the expired case, so
        // check() must not discard a token it finds expired; the device, agent and sign-in cases
        // would then get unknown.
        EXPECT_EQ(tokens.check(c.token, c.device, c.agent, c.authorization, start + c.after), c.verdict);
    }
}

}  // namespace
}  // namespace lumbrake::testing
