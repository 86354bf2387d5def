// The program resting with nothing to earn. The floor: one bare window of the toolkit holding an empty
// page, hidden (the floor of the memory run). Then the whole program started at login (--startup: the
// panel hidden, so that it ends its page after a minute), signed in, with target games that have
// nothing to earn (the stand-in's one Rust campaign was claimed long ago): its worker leaves its channel
// and ends its page. One after the other, not at once: pages the two shared would split their PSS
// between them. Over the resting stretch (from the worker's line and the panel's page gone, the window's
// old page process ended too) and over the floor's, all processes' PSS is read from /proc every 10 s
// (the mean) and their CPU time summed. Then the target games are given one with a campaign to earn,
// as the panel's game choice gives them; a game added has the campaigns list asked at once, and the
// time from that list (in the stand-in's request log) to the worker's first request of the channel's
// page is taken.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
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
using Clock = std::chrono::steady_clock;

constexpr auto SAMPLE_EVERY = 10s;
constexpr auto FLOOR_SETTLE = 30s;  // the floor's empty page loaded and its processes quiet
constexpr double PSS_GOAL = 1.2;    // times the floor's
constexpr double CPU_GOAL = 0.3;    // % of one core
constexpr double BACK_GOAL_S = 30;  // from the list holding the drop to the channel's page

const std::string RESTING_GAMES = "Rust";             // only a claimed campaign
const std::string EARNING_GAMES = "Rust, Terraria";   // Terraria's campaign can be earned
const std::string EARNING_CHANNEL = "terraria_live";

double mb(double kb) { return kb / 1024.0; }

// One process tree read over a stretch of time.
struct Stretch {
    double mean_pss_kb = -1;
    int samples = 0;
    double wall_s = 0;
    double cpu_s = 0;        // every process of the tree, those that ended during the stretch as well
    std::vector<CpuSince::Share> shares;
    TreeFigures last;
    int most_web_processes = 0;
    bool alive = true;

    double cpu_percent() const { return wall_s > 0 ? 100 * cpu_s / wall_s : -1; }
};

int web_processes(const TreeFigures& tree) {
    int count = 0;
    // As /proc names it: the first 15 characters of "WebKitWebProcess".
    for (const auto& other : tree.others) count += other.name.rfind("WebKitWebProces", 0) == 0;
    return count;
}

// Reads the tree of `pid` every 10 s for `length`, from a first reading taken now.
Stretch read_stretch(pid_t pid, std::chrono::seconds length) {
    Stretch stretch;
    TreeFigures first;
    if (!read_tree(pid, first)) {
        stretch.alive = false;
        return stretch;
    }
    CpuSince cpu(first);
    const auto start = Clock::now();
    const auto end = start + length;
    double sum = 0;
    while (Clock::now() < end) {
        std::this_thread::sleep_for(std::min<Clock::duration>(SAMPLE_EVERY, end - Clock::now()));
        TreeFigures tree;
        if (!read_tree(pid, tree)) {
            stretch.alive = false;
            break;
        }
        cpu.note(tree);
        stretch.last = tree;
        stretch.most_web_processes = std::max(stretch.most_web_processes, web_processes(tree));
        sum += static_cast<double>(tree.total_pss_kb());
        ++stretch.samples;
    }
    stretch.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    stretch.cpu_s = cpu.total_seconds();
    stretch.shares = cpu.shares();
    if (stretch.samples > 0) stretch.mean_pss_kb = sum / stretch.samples;
    return stretch;
}

