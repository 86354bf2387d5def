// What a playing stream costs in each state of a window nobody looks at: parked (the worker window's
// state), unmapped (never shown), and, for scale, shown on the screen. One window of the toolkit plays
// the stand-in's live stream in a channel page; the driver reads the CPU time of the process and all its
// descendants (the engine's web and network processes) over the same stretch for each state.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/child_channel.h"
#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "bench/driver/process_tree.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

using namespace std::chrono_literals;

namespace {

struct StateFigures {
    double cpu_percent = -1;  // of one core, all processes
    double advanced_percent = -1;
    int pauses = 0;
};

StateFigures measure(const BenchSetup& setup, const std::string& page, const std::string& state) {
    StateFigures figures;
    ChildProcess program(setup.stream_window, {state, page, setup.empty_home("stream-" + state).string()},
                         setup.log_file("stream-" + state));
    const auto ready = program.wait_for("ready", 90s);
    if (!ready || ready->contains("error")) {
        std::printf("%-9s did not play: %s\n", state.c_str(), ready ? ready->dump().c_str() : "nothing");
        program.order("quit");
        program.wait_end(20s);
        reap_orphans(10s);
        return figures;
    }
    std::this_thread::sleep_for(5s);  // past the start of the stream
    CpuLedger ledger;
    TreeFigures tree;
    read_tree(program.pid(), tree);
    ledger.note(tree);
    const double cpu_from = ledger.total_seconds();
    const double wall_from = epoch_ms();
    const auto end = std::chrono::steady_clock::now() + setup.parked_time;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1s);
        if (read_tree(program.pid(), tree)) ledger.note(tree);
    }
    const double cpu_seconds = ledger.total_seconds() - cpu_from;
    const double wall_seconds = (epoch_ms() - wall_from) / 1000;
    program.order("quit");
    const auto playback = program.wait_for("playback", 20s);
    program.wait_end(20s);
    reap_orphans(10s);

    figures.cpu_percent = 100 * cpu_seconds / wall_seconds;
    const auto& start = (*ready)["ready"];
    if (playback && playback->contains("playback") && (*playback)["playback"].is_object()) {
        const auto& last = (*playback)["playback"];
        const double advanced = last.value("advanced", 0.0) - start.value("advanced", 0.0);
        const double playing = last.value("playing", 0.0) - start.value("playing", 0.0);
        figures.advanced_percent = playing > 0 ? 100 * advanced / playing : -1;
        figures.pauses = last.value("pauses", 0);
    }
    std::printf("%-9s all processes %.1f %% of one core; the video advanced %.1f %% of the time, %d pauses\n",
                state.c_str(), figures.cpu_percent, figures.advanced_percent, figures.pauses);
    std::fflush(stdout);
    return figures;
}

}  // namespace

void run_parked_bench(const BenchSetup& setup, Summary& summary) {
    std::printf("== 7. CPU of a window playing the test stream (426x240 H.264) for %lld s: parked, unmapped, shown ==\n",
                static_cast<long long>(setup.parked_time.count()));
    std::fflush(stdout);
    testing::TwitchStandin standin("two_campaigns", setup.parked_time * 3 + 600s);
    const std::string page = standin.site_root() + "/klei_dropper";
    const auto unmapped = measure(setup, page, "unmapped");
    const auto parked = measure(setup, page, "parked");
    const auto shown = measure(setup, page, "shown");
    const double ratio = unmapped.cpu_percent > 0 ? parked.cpu_percent / unmapped.cpu_percent : -1;
    const bool met = ratio > 0 && ratio <= 1.5;
    std::printf("parked / unmapped: %.2f (goal <= 1.5: %s)\n\n", ratio, met ? "met" : "MISSED");
    char line[256];
    std::snprintf(line, sizeof line,
                  "stream CPU: parked %.1f %%, unmapped %.1f %%, shown %.1f %% of one core; parked / unmapped %.2f "
                  "(goal <= 1.5: %s)",
                  parked.cpu_percent, unmapped.cpu_percent, shown.cpu_percent, ratio, met ? "met" : "missed");
    summary.push_back(line);
}

}  // namespace lumbrake::bench
