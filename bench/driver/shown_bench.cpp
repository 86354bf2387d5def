// CPU with the panel on show: the program signed in to the stand-in, its panel shown and left alone,
// first on the status tab, then on the log tab, then closed (hidden); next to the floor, a shown bare
// window with an empty page, running at the same time. Each phase is measured over all the processes
// of each program (the host and the engine's web and network processes), read from /proc.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_channel.h"
#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "bench/driver/process_tree.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto SAMPLE_EVERY = 5s;
constexpr double GOAL_PERCENT = 2.0;  // of one core, over all the program's processes, panel on show

// Reads both trees every few seconds for `length`; false when a program ended meanwhile.
bool measure(const ChildProcess& program, const ChildProcess& floor, std::chrono::seconds length,
             CpuSince& program_cpu, CpuSince& floor_cpu, double& seconds) {
    const double begin = epoch_ms();
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(SAMPLE_EVERY, end - std::chrono::steady_clock::now()));
        TreeFigures tree;
        if (!read_tree(program.pid(), tree)) return false;
        program_cpu.note(tree);
        if (!read_tree(floor.pid(), tree)) return false;
        floor_cpu.note(tree);
    }
    seconds = (epoch_ms() - begin) / 1000;
    return true;
}

std::string shares_text(const CpuSince& cpu, double seconds) {
    std::string text;
    for (const auto& share : cpu.shares()) {
        char part[128];
        std::snprintf(part, sizeof part, "%s%s %d %.2f %%", text.empty() ? "" : ", ", share.name.c_str(), share.pid,
                      100 * share.seconds / seconds);
        text += part;
    }
    return text;
}

struct Phase {
    std::string name;   // what the driver tells the program before measuring ("" for nothing)
    std::string order;
    std::string answer; // the key of the program's answer to the order
};

}  // namespace

void run_shown_bench(const BenchSetup& setup, Summary& summary) {
    const auto length = setup.shown_time;
    std::printf("== 8. CPU with the panel on show, %lld s on each tab, then %lld s closed; a shown floor beside it ==\n",
                static_cast<long long>(length.count()), static_cast<long long>(length.count()));
    std::fflush(stdout);

    testing::TwitchStandin standin("two_campaigns", setup.shown_settle + 4 * length + std::chrono::seconds(600));
    ChildProcess program(setup.program,
                         {"shown", standin.gql_url(), standin.site_root(), setup.signed_in_home("shown-program").string()},
                         setup.log_file("shown-program"));
    ChildProcess floor(setup.floor, {"idle", setup.empty_home("shown-floor").string(), "--beside"},
                       setup.log_file("shown-floor"));
    const auto program_ready = program.wait_for("page_ready", 90s);
    const auto floor_ready = floor.wait_for("ready", 60s);
    const auto stop = [&] {
        program.order("quit");
        floor.order("quit");
        program.wait_end(20s);
        floor.wait_end(20s);
        reap_orphans(10s);
    };
    if (!program_ready || !program_ready->value("page_ready", false) || !floor_ready || floor_ready->contains("error")) {
        std::printf("a program did not start: %s / %s\n", program_ready ? program_ready->dump().c_str() : "nothing",
                    floor_ready ? floor_ready->dump().c_str() : "nothing");
        summary.push_back("panel on show: no figures (a program did not start)");
        stop();
        return;
    }

    // The worker's start (sign-in check, first drop check, rotation, wake routine) is over before
    // the first phase; what it does after that (a pass every 15 s, a drop check every minute) counts.
    std::printf("panel ready; letting the worker's start settle for %lld s\n",
                static_cast<long long>(setup.shown_settle.count()));
    std::fflush(stdout);
    std::this_thread::sleep_for(setup.shown_settle);

    const std::vector<Phase> phases{{"status tab", "tab status", "tab"},
                                    {"log tab", "tab logs", "tab"},
                                    {"closed", "close", "closed"}};
    std::string summary_line = "panel on show (all processes, % of one core):";
    bool every_tab_met = true;
    for (const auto& phase : phases) {
        program.order(phase.order);
        const auto answer = program.wait_for(phase.answer, 20s);
        const bool done = answer && !answer->contains("error") &&
                          (phase.answer == "tab" ? answer->value("ok", false) : answer->value(phase.answer, false));
        if (!done) {
            std::printf("%-10s the program did not carry out \"%s\": %s\n", phase.name.c_str(), phase.order.c_str(),
                        answer ? answer->dump().c_str() : "no answer");
            summary_line += " " + phase.name + ": no figure;";
            every_tab_met = false;
            continue;
        }
        TreeFigures program_start;
        TreeFigures floor_start;
        if (!read_tree(program.pid(), program_start) || !read_tree(floor.pid(), floor_start)) break;
        CpuSince program_cpu(program_start);
        CpuSince floor_cpu(floor_start);
        double seconds = 0;
        if (!measure(program, floor, length, program_cpu, floor_cpu, seconds)) {
            std::printf("a program ended during the phase \"%s\"; see %s\n", phase.name.c_str(), setup.work.c_str());
            break;
        }
        const double program_percent = 100 * program_cpu.total_seconds() / seconds;
        const double floor_percent = 100 * floor_cpu.total_seconds() / seconds;
        const bool is_tab = phase.answer == "tab";
        if (is_tab && program_percent > GOAL_PERCENT) every_tab_met = false;
        std::printf("%-10s program %.2f %% of one core over %.0f s%s; floor %.2f %%\n", phase.name.c_str(), program_percent,
                    seconds, is_tab ? (program_percent <= GOAL_PERCENT ? " (goal <= 2 %: met)" : " (goal <= 2 %: MISSED)") : "",
                    floor_percent);
        std::printf("%-10s   program: %s\n", "", shares_text(program_cpu, seconds).c_str());
        std::printf("%-10s   floor:   %s\n", "", shares_text(floor_cpu, seconds).c_str());
        std::fflush(stdout);
        char part[160];
        std::snprintf(part, sizeof part, " %s %.2f %% (floor %.2f %%);", phase.name.c_str(), program_percent, floor_percent);
        summary_line += part;
    }
    stop();
    summary_line += every_tab_met ? " goal <= 2 % on each tab: met" : " goal <= 2 % on each tab: MISSED";
    summary.push_back(summary_line);
    std::printf("\n");
}

}  // namespace lumbrake::bench
