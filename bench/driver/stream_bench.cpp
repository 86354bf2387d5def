// The worker's stream on a real desktop: the whole program under GNOME's window manager (mutter on a
// virtual X server, tests/desktop-session), started signed out, signed in through the stand-in's
// sign-in page, then moved from game to game once a minute by the panel's game choice. Every channel
// page plays the stand-in's live HLS stream and reports how much of the time its video advanced, from
// its first frame to its end; the figure is the share over all pages.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/child_channel.h"
#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "bench/driver/desktop_program.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

using namespace std::chrono_literals;

void run_stream_bench(const BenchSetup& setup, Summary& summary) {
    std::printf("== 6. The worker's stream under a window manager: signed in, then a switch a minute for %lld s ==\n",
                static_cast<long long>(setup.stream_time.count()));
    std::fflush(stdout);
    testing::TwitchStandin standin("two_campaigns", setup.stream_time + 600s);
    auto started = start_signed_in_under_window_manager(setup, "stream", standin, "stream under a window manager", summary);
    if (!started) return;
    ChildProcess& program = *started;
    int switches = 0;
    const auto end = std::chrono::steady_clock::now() + setup.stream_time;
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        const auto message = program.wait_for("switched", left);
        if (!message) continue;
        if (message->contains("error")) {
            std::printf("the program failed: %s\n", message->dump().c_str());
            break;
        }
        ++switches;
        std::printf("switch %d to %s\n", switches, message->value("switched", std::string()).c_str());
        std::fflush(stdout);
    }
    end_program(program);

    double advanced = 0, playing = 0, longest_stall = 0;
    int pauses = 0;
    const auto pages = standin.playback();
    for (const auto& page : pages) {
        std::printf("  %-16s advanced %7.1f s of %7.1f s (%.2f %%), %d pauses, longest stall %.1f s\n", page.login.c_str(),
                    page.advanced_seconds, page.playing_seconds,
                    page.playing_seconds > 0 ? 100 * page.advanced_seconds / page.playing_seconds : 0.0, page.pauses,
                    page.longest_stall_seconds);
        advanced += page.advanced_seconds;
        playing += page.playing_seconds;
        pauses += page.pauses;
        longest_stall = std::max(longest_stall, page.longest_stall_seconds);
    }
    const double share = playing > 0 ? 100 * advanced / playing : 0;
    const bool met = share >= 99.5;
    std::printf("video advanced %.1f s of %.1f s playing (%.2f %%) over %zu pages and %d switches; %d pauses; longest "
                "stall %.1f s; goal >= 99.5 %%: %s\n\n",
                advanced, playing, share, pages.size(), switches, pauses, longest_stall, met ? "met" : "MISSED");
    std::fflush(stdout);
    char line[256];
    std::snprintf(line, sizeof line,
                  "stream under a window manager: video advanced %.2f %% of %.0f s over %zu pages, %d switches, %d pauses "
                  "(goal >= 99.5 %%: %s)",
                  share, playing, pages.size(), switches, pauses, met ? "met" : "missed");
    summary.push_back(line);
}

}  // namespace lumbrake::bench
