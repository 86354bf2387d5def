// How the tests' Twitch stand-in counts watched minutes and checks integrity tokens: the rules that
// decide whether a whole-program run against it earns anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/drop_ledger.h"
#include "tests/support/integrity_tokens.h"

namespace lumbrake::testing {
namespace {

using nlohmann::json;

// Two campaigns of one game (the second waits for the first), one of another game, one not connected.
json campaigns() {
    return json::parse(R"([
      {"id": "first", "game": "Alpha", "drops": [{"id": "a1", "required": 3}, {"id": "a2", "required": 5}]},
      {"id": "second", "game": "Alpha", "drops": [{"id": "a3", "required": 4, "claim_fails": true}]},
      {"id": "other", "game": "Beta", "drops": [{"id": "b1", "required": 2}]},
      {"id": "unlinked", "game": "Gamma", "isAccountConnected": false, "accountLinkURL": "https://example.test/link",
       "drops": [{"id": "g1", "required": 0}]}
    ])");
}

struct Report {
    std::string page;
    std::string game;
    std::int64_t advanced_ms;
    bool counts;
};

TEST(StandinDropLedger, CreditsWholeMinutesPerLoadOnlyWhenCountingOneCampaignAtATimeUpToTheRequirement) {
    // Ten seconds a minute. Each case: reports in order, then the minutes of a1, a2, a3, b1.
    struct Case {
        const char* what;
        std::vector<Report> reports;
        std::vector<int> minutes;
    };
    const std::vector<Case> cases = {
        {"whole minutes of one load", {{"p", "Alpha", 9'999, true}, {"p", "Alpha", 25'000, true}}, {2, 2, 0, 0}},
        {"each load's unfinished minute is lost",
         {{"p", "Alpha", 15'000, true}, {"q", "Alpha", 15'000, true}},
         {2, 2, 0, 0}},
        {"time that does not count is not counted later",
         {{"p", "Alpha", 15'000, false}, {"p", "Alpha", 20'000, true}},
         {0, 0, 0, 0}},
        {"the counted time of a load adds up across gaps",
         {{"p", "Alpha", 6'000, true}, {"p", "Alpha", 30'000, false}, {"p", "Alpha", 34'000, true}},
         {1, 1, 0, 0}},
        {"a report that goes back counts nothing", {{"p", "Alpha", 20'000, true}, {"p", "Alpha", 5'000, true}}, {2, 2, 0, 0}},
        {"drops stop at their requirement, then the next campaign of the game",
         {{"p", "Alpha", 70'000, true}},
         {3, 5, 2, 0}},
        {"another game's campaign", {{"p", "Beta", 100'000, true}}, {0, 0, 0, 2}},
        {"a game without a campaign", {{"p", "Delta", 100'000, true}}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DropLedger ledger(campaigns(), 10);
        int credited = 0;
        for (const auto& r : c.reports) credited += ledger.report(r.page, r.game, r.advanced_ms, r.counts);
        const std::vector<int> minutes = {ledger.minutes("a1"), ledger.minutes("a2"), ledger.minutes("a3"),
                                          ledger.minutes("b1")};
        EXPECT_EQ(minutes, c.minutes);
        EXPECT_EQ(credited, std::max(c.minutes[1], c.minutes[0]) + c.minutes[2] + c.minutes[3]);
    }
}

TEST(StandinDropLedger, ClaimsAreTakenOnlyForFinishedConnectedDropsThatDoNotFail) {
    DropLedger ledger(campaigns(), 10);
    ledger.report("p", "Alpha", 40'000, true);  // a1 finished, a2 at 4 of 5
    EXPECT_EQ(ledger.claimable("Alpha").size(), 1u);
    EXPECT_EQ(ledger.claim("a2"), DropLedger::ClaimOutcome::not_finished);
    EXPECT_EQ(ledger.claim("a1"), DropLedger::ClaimOutcome::claimed);
    EXPECT_EQ(ledger.claim("a1"), DropLedger::ClaimOutcome::already_claimed);
    EXPECT_TRUE(ledger.claimable("Alpha").empty());
    ledger.report("p", "Alpha", 100'000, true);
    EXPECT_EQ(ledger.minutes("a3"), 4);
    EXPECT_EQ(ledger.claim("a3"), DropLedger::ClaimOutcome::refused);
    EXPECT_EQ(ledger.claim("g1"), DropLedger::ClaimOutcome::not_connected);
    EXPECT_EQ(ledger.claim("nope"), DropLedger::ClaimOutcome::unknown_drop);
    // Refused drops stay on offer.
    EXPECT_EQ(ledger.claimable("Alpha").size(), 2u);

    const json inventory = ledger.inventory();
    ASSERT_EQ(inventory.size(), 4u);
    EXPECT_EQ(inventory[0]["timeBasedDrops"][0]["self"], json::parse(R"({"currentMinutesWatched": 3,
              "isClaimed": true, "dropInstanceID": null})"));
    EXPECT_EQ(inventory[3]["self"]["isAccountConnected"], false);
    EXPECT_EQ(inventory[3]["accountLinkURL"], "https://example.test/link");
    EXPECT_EQ(inventory[0]["status"], "ACTIVE");
    EXPECT_EQ(inventory[2]["game"]["name"], "Beta");
}

TEST(StandinIntegrityTokens, ATokenIsGoodOnlyInItsLifetimeForItsDeviceAgentAndSignIn) {
    using Verdict = IntegrityTokens::Verdict;
    IntegrityTokens tokens(std::chrono::seconds(90));
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    const auto& minted = tokens.mint("dev", "Agent/1", "OAuth abc", start);
    const std::string token = minted.token;
    EXPECT_EQ(token.rfind("v4.public.", 0), 0u);
    EXPECT_NE(tokens.mint("dev", "Agent/1", "OAuth abc", start).token, token);
    EXPECT_EQ(tokens.minted_count(), 2u);

    struct Case {
        const char* what;
        std::string token, device, agent, authorization;
        std::chrono::seconds after;
        Verdict verdict;
    };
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
        EXPECT_EQ(tokens.check(c.token, c.device, c.agent, c.authorization, start + c.after), c.verdict);
    }
}

}  // namespace
}  // namespace lumbrake::testing