void print_stretch(const char* who, const Stretch& stretch) {
    std::printf("%-8s all processes %.1f MB PSS (mean of %d readings over %.0f s); last reading:", who,
                mb(stretch.mean_pss_kb), stretch.samples, stretch.wall_s);
    std::printf(" %s %.1f", stretch.last.root.name.c_str(), mb(static_cast<double>(stretch.last.root.pss_kb)));
    for (const auto& other : stretch.last.others) {
        std::printf(", %s %.1f", other.name.c_str(), mb(static_cast<double>(other.pss_kb)));
    }
    std::printf(" MB\n%-8s CPU %.3f %% of one core (%.2f s):", who, stretch.cpu_percent(), stretch.cpu_s);
    for (const auto& share : stretch.shares) {
        std::printf(" %s %.3f %%", share.name.c_str(), stretch.wall_s > 0 ? 100 * share.seconds / stretch.wall_s : -1);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// The program's settings before its first start: the target games, and nothing else but the default
// of resting when nothing can be earned.
void write_settings(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "data");
    std::ofstream file(home / "data" / "data.json");
    file << R"({"開機啟動": false, "target_games": ")" << RESTING_GAMES << R"(", "when_idle": "rest"})" << "\n";
}

// Waits until the tree of `pid` holds at most one web process (the worker window's blank page); the
// number it holds then.
int wait_for_one_web_process(pid_t pid, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    int count = -1;
    do {
        TreeFigures tree;
        if (!read_tree(pid, tree)) return -1;
        count = web_processes(tree);
        if (count <= 1) return count;
        std::this_thread::sleep_for(1s);
    } while (Clock::now() < deadline);
    return count;
}

struct Counts {
    std::size_t gql = 0, pages = 0;
};

// What the program asked of the stand-in from `from` to `to`.
Counts requests_between(const testing::TwitchStandin& standin, Clock::time_point from, Clock::time_point to) {
    Counts counts;
    for (const auto& request : standin.requests()) {
        if (request.at < from || request.at > to) continue;
        if (request.from_program()) ++counts.gql;
        if (request.kind == "page") ++counts.pages;
    }
    return counts;
}

void stop(ChildProcess& child) {
    child.order("quit");
    child.wait_end(20s);
    reap_orphans(10s);
}

}  // namespace

