#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace lumbrake::bench {

// What every benchmark is given.
struct BenchSetup {
    std::filesystem::path program;   // lumbrake_bench_program: the whole program, measured
    std::filesystem::path floor;     // lumbrake_bench_floor: a bare window of the same toolkit
    std::filesystem::path stream_window;  // lumbrake_bench_stream_window: one window playing the stream
    std::filesystem::path work;      // this run's folder: the programs' homes and logs
    std::filesystem::path cookies;   // a signed-in cookie database for the stand-in
    int warm_runs = 10;              // start: runs after the cold one, of each
    std::chrono::seconds idle_time{600};
    std::chrono::seconds idle_mark{120};  // the earlier of the two memory readings
    std::chrono::seconds stream_time{300};  // stream: how long the switches go on after the sign-in
    std::chrono::seconds earning_time{1200};  // earning: how long the worker runs after the sign-in
    std::chrono::seconds campaigns_time{3600};  // campaigns: the most the worker runs after the sign-in
    std::chrono::seconds parked_time{60};   // parked: how long each window state is measured
    std::chrono::seconds shown_time{60};  // panel on show: each phase
    std::chrono::seconds shown_settle{40};  // ... after the worker's start
    std::chrono::seconds soak_time{3600};   // soak: real time
    std::chrono::seconds soak_mark{600};    // ... growth counts from here on
    double soak_scale = 10;                 // ... the worker's clock runs this many times as fast
    std::chrono::seconds rest_time{600};    // rest: how long the floor, then the program, are read
    std::chrono::seconds accounts_time{120};  // accounts: how long the bare view and each count of accounts are read
    std::chrono::seconds rest_idle_time{600};  // rest-idle: the floor's stretch, then the program's resting one

    // A fresh home folder for the program, signed in to the stand-in.
    std::filesystem::path signed_in_home(const std::string& name) const;
    // A fresh, empty home folder.
    std::filesystem::path empty_home(const std::string& name) const;
    std::filesystem::path log_file(const std::string& name) const;
};

// Lines for the summary at the end, each "name: figures".
using Summary = std::vector<std::string>;

// The sign-in page of `site_root` loaded once by the program; the cookie database it leaves.
std::filesystem::path sign_in_once(const BenchSetup& setup, const std::string& gql_url, const std::string& site_root);

void run_start_bench(const BenchSetup& setup, Summary& summary);
void run_page_bench(const BenchSetup& setup, Summary& summary);
void run_idle_bench(const BenchSetup& setup, Summary& summary);
void run_stream_bench(const BenchSetup& setup, Summary& summary);
void run_earning_bench(const BenchSetup& setup, Summary& summary);
void run_campaigns_bench(const BenchSetup& setup, Summary& summary);
void run_parked_bench(const BenchSetup& setup, Summary& summary);
void run_offline_bench(const BenchSetup& setup, Summary& summary);
void run_shown_bench(const BenchSetup& setup, Summary& summary);
void run_soak_bench(const BenchSetup& setup, Summary& summary);
void run_rest_bench(const BenchSetup& setup, Summary& summary);
void run_accounts_bench(const BenchSetup& setup, Summary& summary);
void run_rest_idle_bench(const BenchSetup& setup, Summary& summary);

}  // namespace lumbrake::bench
