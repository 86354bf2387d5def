// The whole program against a stand-in Twitch that gives campaigns as Twitch does in 2026: the inventory
// lists a campaign only once it has begun, campaigns may count only on the channels they name, and one
// channel's minutes count for every campaign of its game that names it.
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

// The scenario's Don't Starve Together channels: two named by its campaigns, two named by none.
const std::set<std::string> DST_CHANNELS = {"klei_both", "klei_one", "dst_plain_one", "dst_plain_two"};
const std::set<std::string> CHANNELS = {"klei_both", "klei_one", "dst_plain_one", "dst_plain_two", "hearth_fresh",
                                         "stardew_live"};

// The channel pages that the worker loaded, in order.
std::vector<std::string> channels_loaded(const TwitchStandin& standin) {
    std::vector<std::string> loaded;
    for (const auto& r : standin.requests()) {
        if (r.kind == "page" && r.request.path.size() > 1 && CHANNELS.contains(r.request.path.substr(1))) {
            loaded.push_back(r.request.path.substr(1));
        }
    }
    return loaded;
}

// The program's GraphQL requests and the pages it loaded, for a failure's message.
std::string what_happened(const TwitchStandin& standin) {
    std::string all = "  requests:";
    for (const auto& r : standin.gql_requests()) all += " " + r.kind + (r.game.empty() ? "" : "(" + r.game + ")") + " " + r.outcome + ";";
    all += "\n  channels loaded:";
    for (const auto& login : channels_loaded(standin)) all += " " + login;
    return all + "\n";
}

TEST(Campaigns, TheWorkerEarnsACampaignNotBegunAndWatchesOnlyNamedChannelsTheOneNamedTwiceFirst) {
    TwitchStandin standin("campaigns", std::chrono::seconds(900));
    ProgramRun::Options options;
    options.data_json =
        R"({"開機啟動": false, "target_games": "Don't Starve Together, Hearthstone, Stardew Valley"})";
    ProgramRun program(standin, options);
    auto& p = program;
    p.run(
        [&] {
            ASSERT_TRUE(p.sign_in_on_site(standin.site_root(), 20s)) << joined(p.log_texts());

            // Hearthstone's campaign was never begun (Twitch's inventory does not list it), and neither
            // was the second Don't Starve Together campaign: both earn. A minute is 4 s of video; the
            // worker moves on from a game once its drop check finds nothing left to earn there.
            const auto earned_by = Clock::now() + 360s;
            const auto earned = [&] {
                return standin.minutes_of("hs-fresh-pack") > 0 && standin.minutes_of("dst-spotlight-scarf") > 0;
            };
            while (!earned() && Clock::now() < earned_by) {
                p.log_texts();  // kept as they come
                std::this_thread::sleep_for(1s);
            }
            EXPECT_GT(standin.minutes_of("hs-fresh-pack"), 0)
                << "the campaign not begun earned nothing\n" << what_happened(standin) << joined(p.log_texts());
            EXPECT_GT(standin.minutes_of("dst-spotlight-scarf"), 0)
                << "the campaign whose list entry left out its channels earned nothing\n"
                << what_happened(standin) << joined(p.log_texts());

            // Only named channels of Don't Starve Together were loaded, the one both campaigns name first;
            // nothing of Stardew Valley, whose campaign has not started.
            const auto loaded = channels_loaded(standin);
            std::vector<std::string> dst_loaded;
            for (const auto& login : loaded) {
                if (DST_CHANNELS.contains(login)) dst_loaded.push_back(login);
            }
            ASSERT_FALSE(dst_loaded.empty()) << what_happened(standin);
            EXPECT_EQ(dst_loaded.front(), "klei_both") << what_happened(standin);
            for (const auto* unnamed : {"dst_plain_one", "dst_plain_two", "stardew_live"}) {
                EXPECT_EQ(std::count(loaded.begin(), loaded.end(), unnamed), 0) << unnamed << "\n" << what_happened(standin);
            }
            EXPECT_EQ(standin.minutes_of("sdv-festival-hat"), 0);

            // What the worker asked: the list, the details that the list left out, the named channels' status.
            const auto answered = [&](const std::string& kind, const std::string& about) {
                return standin
                    .wait_for(
                        [&](const StandinRequest& r) {
                            return r.kind == kind && r.outcome == "answered" && r.game.find(about) != std::string::npos;
                        },
                        0s)
                    .has_value();
            };
            EXPECT_TRUE(answered("campaigns", "")) << what_happened(standin);
            EXPECT_TRUE(answered("campaign", "dst-spotlight")) << what_happened(standin);
            EXPECT_TRUE(answered("users", "klei_both")) << what_happened(standin);
        },
        480s);
}

}  // namespace
}  // namespace lumbrake::testing
