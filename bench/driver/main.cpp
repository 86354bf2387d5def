// The benchmark driver: runs every benchmark of the program side by side with its floor (a bare
// window of the same toolkit holding an empty page) and prints the figures. Run it under an X server
// (bench/run does, under Xvfb).
//
//   lumbrake_bench [--only start,page,idle,stream,parked,offline,shown,soak,earning,campaigns,rest,accounts,
//                         rest-idle]
//                  [--warm-runs N] [--idle-seconds S] [--stream-seconds S] [--parked-seconds S] [--shown-seconds S]
//                  [--shown-settle S] [--soak-minutes M] [--soak-scale K] [--earning-seconds S]
//                  [--campaigns-minutes M] [--rest-seconds S] [--accounts-seconds S] [--rest-idle-seconds S]
//                  [--work FOLDER]
//
// The soak run (an hour by default), the earning run (20 minutes), the campaigns run (up to an hour),
// the rest run (twice 10 minutes), the accounts run (about 13 minutes) and the resting run with nothing
// to earn (twice 10 minutes) are left out unless --only names them.
#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {
namespace {

// A file that can't be opened or is empty gives an empty string, since the failed read leaves the
// line as it was; the caller then prints a blank in its place.
std::string first_line_of(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// Uses the re-entrant conversion, which fills a struct of the caller's instead of one shared by
// the whole process.
std::string local_time_text() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    return text;
}

// The load average printed here is from before the first program starts; run() prints it again at
// the end, so a reader can tell whether the machine was already busy when the figures were taken.
void print_machine() {
    utsname name{};
    uname(&name);
    std::printf("date:        %s\n", local_time_text().c_str());
    std::printf("machine:     %ld cores online, %s %s, load average %s\n", sysconf(_SC_NPROCESSORS_ONLN),
                name.sysname, name.release, first_line_of("/proc/loadavg").c_str());
}

// The set drops duplicates and the order given: "idle,start,idle" yields idle and start. An empty
// text yields an empty set, which selects no benchmark, and an unknown name is kept but matches
// none of the checks in run().
std::set<std::string> split(const std::string& text) {
    std::set<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, ',');) parts.insert(part);
    return parts;
}

