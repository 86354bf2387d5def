// Claims against the counting stand-in, the whole program in real time: one drop that finishes and is
// claimed at the first click, one whose claim Twitch always refuses, and a campaign not connected to
// the game's account. Only a claim that Twitch confirms is told; the unconnected campaign's card says
// what it needs and offers the link; the inventory is not visited again within ten minutes.
#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/log_lines.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/twitch_standin.h"
#include "tests/support/fake_notifier.h"

namespace lumbrake::testing {
namespace {

using namespace lines;

const std::string CLAIMED_TITLE = "🎟️ 已領取 Twitch 掉寶";
const std::string NOT_CONNECTED_TITLE = "⚠️ 需先連結遊戲帳號";

std::string joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& text : texts) all += "  " + text + "\n";
    return all;
}

long count_of(const std::vector<std::string>& texts, const std::string& line) {
    return std::count(texts.begin(), texts.end(), line);
}

// The worker window's visits to the drops inventory.
std::vector<StandinRequest> inventory_visits(const TwitchStandin& standin) {
    std::vector<StandinRequest> visits;
    for (const auto& request : standin.requests()) {
        if (request.kind == "page" && request.request.path == "/drops/inventory") visits.push_back(request);
    }
    return visits;
}

TEST(Claims, OnlyConfirmedClaimsAreToldAndBlockedDropsSayWhy) {
    TwitchStandin standin("claims");
    ProgramRun program(standin);
    auto& p = program;
    auto notifier = std::make_shared<FakeNotifier>();
    p.component().api.worker.notifier = notifier;
    const std::string link = standin.site_root() + "/connections/klei";
    p.run(
        [&] {
            const auto confirmed = p.sign_in_on_site(standin.site_root(), 30s);
            ASSERT_TRUE(confirmed) << joined(p.log_texts());

            // The campaign that is not connected is told of once; the worker goes to the game whose
            // drops can be earned (its first choice may come before the first answered drop check).
            ASSERT_TRUE(p.wait_for_log(switched("hearth_claims", "Hearthstone"), 90s, *confirmed)) << joined(p.log_texts());
            ASSERT_TRUE(p.wait_for_log("⚠️ [Don't Starve Together] 的掉寶活動「Klei Linked Drops」需先連結遊戲帳號才能領取：" + link,
                                       5s, *confirmed))
                << joined(p.log_texts());

            // The portrait is claimed on the channel page and told once a drop check shows it.
            const auto told = p.wait_for_log("🎟️ 已領取：Hero Portrait", 150s, *confirmed);
            ASSERT_TRUE(told) << joined(p.log_texts());

            // The card of the unconnected campaign says so and offers the link, opened in the browser.
            const std::string hat_card =
                "Array.from(document.querySelectorAll('#drops_list .drop-item')).find(function (card) {"
                " return card.querySelector('.drop-title').textContent === \"[Don't Starve Together] Beefalo Hat\"; })";
            ASSERT_TRUE(p.wait_in_panel(hat_card + ".querySelector('.drop-finish').textContent === '⚠️ 需先連結遊戲帳號'", 15s))
                << p.in_panel("document.getElementById('drops_list').textContent").value_or("(no answer)").dump();
            p.in_panel("(" + hat_card + ").querySelector('button.drop-link').click(); null");
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (p.desktop().opened().empty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(100ms);
            }
            EXPECT_EQ(p.desktop().opened(), std::vector<std::string>{link});

            // The pack that Twitch will not let be claimed: visited on the inventory once it stays
            // finished, then left for ten minutes while the checks go on seeing it unclaimed.
            ASSERT_TRUE(standin.wait_for(
                [](const StandinRequest& r) { return r.kind == "page" && r.request.path == "/drops/inventory"; }, 150s))
                << joined(p.log_texts());
            const auto after_visit = p.log_texts().size();
            // The next check sees it finished and unclaimed again: no visit for it now.
            ASSERT_TRUE(p.wait_for_log(DROPS_UPDATED, 90s, after_visit)) << joined(p.log_texts());

            const auto texts = p.log_texts();
            EXPECT_EQ(inventory_visits(standin).size(), 1u) << joined(texts);
            EXPECT_EQ(count_of(texts, "🎟️ 已領取：Hero Portrait"), 1);
            EXPECT_EQ(count_of(texts, "🎟️ 已領取：Golden Card Pack"), 0);
            EXPECT_EQ(count_of(texts, "🎟️ 已領取：Beefalo Hat"), 0);
            // The pack's button was clicked again and again, each click a line of its own, none told.
            EXPECT_GE(count_of(texts, DROP_CLAIMED), 2);
            std::vector<FakeNotifier::Shown> claims_told;
            std::vector<FakeNotifier::Shown> links_told;
            for (const auto& shown : notifier->shown()) {
                if (shown.title == CLAIMED_TITLE) claims_told.push_back(shown);
                if (shown.title == NOT_CONNECTED_TITLE) links_told.push_back(shown);
            }
            EXPECT_EQ(claims_told, (std::vector<FakeNotifier::Shown>{{CLAIMED_TITLE, "🎟️ 已領取：Hero Portrait"}}));
            EXPECT_EQ(links_told.size(), 1u);

            // Twitch's side: the portrait claimed once, the pack refused every time, the hat (whose
            // button the stand-in's channel page offers) never taken.
            int portrait = 0, pack = 0, taken = 0;
            for (const auto& claim : standin.claims()) {
                if (claim.outcome == "claimed") ++taken;
                if (claim.drop_id == "hs-arena-portrait" && claim.outcome == "claimed") ++portrait;
                if (claim.drop_id == "hs-arena-pack") ++pack;
            }
            EXPECT_EQ(portrait, 1);
            EXPECT_EQ(taken, 1);
            EXPECT_GE(pack, 2);
        },
        420s);
}

}  // namespace
}  // namespace lumbrake::testing
