// A watched channel that goes offline: the time from the channel going offline (in the stand-in) to
// the worker watching another drops channel. The program runs signed in with the panel hidden
// ("--startup") and goes to the stand-in's Don't Starve Together drops channel first; the driver takes
// that channel offline at a chosen moment after its page was loaded, and reads in the stand-in's
// request log when the worker loaded the other game's drops channel and when the in-page script had
// muted and started its video there (the page reports "muted"). The drop checks come about every
// 65-75 s, so the runs take the channel offline at moments spread over that cycle.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "bench/driver/statistics.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

const std::string FIRST_CHANNEL = "klei_dropper";      // Don't Starve Together, chosen first
const std::string OTHER_CHANNEL = "hearth_drops_tv";   // Hearthstone's drops channel
// When the first channel goes offline, after its page was loaded.
const std::vector<int> OFFLINE_AFTER_SECONDS{5, 30, 55, 70};

double seconds_between(SteadyClock::time_point from, SteadyClock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

struct RunFigures {
    double to_load = -1;     // offline -> the other channel's page requested
    double to_playing = -1;  // offline -> the in-page script has muted and started its video
    std::string error;
};

RunFigures one_run(const BenchSetup& setup, int run, int offline_after) {
    RunFigures figures;
    testing::TwitchStandin standin("two_campaigns", std::chrono::seconds(900));
    const std::string name = "offline-" + std::to_string(run);
    ChildProcess program(setup.program,
                         {"idle", standin.gql_url(), standin.site_root(), setup.signed_in_home(name).string(), "--startup"},
                         setup.log_file(name));
    const auto ready = program.wait_for("ready", 60s);
    const auto first = ready && !ready->contains("error") ? standin.wait_for_path("/" + FIRST_CHANNEL, 90s) : std::nullopt;
    if (!first) {
        figures.error = ready ? "the worker did not go to " + FIRST_CHANNEL : "the program did not start";
    } else {
        std::this_thread::sleep_until(first->at + std::chrono::seconds(offline_after));
        const auto offline_at = SteadyClock::now();
        standin.set_offline(FIRST_CHANNEL);
        const auto loaded = standin.wait_for(
            [&](const testing::StandinRequest& r) { return r.at > offline_at && r.request.path == "/" + OTHER_CHANNEL; },
            180s);
        if (!loaded) {
            figures.error = "the worker did not go to " + OTHER_CHANNEL + " within 180 s";
        } else {
            figures.to_load = seconds_between(offline_at, loaded->at);
            const auto playing = standin.wait_for(
                [&](const testing::StandinRequest& r) {
                    return r.at > loaded->at && r.request.path == "/events/" + OTHER_CHANNEL + "/muted";
                },
                60s);
            if (playing) figures.to_playing = seconds_between(offline_at, playing->at);
            else figures.error = "the in-page script did not start the video within 60 s of the load";
        }
    }
    program.order("quit");
    program.wait_end(20s);
    reap_orphans(10s);
    return figures;
}

}  // namespace

void run_offline_bench(const BenchSetup& setup, Summary& summary) {
    std::printf("== 5. A channel going offline: time until the worker watches another drops channel ==\n");
    std::printf("%4s %22s %22s %26s\n", "run", "offline after the load", "other channel loaded",
                "its video started by script");
    std::fflush(stdout);

    std::vector<double> loads;
    std::vector<double> playing;
    int run = 0;
    for (const int offline_after : OFFLINE_AFTER_SECONDS) {
        ++run;
        const auto figures = one_run(setup, run, offline_after);
        if (!figures.error.empty() && figures.to_load < 0) {
            std::printf("%4d %20d s   failed: %s\n", run, offline_after, figures.error.c_str());
            continue;
        }
        loads.push_back(figures.to_load);
        if (figures.to_playing >= 0) playing.push_back(figures.to_playing);
        std::printf("%4d %20d s %20.1f s %24s\n", run, offline_after, figures.to_load,
                    figures.to_playing >= 0 ? (std::to_string(figures.to_playing).substr(0, 5) + " s").c_str()
                                            : figures.error.c_str());
        std::fflush(stdout);
    }
    std::printf("\n");

    char line[320];
    if (playing.empty()) {
        summary.push_back("channel offline to another drops channel: no figures");
        return;
    }
    const double worst = largest(playing);
    std::snprintf(line, sizeof line,
                  "channel offline to another drops channel playing (%zu runs): median %.1f s, worst %.1f s "
                  "(goal < 90 s: %s); page loaded after median %.1f s, worst %.1f s",
                  playing.size(), median(playing), worst, worst < 90 && playing.size() == OFFLINE_AFTER_SECONDS.size() ? "met" : "missed",
                  median(loads), largest(loads));
    summary.push_back(line);
}

}  // namespace lumbrake::bench
