// The whole program against a stand-in Twitch as hard as today's: minutes are credited only from the
// channel page's own playback, and the drops inventory is answered only to requests that carry a
// token minted by the page (for its device, its browser and its sign-in).
#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/log_lines.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::testing {
namespace {

using namespace lines;
using Clock = std::chrono::steady_clock;


// The inventory requests as the stand-in judged them, for a failure's message.
std::string inventory_outcomes(const TwitchStandin& standin) {
    std::string all;
    for (const auto& r : standin.requests()) {
        if (r.kind != "inventory" && r.kind != "integrity") continue;
        all += "  " + r.kind + " " + r.outcome + " (integrity " + r.request.header("Client-Integrity").substr(0, 16) +
               ", device " + r.request.header("X-Device-Id").substr(0, 8) + ", agent " +
               r.request.header("User-Agent").substr(0, 40) + ")\n";
    }
    return all;
}

long count_starting(const std::vector<std::string>& texts, const std::string& prefix) {
    return std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(prefix, 0) == 0; });
}

TEST(Earning, GatedAndCountedTwitchShowsCardsCreditsMinutesRenewsTokensAndLeavesAnOfflineChannelSoon) {
    TwitchStandin standin("counting", std::chrono::seconds(900));
    ProgramRun::Options options;
    // Hearthstone first: its channel goes offline 150 s after its page is first loaded.
    options.data_json = R"({"開機啟動": false, "target_games": "Don't Starve Together, Hearthstone"})";
    ProgramRun program(standin, options);
    auto& p = program;
    p.run(
        [&] {
            ASSERT_TRUE(p.wait_in_panel(CHIPS_READY, 30s));
            const auto confirmed = p.sign_in_on_site(standin.site_root(), 20s);
            ASSERT_TRUE(confirmed) << joined(p.log_texts());

            // The cards come through the gate: the program's inventory request carried the page's token.
            const auto updated = p.wait_for_log(DROPS_UPDATED, 60s, *confirmed);
            ASSERT_TRUE(updated) << joined(p.log_texts()) << inventory_outcomes(standin);
            EXPECT_TRUE(p.wait_in_panel("document.querySelectorAll('#drops_list .drop-item').length >= 4", 15s));
            const auto answered = standin.wait_for(
                [](const StandinRequest& r) { return r.kind == "inventory" && r.outcome == "answered"; }, 0s);
            ASSERT_TRUE(answered) << "no inventory request passed the gate";
            EXPECT_FALSE(answered->request.header("Client-Integrity").empty());
            EXPECT_FALSE(answered->request.header("X-Device-Id").empty());
            EXPECT_EQ(answered->request.header("Client-Version"), standin.client_version());
            EXPECT_EQ(answered->authorization(), "OAuth " + standin.token());

            const auto first_load = standin.wait_for_path("/hearth_counted", 60s);
            ASSERT_TRUE(first_load) << joined(p.log_texts());
            const auto offline_at = first_load->at + std::chrono::seconds(150);

            // Playing, the page earns: the stand-in credits minutes, and the cards show them.
            const auto credited_by = Clock::now() + 120s;
            while (standin.minutes_credited() < 2 && Clock::now() < credited_by) std::this_thread::sleep_for(1s);
            EXPECT_GE(standin.minutes_credited(), 2) << "the playing page earned nothing";

            // Offline: the page's player stops, and the channel is left well before the next drop check
            // would have asked.
            const auto left = p.wait_for_log(not_live("hearth_counted"), 200s, *updated);
            ASSERT_TRUE(left) << joined(p.log_texts());
            const double after_offline = std::chrono::duration<double>(Clock::now() - offline_at).count();
            std::cout << "the offline channel was left " << after_offline << " s after it went offline" << std::endl;
            EXPECT_LT(after_offline, 75.0);
            ASSERT_TRUE(p.wait_for_log(switched("klei_counted", DST), 30s, *left)) << joined(p.log_texts());
            const auto next_load = standin.wait_for_path("/klei_counted", 30s);
            ASSERT_TRUE(next_load);

            // Tokens expire after 90 s; the pages mint anew, and the program's checks stay answered.
            const auto renewed_by = Clock::now() + 120s;
            while (standin.tokens_minted() < 3 && Clock::now() < renewed_by) std::this_thread::sleep_for(1s);
            EXPECT_GE(standin.tokens_minted(), 3u);
            const std::size_t checks_before = static_cast<std::size_t>(count_starting(p.log_texts(), DROPS_UPDATED));
            ASSERT_TRUE(p.wait_for_log(DROPS_UPDATED, 90s, p.log_texts().size())) << joined(p.log_texts());
            EXPECT_GT(static_cast<std::size_t>(count_starting(p.log_texts(), DROPS_UPDATED)), checks_before);

            // Never taken for a sign-out: no prompt, no lost sign-in, the window stayed out of sight.
            const auto texts = p.log_texts();
            EXPECT_EQ(count_starting(texts, NOT_SIGNED_IN), 1) << joined(texts);
            EXPECT_EQ(count_starting(texts, SIGN_IN_LOST), 0) << joined(texts);
            EXPECT_FALSE(p.api().get_initial_state()["browser_visible"].get<bool>());
            // The cards show credited minutes.
            EXPECT_TRUE(p.wait_in_panel(
                "Array.from(document.querySelectorAll('#drops_list .drop-item')).some(function (card) {"
                " return /[1-9][0-9]* *\\/ *[0-9]+/.test(card.textContent); })",
                90s))
                << "no card shows minutes watched";
        },
        600s);
}

}  // namespace
}  // namespace lumbrake::testing
