// The user's hours and pause in the whole program against the stand-in: hours that end send the worker
// to rest (its page's process ended, nothing asked of Twitch) until they start again; a pause from the
// tray stops every request and its item resumes at once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/shell/tray_menu.h"
#include "tests/e2e/log_lines.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::testing {
namespace {

using namespace lines;
using Clock = std::chrono::steady_clock;

const std::string ON_BLANK = "location.href === 'about:blank'";
const std::string HOURS_ENDED = "⏸️ 不在掉寶時段內";
const std::string HOURS_AGAIN = "▶️ 掉寶時段開始";
const std::string PAUSED = "⏸️ 已暫停所有帳號";
const std::string SWITCHED = "🔄 跳轉至頻道: ";
// How long the test watches a resting program for requests.
constexpr auto QUIET_FOR = 20s;

// A window of the local clock that starts two hours from now: now is outside it.
std::string hours_from_now() {
    const std::time_t now = std::time(nullptr) + 2 * 3600;
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d-%02d:%02d", local.tm_hour, local.tm_min, (local.tm_hour + 1) % 24,
                  local.tm_min);
    return text;
}

std::size_t requests_since(const TwitchStandin& standin, Clock::time_point since) {
    const auto requests = standin.gql_requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const StandinRequest& r) { return r.at > since; }));
}

TEST(WholeProgramRules, HoursThatEndRestTheWorkerAndAPauseFromTheTrayStopsAndResumesIt) {
    TwitchStandin standin("two_campaigns");
    ProgramRun program(standin);
    auto& p = program;
    p.run(
        [&] {
            ASSERT_TRUE(p.wait_in_panel(CHIPS_READY, 30s));
            ASSERT_TRUE(p.sign_in_on_site(standin.site_root(), 30s)) << joined(p.log_texts());
            const auto earning = p.wait_for_log(SWITCHED, 60s);
            ASSERT_TRUE(earning) << joined(p.log_texts());

            // The hours end: the worker leaves its channel and ends its page, and asks Twitch nothing.
            std::size_t mark = p.log_texts().size();
            p.api().set_earn_hours(hours_from_now());
            ASSERT_TRUE(p.wait_for_log(HOURS_ENDED, 30s, mark)) << joined(p.log_texts());
            ASSERT_TRUE(p.wait_in_worker(ON_BLANK, 10s)) << "the page is not ended";
            auto resting_from = Clock::now();
            std::this_thread::sleep_for(QUIET_FOR);
            EXPECT_EQ(requests_since(standin, resting_from), 0u) << "a GraphQL request while resting";
            EXPECT_NE(p.api().get_initial_state().at("channel").get<std::string>().find("⏸️ 休息中，"),
                      std::string::npos);

            // Always again: work resumes on a fresh page and a channel.
            mark = p.log_texts().size();
            p.api().set_earn_hours("");
            ASSERT_TRUE(p.wait_for_log(HOURS_AGAIN, 90s, mark)) << joined(p.log_texts());
            ASSERT_TRUE(p.wait_for_log(SWITCHED, 60s, mark)) << joined(p.log_texts());

            // Paused from the tray: every request stops, the page ends, the tray says so.
            mark = p.log_texts().size();
            ASSERT_TRUE(p.tray().choose(PAUSE_ITEM));
            ASSERT_TRUE(p.wait_for_log(PAUSED, 10s, mark)) << joined(p.log_texts());
            ASSERT_TRUE(p.wait_in_worker(ON_BLANK, 10s)) << "the page is not ended";
            resting_from = Clock::now();
            std::this_thread::sleep_for(QUIET_FOR);
            EXPECT_EQ(requests_since(standin, resting_from), 0u) << "a GraphQL request while paused";
            EXPECT_NE(p.tray().title().find(PAUSED_TITLE), std::string::npos) << p.tray().title();
            EXPECT_TRUE(p.api().get_initial_state().at("paused"));

            // Resumed from the tray: at once, back on the channel.
            mark = p.log_texts().size();
            ASSERT_TRUE(p.tray().choose(PAUSE_ITEM));
            ASSERT_TRUE(p.wait_for_log(SWITCHED, 60s, mark)) << joined(p.log_texts());
            EXPECT_EQ(p.tray().title().find(PAUSED_TITLE), std::string::npos) << p.tray().title();
        },
        420s);
}

}  // namespace
}  // namespace lumbrake::testing
