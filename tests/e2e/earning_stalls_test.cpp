// The whole program against a stand-in Twitch that stalls a worker as the real one does: a channel page
// whose web process hangs, a campaign finished last week that the campaigns list still offers, and an
// outage that takes the inventory down.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/log_lines.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::testing {
namespace {

using namespace lines;
using Clock = std::chrono::steady_clock;

const std::string HUNG_RELOADED = "⚠️ 背景瀏覽器的網頁 30 秒沒有回應，已結束其網頁程序，在新程序重新載入頻道: ";

long count_containing(const std::vector<std::string>& texts, const std::string& part) {
    return std::count_if(texts.begin(), texts.end(),
                         [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

long page_loads(const TwitchStandin& standin, const std::string& login) {
    const auto requests = standin.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [&](const StandinRequest& r) { return r.kind == "page" && r.request.path == "/" + login; });
}

// Waits until `done` holds, keeping the log as it comes; false after `limit`.
bool wait_until(ProgramRun& p, const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        p.log_texts();
        std::this_thread::sleep_for(1s);
    }
    return true;
}

TEST(EarningNeverStalls, APageWhoseProcessHangsIsReplacedAndEarningGoesOn) {
    TwitchStandin standin("hung_page", std::chrono::seconds(600));
    ProgramRun::Options options;
    options.data_json = R"({"開機啟動": false, "target_games": "Hearthstone"})";
    ProgramRun program(standin, options);
    auto& p = program;
    p.run(
        [&] {
            const auto confirmed = p.sign_in_on_site(standin.site_root(), 20s);
            ASSERT_TRUE(confirmed) << joined(p.log_texts());
            const auto switched_at = p.wait_for_log(switched("hs_hangs", HEARTHSTONE), 60s, *confirmed);
            ASSERT_TRUE(switched_at) << joined(p.log_texts());

            // The page stops answering 20 s after its load; 30 s later its process is ended and the
            // channel loaded again in a new one.
            const auto replaced = p.wait_for_log(HUNG_RELOADED + "hs_hangs", 120s, *switched_at);
            ASSERT_TRUE(replaced) << joined(p.log_texts());
            EXPECT_TRUE(p.wait_in_panel("(function () { var note = document.querySelector('.channel-note');"
                                        " return !!note && note.textContent.indexOf('網頁沒有回應') >= 0; })()",
                                        20s));
            const int before = standin.minutes_of("hs-hang-pack");

            // The new page plays, and Twitch counts its minutes.
            EXPECT_TRUE(wait_until(p, [&] { return standin.minutes_of("hs-hang-pack") >= before + 3; }, 120s))
                << "minutes before " << before << ", now " << standin.minutes_of("hs-hang-pack") << "\n"
                << joined(p.log_texts());
            EXPECT_GE(page_loads(standin, "hs_hangs"), 2);
            // Requests made through the hung page failed at once, never after a minute's wait.
            EXPECT_EQ(count_containing(p.log_texts(), "no answer within"), 0) << joined(p.log_texts());
        },
        420s);
}

TEST(EarningNeverStalls, AFinishedCampaignsGameIsLeftAloneAndTheCardsStayThroughAnOutage) {
    TwitchStandin standin("finished_campaign", std::chrono::seconds(600));
    ProgramRun::Options options;
    // Rust second: the first choice of two games is the second one.
    options.data_json = R"({"開機啟動": false, "target_games": "Terraria, Rust"})";
    ProgramRun program(standin, options);
    auto& p = program;
    p.run(
        [&] {
            const auto confirmed = p.sign_in_on_site(standin.site_root(), 20s);
            ASSERT_TRUE(confirmed) << joined(p.log_texts());
            ASSERT_TRUE(p.wait_for_log(switched("terraria_live", "Terraria"), 60s, *confirmed)) << joined(p.log_texts());
            ASSERT_TRUE(wait_until(p, [&] { return standin.minutes_of("terraria-now-wings") > 0; }, 90s))
                << joined(p.log_texts());
            ASSERT_TRUE(p.wait_in_panel("document.querySelectorAll('#drops_list .drop-item').length === 1", 90s))
                << joined(p.log_texts());

            // Rust's campaign is finished: not earnable, its drop claimed on the campaigns tab.
            const auto campaigns = p.api().get_campaigns();
            const auto rust = std::find_if(campaigns.begin(), campaigns.end(),
                                           [](const auto& card) { return card.value("id", "") == "rust-done"; });
            ASSERT_NE(rust, campaigns.end()) << campaigns.dump();
            EXPECT_EQ((*rust)["earnable"], false) << rust->dump();
            EXPECT_EQ((*rust)["drops"][0]["claimed"], true) << rust->dump();

            // An outage takes the inventory down: the cards stay, nothing is told as claimed.
            const auto outage_from = p.log_texts().size();
            standin.set_outage(Outage::inventory, true);
            const auto down = standin.wait_for(
                [](const StandinRequest& r) { return r.kind == "inventory" && r.outcome == "outage"; }, 120s);
            ASSERT_TRUE(down) << joined(p.log_texts());
            std::this_thread::sleep_for(3s);
            EXPECT_TRUE(p.find_log(REFUSED + "Failed to fetch from Subgraph", outage_from)) << joined(p.log_texts());
            EXPECT_EQ(p.in_panel("document.querySelectorAll('#drops_list .drop-item').length"), 1);
            EXPECT_EQ(p.api().get_drops().size(), 1u);

            // Back up: the checks come again, and the minutes go on rising.
            const int before = standin.minutes_of("terraria-now-wings");
            standin.set_outage(Outage::inventory, false);
            EXPECT_TRUE(p.wait_for_log(DROPS_UPDATED, 180s, p.log_texts().size())) << joined(p.log_texts());
            EXPECT_GT(standin.minutes_of("terraria-now-wings"), before);
            EXPECT_EQ(count_containing(p.log_texts(), "🎟️ 已領取"), 0) << joined(p.log_texts());

            // No channel of the finished campaign's game was ever loaded, and it was never searched.
            EXPECT_EQ(page_loads(standin, "rust_live"), 0);
            EXPECT_EQ(count_containing(p.log_texts(), searching("Rust")), 0) << joined(p.log_texts());
        },
        480s);
}

}  // namespace
}  // namespace lumbrake::testing
