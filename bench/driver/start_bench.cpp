// Start: from the moment the driver starts the process to the page's first get_initial_state answer
// being in the page (the game chips put in), against the floor's start to its empty page's load.
// One cold run of each (a storage folder never used before), then the warm runs on the same folders;
// floor and program take turns, so that both meet the same machine.
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "bench/driver/statistics.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

namespace {

using namespace std::chrono_literals;

struct FloorStart {
    double to_main = 0;   // process start to main()
    double to_load = 0;   // process start to the end of the empty page's load event
};

struct ProgramStart {
    double to_main = 0;
    double to_load = 0;       // process start to the end of the panel page's load event
    double to_answer = 0;     // ... to the host's first get_initial_state answer
    double to_chips = 0;      // ... to that answer being in the page: the figure
    double to_frame = 0;      // ... to the next frame after it
    double watch_cost = 0;    // spent in the answer's call putting the chip watcher into the page
};

double number(const nlohmann::json& value) { return value.is_number() ? value.get<double>() : -1; }

std::optional<nlohmann::json> one_run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                      const std::filesystem::path& log, double& started_ms) {
    std::optional<nlohmann::json> message;
    {
        ChildProcess child(program, arguments, log);
        started_ms = child.started_ms();
        message = child.wait_for("start", 90s);
        child.wait_end(20s);
    }
    reap_orphans(10s);
    if (!message) {
        std::printf("  no answer; see %s\n", log.c_str());
        return std::nullopt;
    }
    if (message->contains("error") || (*message)["start"].contains("error")) {
        std::printf("  failed: %s\n", message->dump().c_str());
        return std::nullopt;
    }
    return (*message)["start"];
}

std::optional<FloorStart> start_floor(const BenchSetup& setup, const std::filesystem::path& home, int run) {
    double started = 0;
    const auto figures = one_run(setup.floor, {"start", home.string()}, setup.log_file("start-floor-" + std::to_string(run)),
                                 started);
    if (!figures) return std::nullopt;
    return FloorStart{number((*figures)["entered"]) - started, number((*figures)["load"]) - started};
}

std::optional<ProgramStart> start_program(const BenchSetup& setup, const testing::TwitchStandin& standin,
                                          const std::filesystem::path& home, int run) {
    double started = 0;
    const auto figures = one_run(setup.program, {"start", standin.gql_url(), standin.site_root(), home.string()},
                                 setup.log_file("start-program-" + std::to_string(run)), started);
    if (!figures) return std::nullopt;
    const auto& f = *figures;
    return ProgramStart{number(f["entered"]) - started, number(f["load"]) - started,  number(f["answer"]) - started,
                        number(f["chips"]) - started,   number(f["frame"]) - started, number(f["watch_cost_ms"])};
}

std::string figures_text(const std::vector<double>& values) {
    char text[128];
    std::snprintf(text, sizeof text, "median %.0f ms (min %.0f, max %.0f, %zu runs)", median(values), smallest(values),
                  largest(values), values.size());
    return text;
}

}  // namespace

void run_start_bench(const BenchSetup& setup, Summary& summary) {
    std::printf("== 1. Start: process start to the first get_initial_state answer in the page ==\n");
    std::printf("   floor: process start to its empty page's load; program: signed in, panel shown\n");
    std::printf("%-8s %10s %10s | %8s %10s %10s %10s %10s %8s\n", "run", "floor", "main()", "program", "main()",
                "page load", "answer", "frame", "watcher");
    std::fflush(stdout);

    testing::TwitchStandin standin("two_campaigns", std::chrono::seconds(3600));
    const auto floor_home = setup.empty_home("start-floor");
    const auto program_home = setup.signed_in_home("start-program");

    std::optional<FloorStart> cold_floor;
    std::optional<ProgramStart> cold_program;
    std::vector<double> floor_warm, program_warm, program_unwatched, program_to_load, program_answer_to_page, watch_costs;
    for (int run = 0; run <= setup.warm_runs; ++run) {
        const auto floor = start_floor(setup, floor_home, run);
        const auto program = start_program(setup, standin, program_home, run);
        std::printf("%-8s %7.0f ms %7.0f ms | %5.0f ms %7.0f ms %7.0f ms %7.0f ms %7.0f ms %5.1f ms\n",
                    run == 0 ? "cold" : ("warm " + std::to_string(run)).c_str(), floor ? floor->to_load : -1,
                    floor ? floor->to_main : -1, program ? program->to_chips : -1, program ? program->to_main : -1,
                    program ? program->to_load : -1, program ? program->to_answer : -1, program ? program->to_frame : -1,
                    program ? program->watch_cost : -1);
        std::fflush(stdout);
        if (run == 0) {
            cold_floor = floor;
            cold_program = program;
            continue;
        }
        if (floor) floor_warm.push_back(floor->to_load);
        if (program) {
            program_warm.push_back(program->to_chips);
            program_unwatched.push_back(program->to_chips - program->watch_cost);
            program_to_load.push_back(program->to_load);
            program_answer_to_page.push_back(program->to_chips - program->to_answer);
            watch_costs.push_back(program->watch_cost);
        }
    }
    std::printf("   (columns: floor = to the page's load; program = to the answer in the page; main() = to the\n"
                "    program's first line; page load = to the panel page's load; answer = to the host's answer;\n"
                "    frame = to the next frame after it; watcher = spent inside that call by the measurement)\n");

    if (floor_warm.empty() || program_warm.empty()) {
        summary.push_back("start: no figures (runs failed; see the logs)");
        return;
    }
    const double floor_median = median(floor_warm);
    const double program_median = median(program_warm);
    const double ratio = program_median / floor_median;
    // The watcher delays the answer by what it costs; without it the answer would be in the page that
    // much sooner.
    const double unwatched_median = median(program_unwatched);
    const double unwatched_ratio = unwatched_median / floor_median;
    std::printf("warm floor:   %s\n", figures_text(floor_warm).c_str());
    std::printf("warm program: %s; panel page loaded at median %.0f ms; answer to page median %.1f ms;\n"
                "              watcher median %.1f ms\n",
                figures_text(program_warm).c_str(), median(program_to_load), median(program_answer_to_page),
                median(watch_costs));
    std::printf("ratio program / floor (warm medians): %.2f (goal: at most 1.30) %s; without the watcher's cost "
                "%.0f ms, ratio %.2f %s\n\n",
                ratio, ratio <= 1.3 ? "met" : "MISSED", unwatched_median, unwatched_ratio,
                unwatched_ratio <= 1.3 ? "met" : "MISSED");
    std::fflush(stdout);

    char line[256];
    std::snprintf(line, sizeof line,
                  "start (warm, median of %zu): program %.0f ms (%.0f ms without the watcher), floor %.0f ms, ratio %.2f "
                  "(%.2f) (goal <= 1.30: %s)",
                  program_warm.size(), program_median, unwatched_median, floor_median, ratio, unwatched_ratio,
                  ratio <= 1.3 ? "met" : (unwatched_ratio <= 1.3 ? "met only without the watcher" : "missed"));
    summary.push_back(line);
    std::snprintf(line, sizeof line, "start (cold, first run): program %.0f ms, floor %.0f ms",
                  cold_program ? cold_program->to_chips : -1, cold_floor ? cold_floor->to_load : -1);
    summary.push_back(line);
}

}  // namespace lumbrake::bench
