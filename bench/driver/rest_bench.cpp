// What a program nobody looks at holds. The floor: one bare window of the toolkit holding the same
// channel page as the worker, playing, parked as the worker window is. Then the whole program started
// at login (--startup: the panel hidden from the start, so that it ends its page after a minute), signed
// in and playing. One after the other, not at once: pages that the two shared would split between them.
// All processes' proportional share of memory (PSS) is read from /proc every 10 s; the figure is the
// mean over the second half of each run. Then the panel is opened, and the time until its page shows
// its first state (the game chips and every log line the host holds) is taken.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "bench/driver/process_tree.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto SAMPLE_EVERY = 10s;
constexpr double GOAL = 1.1;

double mb(double kb) { return kb / 1024.0; }

struct Holding {
    double mean_pss_kb = -1;
    int samples = 0;
    TreeFigures last;
};

// Reads the tree of `pid` every 10 s for `length`; the mean over the second half.
Holding hold(pid_t pid, std::chrono::seconds length) {
    Holding holding;
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + length;
    double sum = 0;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(SAMPLE_EVERY);
        TreeFigures tree;
        if (!read_tree(pid, tree)) break;
        holding.last = tree;
        if (std::chrono::steady_clock::now() - start < length / 2) continue;
        sum += static_cast<double>(tree.total_pss_kb());
        ++holding.samples;
    }
    if (holding.samples > 0) holding.mean_pss_kb = sum / holding.samples;
    return holding;
}

void print_holding(const char* who, const Holding& holding) {
    std::printf("%-8s all processes %.1f MB PSS (mean of %d readings); last reading:", who, mb(holding.mean_pss_kb),
                holding.samples);
    std::printf(" %s %.1f", holding.last.root.name.c_str(), mb(static_cast<double>(holding.last.root.pss_kb)));
    for (const auto& other : holding.last.others) {
        std::printf(", %s %.1f", other.name.c_str(), mb(static_cast<double>(other.pss_kb)));
    }
    std::printf(" MB\n");
    std::fflush(stdout);
}

}  // namespace

void run_rest_bench(const BenchSetup& setup, Summary& summary) {
    std::printf("== 12. Memory of a program nobody looks at (started with --startup, %lld s) beside a floor playing "
                "the same page ==\n",
                static_cast<long long>(setup.rest_time.count()));
    std::fflush(stdout);
    testing::TwitchStandin standin("two_campaigns", setup.rest_time * 2 + 900s);
    const std::string page = standin.site_root() + "/klei_dropper";

    Holding floor_holding;
    {
        ChildProcess floor(setup.stream_window, {"parked", page, setup.empty_home("rest-floor").string()},
                           setup.log_file("rest-floor"));
        const auto ready = floor.wait_for("ready", 90s);
        if (ready && !ready->contains("error")) floor_holding = hold(floor.pid(), setup.rest_time);
        floor.order("quit");
        floor.wait_end(20s);
        reap_orphans(10s);
        if (!ready || ready->contains("error")) {
            std::printf("the floor did not play: %s\n", ready ? ready->dump().c_str() : "nothing");
            summary.push_back("rest: no figures (the floor did not play)");
            return;
        }
    }
    print_holding("floor", floor_holding);

    ChildProcess program(setup.program,
                         {"rest", standin.gql_url(), standin.site_root(),
                          setup.signed_in_home("rest-program").string(), "--startup"},
                         setup.log_file("rest-program"));
    const auto ready = program.wait_for("ready", 150s);
    if (!ready || ready->contains("error")) {
        std::printf("the program did not start: %s\n", ready ? ready->dump().c_str() : "nothing");
        summary.push_back("rest: no figures (the program did not start)");
        program.order("quit");
        program.wait_end(20s);
        reap_orphans(10s);
        return;
    }
    const Holding program_holding = hold(program.pid(), setup.rest_time);
    program.order("resting");
    const auto resting = program.wait_for("resting", 20s);
    program.order("open");
    const auto opened = program.wait_for("opened", 40s);
    program.order("quit");
    program.wait_end(20s);
    reap_orphans(10s);

    print_holding("program", program_holding);
    const double ratio = floor_holding.mean_pss_kb > 0 ? program_holding.mean_pss_kb / floor_holding.mean_pss_kb : -1;
    const bool playing = ready->value("playing", false);
    const bool rested = resting && resting->value("resting", false);
    const double first_state_ms = opened && opened->value("opened", false) ? opened->value("first_state_ms", -1.0) : -1;
    std::printf("worker playing: %s; panel page ended while hidden: %s\n", playing ? "yes" : "NO", rested ? "yes" : "NO");
    std::printf("program / floor: %.2f (goal <= %.1f: %s)\n", ratio, GOAL, ratio > 0 && ratio <= GOAL ? "met" : "MISSED");
    std::printf("panel shown again, first state in the page after %.0f ms (%s log lines; goal < 1000 ms: %s)\n\n",
                first_state_ms, opened ? opened->value("log_lines", nlohmann::json()).dump().c_str() : "?",
                first_state_ms >= 0 && first_state_ms < 1000 ? "met" : "MISSED");
    std::fflush(stdout);
    char line[320];
    std::snprintf(line, sizeof line,
                  "rest: program %.1f MB PSS, floor %.1f MB, ratio %.2f (goal <= %.1f: %s); panel back with its state "
                  "in %.0f ms",
                  mb(program_holding.mean_pss_kb), mb(floor_holding.mean_pss_kb), ratio, GOAL,
                  ratio > 0 && ratio <= GOAL ? "met" : "missed", first_state_ms);
    summary.push_back(line);
}

}  // namespace lumbrake::bench
