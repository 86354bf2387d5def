// The main loop on virtual time against Twitch's everyday ways of stalling a worker: answers whose
// errors null the inventory, a channel that Twitch calls live whose player never starts, a page whose
// engine process stops answering, target games added while the list is far off, drops that wait for
// their claim.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/worker/news_wake.h"
#include "platform/linux/system_clock.h"
#include "platform/text.h"
#include "tests/unit/worker_world.h"

namespace lumbrake {
namespace {

using namespace testing;  // the world the worker runs in, and its texts

const std::string PARTIAL_INVENTORY =
    R"({"errors":[{"message":"Failed to fetch from Subgraph","path":["currentUser","inventory"]}],)"
    R"("data":{"currentUser":{"id":"1","inventory":null}}})";
const std::string EMPTY_LIST = R"({"data":{"currentUser":{"id":"1","login":"viewer","dropCampaigns":[]}}})";

std::size_t count_starting(const std::vector<std::string>& texts, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(
        texts.begin(), texts.end(), [&](const std::string& text) { return text.rfind(prefix, 0) == 0; }));
}

// An answer that nulls the inventory with an error naming it says nothing: the cards stay, the stall
// watch goes on from where it was, and no drop counts as claimed for being absent.
TEST(EarningStalls, AnAnswerWhoseErrorNamesTheInventoryChangesNothing) {
    struct Case {
        const char* label;
        double minutes;  // of the one drop, which never rises
        bool clicked;    // the channel page's claim button is clicked at every pass
    };
    const Case cases[] = {{"minutes that stand still", 30, false}, {"a finished drop clicked", 120, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World w;
        if (c.clicked) w.rig.set_claim_result(json{{"drop", true}, {"points", false}});
        w.inventory = [&c](double at) { return at > 100 && at < 500 ? PARTIAL_INVENTORY : inventory_with(c.minutes); };
        std::vector<std::size_t> cards_meanwhile;
        w.after_sleep = [&](double) {
            if (w.elapsed() > 150 && w.elapsed() < 500) cards_meanwhile.push_back(w.rig.api->get_drops().size());
        };
        w.run([&w] { return w.elapsed() > 800; }, 100000);

        EXPECT_TRUE(std::all_of(cards_meanwhile.begin(), cards_meanwhile.end(), [](std::size_t n) { return n == 1; }));
        EXPECT_EQ(w.times_of_line("⚠️ Twitch 拒絕了請求：Failed to fetch from Subgraph").size(), 1u);
        EXPECT_TRUE(w.times_of_line(SIGN_IN_LOST).empty());
        EXPECT_EQ(count_starting(w.log_texts(), "🎟️ 已領取"), 0u);
        // The checks meanwhile back off as after any refusal.
        const auto checks = w.sent("inventory");
        EXPECT_LE(std::count_if(checks.begin(), checks.end(), [](double at) { return at > 100 && at < 500; }), 4);
        if (!c.clicked) {
            // Watched from the check at 70: ten minutes without a rise, whatever came between.
            const auto reloads = w.times_of_line(stalled("alpha"));
            EXPECT_EQ(reloads.size(), 1u);
            if (reloads.empty()) continue;
            EXPECT_GE(reloads[0], 670);
            EXPECT_LT(reloads[0], 760);
        }
    }
}

// A channel that Twitch calls live but whose page never plays comes back only after a growing pause,
// also when it is the only one live; meanwhile the worker rests, and says so and until when.
TEST(EarningStalls, AChannelThatNeverPlaysIsSetAsideForLongerEachTime) {
    World w;
    w.streams = [](double) { return streams_of({"alpha"}); };
    play_pages(w, [](const std::string&, int) { return 0.0; });
    std::optional<std::string> resting_shown;
    w.after_sleep = [&](double) {
        const auto state = w.rig.api->get_initial_state();
        if (state["channel"] == "💤 休息中") resting_shown = state["channel_note"].get<std::string>();
    };
    w.run([&w] { return w.elapsed() > 1500; }, 100000);

    // Each time in a row: loaded, loaded again, set aside; 2, then 5, then 10 minutes.
    const auto set_aside = w.times_of_line("💤 頻道 alpha 的實況無法播放，暫時擱置，");
    const auto switches = w.times_of_line("🔄 跳轉至頻道: alpha");
    ASSERT_GE(set_aside.size(), 3u);
    ASSERT_GE(switches.size(), 3u);
    EXPECT_GE(switches[1] - set_aside[0], 120);
    EXPECT_GE(switches[2] - set_aside[1], 300);
    EXPECT_LE(w.loads_of("/alpha"), 2 * static_cast<long>(switches.size()));
    EXPECT_LE(w.loads_of("/alpha"), 8) << "not loaded every 24 s for as long as it is live";
    // The lines name the time it is tried again; the search meanwhile says it found only that channel,
    // once a pause, never that nobody streams the game.
    const auto texts = w.log_texts();
    const double first_until = w.start + set_aside[0] + 120;
    const std::string at = platform::local_time_text(static_cast<std::time_t>(first_until), "%H:%M");
    EXPECT_EQ(w.texts_starting("💤 頻道 alpha").at(0), "💤 頻道 alpha 的實況無法播放，暫時擱置，" + at + " 再試。");
    EXPECT_EQ(count_starting(texts, "💤 [Hearthstone] 目前只有暫時擱置的頻道 alpha 在直播"), set_aside.size());
    EXPECT_EQ(count_starting(texts, "⚠️ 找不到 Hearthstone 任何實況"), 0u);
    ASSERT_TRUE(resting_shown);
    EXPECT_NE(resting_shown->find("頻道 alpha 無法播放"), std::string::npos);
}

// A page whose engine process stopped answering is loaded again in a new one, and the status tab says
// so; when it stops answering again before it played, its channel is set aside.
TEST(EarningStalls, APageThatHangsIsReplacedOnceThenItsChannelSetAside) {
    World w;
    std::vector<double> hangs;
    w.after_sleep = [&](double) {
        const std::size_t hung = hangs.size();
        if ((hung == 0 && w.elapsed() > 100) || (hung == 1 && w.elapsed() > 200)) {
            hangs.push_back(w.elapsed());
            const std::size_t before = w.rig.timers().size();
            w.rig.worker().page_process_ended(platform::PageEnd::hung);
            const auto timers = w.rig.timers();
            ASSERT_EQ(timers.size(), before + 1);
            timers.back().task();  // the reload, after the crash back-off
        }
    };
    w.run([&w] { return w.elapsed() > 300; }, 100000);

    ASSERT_EQ(hangs.size(), 2u);
    const auto texts = w.log_texts();
    EXPECT_EQ(count_starting(texts, "⚠️ 背景瀏覽器的網頁 30 秒沒有回應，已結束其網頁程序，在新程序重新載入頻道: alpha"), 1u);
    EXPECT_EQ(count_starting(texts, "⚠️ 頻道 alpha 的網頁再次沒有回應，不再重新載入。"), 1u);
    EXPECT_EQ(count_starting(texts, "💤 頻道 alpha 的實況無法播放，暫時擱置，"), 1u);
    EXPECT_EQ(w.loads_of("/alpha"), 2) << "the switch and the one reload";
    EXPECT_EQ(w.rig.worker().current_channel(), "beta");
    EXPECT_EQ(w.rig.api->get_initial_state()["channel"], "beta");
    EXPECT_EQ(w.rig.api->get_initial_state()["channel_note"], "") << "a new channel, a plain status";

    // The line on the status tab after the first hang.
    World once;
    once.after_sleep = [&](double) {
        if (once.elapsed() > 100 && once.rig.timers().size() < 10 && hangs.size() == 2) {
            hangs.push_back(once.elapsed());
            once.rig.worker().page_process_ended(platform::PageEnd::hung);
            once.rig.timers().back().task();
        }
    };
    once.run([&once] { return once.elapsed() > 150; }, 100000);
    const auto state = once.rig.api->get_initial_state();
    EXPECT_EQ(state["channel"], "alpha");
    EXPECT_NE(state["channel_note"].get<std::string>().find("網頁沒有回應，已換新的網頁程序重新載入"), std::string::npos);
}

// A target game added gets the campaigns list asked at the next pass, not at the list's next turn a
// quarter of an hour later; a game taken away asks nothing.
TEST(EarningStalls, ATargetGameAddedAsksTheCampaignsListAtOnce) {
    World w;
    w.campaigns = [](double) { return EMPTY_LIST; };
    std::optional<double> added_at;
    std::optional<double> removed_at;
    w.after_sleep = [&](double) {
        if (!added_at && w.elapsed() >= 400) {
            added_at = w.elapsed();
            w.rig.api->save_games("Hearthstone, Don't Starve Together, Rust");
        }
        if (!removed_at && w.elapsed() >= 600) {
            removed_at = w.elapsed();
            w.rig.api->save_games("Hearthstone, Rust");
        }
    };
    w.run([&w] { return w.elapsed() > 1000; }, 100000);

    ASSERT_TRUE(added_at);
    const auto lists = w.sent("campaigns");
    ASSERT_EQ(lists.size(), 2u) << "at the start and once for the game added";
    EXPECT_EQ(lists[0], 5);
    EXPECT_GE(lists[1], *added_at);
    EXPECT_LT(lists[1], *added_at + 1);
}

// The pauses of the main loop end when news comes, in real time: the wake of a pause going on ends it,
// and a wake before a pause is seen by the worker's look at its news before it.
TEST(EarningStalls, NewsEndsAPauseGoingOn) {
    platform::SystemClock clock;
    NewsWake news;
    const auto started = std::chrono::steady_clock::now();
    std::thread waker([&news] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        news.wake();
    });
    clock.wait(60, news.token());
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    // A later pause waits on a token of its own.
    EXPECT_FALSE(news.token().stop_requested());
}

// When the watched game's drops are all finished and wait for their claim while another target game
// has something to earn, the worker moves on and says why.
TEST(EarningStalls, AGameWhoseDropsWaitForTheirClaimIsLeftWithALineThatSaysSo) {
    World w;
    const auto inventory = [](double minutes, bool other_game) {
        json campaigns = json::array({{{"id", "hs"},
                                       {"status", "ACTIVE"},
                                       {"game", {{"name", HEARTHSTONE}}},
                                       {"timeBasedDrops",
                                        json::array({{{"id", "hs-1"},
                                                      {"requiredMinutesWatched", 120},
                                                      {"name", "Card Pack"},
                                                      {"self", {{"currentMinutesWatched", minutes}, {"isClaimed", false}}}}})}}});
        if (other_game) {
            campaigns.push_back({{"id", "dst"},
                                 {"status", "ACTIVE"},
                                 {"game", {{"name", "Don't Starve Together"}}},
                                 {"timeBasedDrops",
                                  json::array({{{"id", "dst-1"},
                                                {"requiredMinutesWatched", 60},
                                                {"name", "Hat"},
                                                {"self", {{"currentMinutesWatched", 10}, {"isClaimed", false}}}}})}});
        }
        return json{{"data", {{"currentUser", {{"inventory", {{"dropCampaignsInProgress", campaigns}}}}}}}}.dump();
    };
    w.inventory = [&](double at) { return at < 100 ? inventory(100, false) : inventory(120, true); };
    w.run([&w] { return w.elapsed() > 200; }, 100000);

    const auto texts = w.log_texts();
    EXPECT_EQ(count_starting(texts, "💡 [Hearthstone] 的掉寶都已完成，等待領取，切換到其他遊戲..."), 1u);
    EXPECT_EQ(count_starting(texts, "💡 [Hearthstone] 的掉寶目前都無法取得"), 0u);
}

}  // namespace
}  // namespace lumbrake