int run(int argc, char** argv) {
    // The helper programs and the default work folder are looked up beside the driver's own
    // executable, so the current directory doesn't matter.
    const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    BenchSetup setup;
    setup.program = here / "lumbrake_bench_program";
    setup.floor = here / "lumbrake_bench_floor";
    setup.stream_window = here / "lumbrake_bench_stream_window";
    setup.work = here / "bench-work";
    // The short benchmarks, run when --only is absent; --only replaces this set and doesn't add to
    // it.
    std::set<std::string> only{"start", "page", "idle", "stream", "parked", "offline", "shown"};
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // An option given last, without its value, fails every branch below and ends in the usage
        // text. The argument after an option is taken as its value whatever it looks like.
        const bool has_value = i + 1 < argc;
        if (option == "--only" && has_value) {
            only = split(argv[++i]);
        } else if (option == "--warm-runs" && has_value) {
            // Text that doesn't begin with a number, or one out of range, makes stoi throw; main()
            // turns that into exit status 1, while an unknown option gives 2.
            setup.warm_runs = std::stoi(argv[++i]);
        } else if (option == "--idle-seconds" && has_value) {
            setup.idle_time = std::chrono::seconds(std::stoi(argv[++i]));
            // Keeps the mark within the first fifth of a shortened run: with 100 s it is at most
            // 20 s. A longer run never moves it later than its preset. The division is in whole
            // seconds, so under 5 s gives 0.
            setup.idle_mark = std::min(setup.idle_mark, setup.idle_time / 5);
        } else if (option == "--stream-seconds" && has_value) {
            setup.stream_time = std::chrono::seconds(std::stoi(argv[++i]));
        } else if (option == "--parked-seconds" && has_value) {
            setup.parked_time = std::chrono::seconds(std::stoi(argv[++i]));
        } else if (option == "--shown-seconds" && has_value) {
            setup.shown_time = std::chrono::seconds(std::stoi(argv[++i]));
        } else if (option == "--shown-settle" && has_value) {
            setup.shown_settle = std::chrono::seconds(std::stoi(argv[++i]));
        } else if (option == "--soak-minutes" && has_value) {
            setup.soak_time = std::chrono::seconds(60 * std::stoi(argv[++i]));
            // The same for the soak, with a quarter: 10 minutes are 600 s, so the mark is at most
            // 150 s.
            setup.soak_mark = std::min(setup.soak_mark, setup.soak_time / 4);
        } else if (option == "--soak-scale" && has_value) {
            setup.soak_scale = std::stod(argv[++i]);
        } else if (option == "--earning-seconds" && has_value) {
            setup.earning_time = std::chrono::seconds(std::stoi(argv[++i]));
        } else if (option == "--campaigns-minutes" && has_value) {
            setup.campaigns_time = std::chrono::seconds(60 * std::stoi(argv[++i]));
        } else if (option == "--rest-seconds" && has_value) {
            setup.rest_time = std::chrono::seconds(std::stoi(argv[++i]));
        } else if (option == "--accounts-seconds" && has_value) {
            setup.accounts_time = std::chrono::seconds(std::stoi(argv[++i]));
        } else if (option == "--rest-idle-seconds" && has_value) {
            setup.rest_idle_time = std::chrono::seconds(std::stoi(argv[++i]));
        } else if (option == "--work" && has_value) {
            setup.work = argv[++i];
        } else {
            std::cerr << "usage: lumbrake_bench "
                         "[--only start,page,idle,stream,parked,offline,shown,soak,earning,campaigns,rest,accounts,"
                         "rest-idle] "
                         "[--warm-runs N] [--idle-seconds S] [--stream-seconds S] [--parked-seconds S] [--shown-seconds S] "
                         "[--shown-settle S] [--soak-minutes M] [--soak-scale K] [--earning-seconds S] "
                         "[--campaigns-minutes M] [--rest-seconds S] [--accounts-seconds S] [--rest-idle-seconds S] "
                         "[--work FOLDER]\n";
            return 2;
        }
    }
    // Deletes everything in the folder, including one named by --work, so that no home or log of
    // an earlier run leaks into this one. It comes after the options are read, so a usage error
    // deletes nothing.
    std::filesystem::remove_all(setup.work);
    std::filesystem::create_directories(setup.work);
    // Must precede the first child process: reap_orphans() can only wait for helpers that this
    // process has adopted.
    adopt_orphans();

    print_machine();
    std::printf("work folder: %s (the programs' output is in logs/)\n\n", setup.work.c_str());
    std::fflush(stdout);

    {
        testing::TwitchStandin standin("two_campaigns", std::chrono::seconds(300));
        setup.cookies = sign_in_once(setup, standin.gql_url(), standin.site_root());
    }

    Summary summary;
    // The order is fixed here, whatever the order in --only. They run one after another, so that
    // no benchmark's load enters another's figures, and each appends its own lines to the summary.
    if (only.count("start")) run_start_bench(setup, summary);
    if (only.count("page")) run_page_bench(setup, summary);
    if (only.count("idle")) run_idle_bench(setup, summary);
    if (only.count("stream")) run_stream_bench(setup, summary);
    if (only.count("parked")) run_parked_bench(setup, summary);
    if (only.count("offline")) run_offline_bench(setup, summary);
    if (only.count("shown")) run_shown_bench(setup, summary);
    if (only.count("soak")) run_soak_bench(setup, summary);
    if (only.count("earning")) run_earning_bench(setup, summary);
    if (only.count("campaigns")) run_campaigns_bench(setup, summary);
    if (only.count("rest")) run_rest_bench(setup, summary);
    if (only.count("accounts")) run_accounts_bench(setup, summary);
    if (only.count("rest-idle")) run_rest_idle_bench(setup, summary);

    std::printf("\n== Summary ==\n");
    for (const auto& line : summary) std::printf("%s\n", line.c_str());
    std::printf("finished:    %s, load average %s\n", local_time_text().c_str(), first_line_of("/proc/loadavg").c_str());
    // A missed goal or a benchmark without figures shows only in the printed text; the exit status
    // stays 0.
    return 0;
}

}  // namespace
}  // namespace lumbrake::bench

int main(int argc, char** argv) {
    try {
        return lumbrake::bench::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumbrake_bench: %s\n", error.what());
        return 1;
    }
}