void run_rest_idle_bench(const BenchSetup& setup, Summary& summary) {
    std::printf("== 14. Resting with nothing to earn (started with --startup, %lld s resting) beside a hidden floor "
                "holding an empty page ==\n",
                static_cast<long long>(setup.rest_idle_time.count()));
    std::fflush(stdout);
    testing::TwitchStandin standin("rest_idle_bench", setup.rest_idle_time * 2 + 900s);

    Stretch floor_stretch;
    {
        ChildProcess floor(setup.floor, {"idle", setup.empty_home("rest-idle-floor").string(), "--hidden"},
                           setup.log_file("rest-idle-floor"));
        const auto ready = floor.wait_for("ready", 60s);
        if (!ready || ready->contains("error")) {
            std::printf("the floor did not start: %s\n", ready ? ready->dump().c_str() : "nothing");
            summary.push_back("rest-idle: no figures (the floor did not start)");
            stop(floor);
            return;
        }
        std::this_thread::sleep_for(FLOOR_SETTLE);
        floor_stretch = read_stretch(floor.pid(), setup.rest_idle_time);
        stop(floor);
    }
    print_stretch("floor", floor_stretch);

    const auto home = setup.signed_in_home("rest-idle-program");
    write_settings(home);
    ChildProcess program(setup.program, {"rest-idle", standin.gql_url(), standin.site_root(), home.string(), "--startup"},
                         setup.log_file("rest-idle-program"));
    const auto rested = program.wait_for("rested", 300s);
    if (!rested || rested->contains("error") || !rested->value("rested", false)) {
        std::printf("the program did not rest: %s\n", rested ? rested->dump().c_str() : "nothing");
        summary.push_back("rest-idle: no figures (the program did not rest)");
        stop(program);
        return;
    }
    const int web_left = wait_for_one_web_process(program.pid(), 120s);
    const double rest_began_s = (epoch_ms() - program.started_ms()) / 1000;
    std::printf("resting: the worker's line %.1f s after the start, the panel's page ended at %.1f s, %d web "
                "process%s left at %.1f s\n",
                (rested->value("idle_line_ms", 0.0) - program.started_ms()) / 1000,
                (rested->value("panel_ended_ms", 0.0) - program.started_ms()) / 1000, web_left,
                web_left == 1 ? "" : "es", rest_began_s);
    std::fflush(stdout);
    const auto resting_from = Clock::now();
    const Stretch program_stretch = read_stretch(program.pid(), setup.rest_idle_time);
    const auto resting_to = Clock::now();
    print_stretch("program", program_stretch);
    const Counts asked = requests_between(standin, resting_from, resting_to);
    std::printf("while resting: %zu GraphQL requests of the program, %zu pages asked of the stand-in; at most %d web "
                "process%s\n",
                asked.gql, asked.pages, program_stretch.most_web_processes,
                program_stretch.most_web_processes == 1 ? "" : "es");
    std::fflush(stdout);
    if (!program_stretch.alive) {
        std::printf("the program ended while resting; see %s\n", setup.log_file("rest-idle-program").c_str());
        summary.push_back("rest-idle: no figures (the program ended while resting)");
        reap_orphans(10s);
        return;
    }

    // Something to earn: a target game with a campaign, as the panel's game choice saves it.
    const auto games_given = Clock::now();
    program.order("games " + EARNING_GAMES);
    const auto saved = program.wait_for("games_saved", 20s);
    const auto on_channel = program.wait_for("channel", 150s);
    const auto list = standin.wait_for(
        [&](const testing::StandinRequest& r) { return r.at > games_given && r.kind == "campaigns"; }, 1s);
    std::optional<testing::StandinRequest> page;
    if (list) {
        page = standin.wait_for(
            [&](const testing::StandinRequest& r) { return r.at > list->at && r.request.path == "/" + EARNING_CHANNEL; },
            5s);
    }
    stop(program);
    // What the program asked from the games on, until the channel's page: the way back, step by step.
    std::printf("from the games given on:");
    for (const auto& r : standin.requests()) {
        if (r.at <= games_given || (!r.from_program() && r.kind != "page")) continue;
        if (r.kind == "page" && r.request.path.rfind("/events/", 0) == 0) continue;
        std::printf(" %.2f s %s", std::chrono::duration<double>(r.at - games_given).count(),
                    r.kind == "page" ? r.request.path.c_str() : r.kind.c_str());
        if (page && r.at >= page->at) break;
    }
    std::printf("\n");

    const auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    const double back_s = list && page ? seconds(list->at, page->at) : -1;
    std::printf("games given (%s): the campaigns list asked %.2f s later (%s); the channel's page (%s) requested "
                "%.2f s after the list; the worker on channel \"%s\"\n",
                saved ? "saved" : "NOT saved", list ? seconds(games_given, list->at) : -1.0,
                list ? list->outcome.c_str() : "never", EARNING_CHANNEL.c_str(), back_s,
                on_channel ? on_channel->value("channel", "").c_str() : "?");

    const double ratio = floor_stretch.mean_pss_kb > 0 ? program_stretch.mean_pss_kb / floor_stretch.mean_pss_kb : -1;
    const double cpu = program_stretch.cpu_percent();
    const bool pss_met = ratio > 0 && ratio <= PSS_GOAL;
    const bool cpu_met = cpu >= 0 && cpu < CPU_GOAL;
    const bool back_met = back_s >= 0 && back_s < BACK_GOAL_S;
    std::printf("program / floor PSS: %.2f (goal <= %.1f: %s); program CPU while resting %.3f %% (floor %.3f %%; goal "
                "< %.1f %%: %s); back on a channel %.2f s after the list (goal < %.0f s: %s)\n\n",
                ratio, PSS_GOAL, pss_met ? "met" : "MISSED", cpu, floor_stretch.cpu_percent(), CPU_GOAL,
                cpu_met ? "met" : "MISSED", back_s, BACK_GOAL_S, back_met ? "met" : "MISSED");
    std::fflush(stdout);

    char line[400];
    std::snprintf(line, sizeof line,
                  "rest-idle (%lld s): program %.1f MB PSS, floor %.1f MB, ratio %.2f (goal <= %.1f: %s); CPU %.3f %% "
                  "(floor %.3f %%; goal < %.1f %%: %s); back on a channel %.2f s after the list (goal < %.0f s: %s)",
                  static_cast<long long>(setup.rest_idle_time.count()), mb(program_stretch.mean_pss_kb),
                  mb(floor_stretch.mean_pss_kb), ratio, PSS_GOAL, pss_met ? "met" : "missed", cpu,
                  floor_stretch.cpu_percent(), CPU_GOAL, cpu_met ? "met" : "missed", back_s, BACK_GOAL_S,
                  back_met ? "met" : "missed");
    summary.push_back(line);
}

}  // namespace lumbrake::bench
