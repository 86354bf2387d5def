// Earning every earnable drop of campaigns as Twitch gives them in 2026: the whole program under GNOME's
// window manager, started signed out, signed in through the stand-in's sign-in page, then left alone
// until every earnable drop of the scenario is done (or the time runs out). No campaign has begun (the
// inventory starts empty); campaigns name the channels they count on, one channel is named by two
// campaigns of its game, and two live drops-tagged channels of that game count for nothing.
//
// Figures: minutes earned (each counted minute once, however many campaigns it advanced) per minute of
// the pages' playing time until the last earnable drop was done, against the limit that each page's
// unfinished minute leaves; and the minutes played on channels for which no campaign counted.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "bench/driver/desktop_program.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

using namespace std::chrono_literals;

namespace {

constexpr double SECONDS_PER_MINUTE = 60;  // as the scenario counts

// The drops that the program can earn in the scenario (its target games are the default ones), with
// their requirements; the campaign of no game and the one that starts later are not among them.
struct Earnable {
    const char* drop;
    int required;
};
const std::vector<Earnable> EARNABLE = {
    {"bench-pair-cap", 10}, {"bench-pair-cloak", 20}, {"bench-spot-scarf", 20}, {"bench-hs-pack", 15}};

bool all_done(const testing::TwitchStandin& standin) {
    for (const auto& drop : EARNABLE) {
        if (standin.minutes_of(drop.drop) < drop.required) return false;
    }
    return true;
}

}  // namespace

void run_campaigns_bench(const BenchSetup& setup, Summary& summary) {
    std::printf("== 11. Campaigns: every earnable drop, channels named by campaigns, at most %lld s ==\n",
                static_cast<long long>(setup.campaigns_time.count()));
    std::fflush(stdout);
    testing::TwitchStandin standin("campaigns_bench", setup.campaigns_time + 600s);
    auto started = start_signed_in_under_window_manager(setup, "earning", standin, "campaigns", summary);
    if (!started) return;
    ChildProcess& program = *started;
    const auto signed_in = std::chrono::steady_clock::now();
    const auto end = signed_in + setup.campaigns_time;
    bool done = false;
    // The figures at the moment the last earnable drop was done (or at the end of the time).
    std::vector<testing::TwitchStandin::Playback> pages;
    int earned = 0;
    double for_nothing = 0;
    while (true) {
        done = all_done(standin);
        pages = standin.playback();
        earned = standin.minutes_credited();
        for_nothing = standin.minutes_for_nothing();
        if (done || std::chrono::steady_clock::now() >= end || !follow_switch(program, 1s)) break;
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - signed_in).count();
    end_program(program);

    const PlayedTime played = played_time(pages, SECONDS_PER_MINUTE);
    for (const auto& drop : EARNABLE) {
        std::printf("  %-18s %3d of %3d minutes\n", drop.drop, standin.minutes_of(drop.drop), drop.required);
    }
    std::printf("  %-18s %3d minutes (no game; not earnable on its own)\n", "bench-reward-badge",
                standin.minutes_of("bench-reward-badge"));
    const double played_minutes = played.minutes;
    const double ratio = played_minutes > 0 ? earned / played_minutes : 0;
    const double limit = played_minutes > 0 ? played.whole_minutes / played_minutes : 0;
    const bool earning_met = done && ratio >= 0.9;
    const bool nothing_met = for_nothing < 1.0 / SECONDS_PER_MINUTE;  // under a second
    char when[96];
    if (done) {
        std::snprintf(when, sizeof when, "every earnable drop done %.0f s after the sign-in", took);
    } else {
        std::snprintf(when, sizeof when, "NOT every earnable drop done within %.0f s", took);
    }
    std::printf("%s; minutes earned %d over %.1f minutes played on %zu pages: %.3f per minute (limit %.3f); goal >= "
                "0.9: %s; minutes played on channels that count for nothing: %.2f (goal 0: %s); tokens minted %zu, "
                "refusals %d\n\n",
                when, earned, played_minutes, pages.size(), ratio, limit, earning_met ? "met" : "MISSED", for_nothing,
                nothing_met ? "met" : "MISSED", standin.tokens_minted(), standin.integrity_refusals());
    std::fflush(stdout);
    char line[320];
    std::snprintf(line, sizeof line,
                  "campaigns: %.3f minutes earned per minute played (%d of %.1f, limit %.3f; goal >= 0.9: %s); %.2f "
                  "minutes on channels that count for nothing (goal 0: %s); %s",
                  ratio, earned, played_minutes, limit, earning_met ? "met" : "missed", for_nothing,
                  nothing_met ? "met" : "missed", when);
    summary.push_back(line);
}

}  // namespace lumbrake::bench
