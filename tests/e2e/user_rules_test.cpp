// The whole program with the user's own rules against the stand-in: channels never watched stay
// unwatched even when a campaign names only them.
#include <algorithm>
#include <chrono>
#include <set>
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

// The channel pages of the scenario that were loaded, in order.
std::vector<std::string> channel_pages_loaded(const TwitchStandin& standin, const std::set<std::string>& channels) {
    std::vector<std::string> loaded;
    for (const auto& r : standin.requests()) {
        if (r.kind == "page" && r.request.path.size() > 1 && channels.contains(r.request.path.substr(1))) {
            loaded.push_back(r.request.path.substr(1));
        }
    }
    return loaded;
}

// The scenario's Don't Starve Together campaigns count only on klei_both and klei_one; two more live
// channels of the game count for nothing.
TEST(UserRules, ASkippedChannelIsNeverLoadedThoughTheCampaignsNameOnlyIt) {
    TwitchStandin standin("campaigns", std::chrono::seconds(900));
    ProgramRun::Options options;
    options.data_json = R"({"開機啟動": false, "target_games": "Don't Starve Together", "skip_channels": "KLEI_BOTH, klei_one"})";
    ProgramRun program(standin, options);
    auto& p = program;
    const int hat_before = standin.minutes_of("dst-named-hat");  // begun before
    p.run(
        [&] {
            const auto signed_in = p.sign_in_on_site(standin.site_root(), 20s);
            ASSERT_TRUE(signed_in) << joined(p.log_texts());
            const std::string passed_over = "⚠️ [Don't Starve Together] 的掉寶只限略過的頻道，略過此遊戲。";
            ASSERT_TRUE(p.wait_for_log(passed_over, 90s, *signed_in)) << joined(p.log_texts());
            // A drop check and a choice more, as the worker goes on.
            const auto mark = p.log_texts().size();
            p.wait_for_log(DROPS_UPDATED, 75s, mark);
            const std::set<std::string> dst = {"klei_both", "klei_one", "dst_plain_one", "dst_plain_two"};
            const auto loaded = channel_pages_loaded(standin, dst);
            EXPECT_TRUE(loaded.empty()) << loaded.front();
            EXPECT_EQ(standin.minutes_of("dst-named-hat"), hat_before);
            const auto texts = p.log_texts();
            EXPECT_EQ(std::count(texts.begin(), texts.end(), passed_over), 1) << joined(texts);
        },
        240s);
}

}  // namespace
}  // namespace lumbrake::testing
