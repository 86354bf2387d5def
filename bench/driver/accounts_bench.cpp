// Several accounts earning at once. Each of the stand-in's three users (scenario accounts_bench) is
// signed in once, in a web data store of its own, through the stand-in's sign-in page; the cookie
// database each leaves is that user's. Then, one after another, a bare window of the toolkit playing
// the first user's channel page (parked, as the worker window is), and the whole program with one, two
// and three accounts (accounts.json lists main, a1, a2; each store holds its own user's cookie
// database), started with --startup. Each user has a campaign of its own that counts on every channel
// of the game; the scenario has three live channels of it, and each account's worker chooses among
// them as it chooses (at random among equals), so accounts may share a channel: the channels watched
// are printed.
//
// Every 10 s the driver reads the process and all its descendants from /proc over one phase: the mean
// PSS, and the CPU time spent over the phase. The program's phase begins once every account's page
// has reported playback for its own user, and not before the hidden panel has ended its page (a
// minute after the start), so that the figures of every count of accounts hold the same parts. Then
// each account's minutes credited by the stand-in over the playing time of that user's pages.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "bench/driver/process_tree.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

const std::string SCENARIO = "accounts_bench";
constexpr double SECONDS_PER_MINUTE = 5;  // as the scenario counts
constexpr auto SAMPLE_EVERY = 10s;
// The hidden panel ends its page PANEL_REST_SECONDS (60) after the start; a margin for its process to go.
constexpr auto PANEL_ENDED_AFTER = 70s;
// The bare view is read from about the age that the program's first page has when its phase begins: a
// playing page's memory grows over its first minutes.
constexpr auto BARE_SETTLE = 60s;
constexpr auto ALL_EARNING_WITHIN = 180s;
constexpr double PSS_GOAL = 0.85;      // PSS an account adds, over the bare view's
constexpr double CPU_GOAL = 1.1;       // CPU an account adds, over the bare view's
constexpr double MINUTES_GOAL = 0.9;   // minutes credited per minute played, every account

struct BenchAccount {
    std::string id;       // in accounts.json
    std::string login;    // the stand-in's user
    std::string channel;  // a channel of the scenario; the bare view plays the first account's
};
const std::vector<BenchAccount> ACCOUNTS{
    {"main", "main_viewer", "dst_main"}, {"a1", "second_viewer", "dst_second"}, {"a2", "third_viewer", "dst_third"}};

double mb(double kb) { return kb / 1024.0; }

// One phase of reading a process tree.
struct Phase {
    double mean_pss_kb = -1;
    int samples = 0;
    TreeFigures last;
    double seconds = 0;
    double cpu_cores = 0;   // the tree's CPU time over the phase's time
    double host_cores = 0;  // the root's alone
    std::vector<CpuSince::Share> shares;
    bool ok() const { return samples > 0 && seconds > 0; }
};

Phase measure(pid_t pid, std::chrono::seconds length) {
    Phase phase;
    TreeFigures first;
    if (!read_tree(pid, first)) return phase;
    CpuSince cpu(first);
    const auto start = SteadyClock::now();
    double sum = 0;
    while (SteadyClock::now() - start < length) {
        std::this_thread::sleep_for(SAMPLE_EVERY);
        TreeFigures tree;
        if (!read_tree(pid, tree)) break;
        cpu.note(tree);
        phase.last = tree;
        sum += static_cast<double>(tree.total_pss_kb());
        ++phase.samples;
    }
    phase.seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    if (phase.samples == 0 || phase.seconds <= 0) return phase;
    phase.mean_pss_kb = sum / phase.samples;
    phase.shares = cpu.shares();
    phase.cpu_cores = cpu.total_seconds() / phase.seconds;
    if (!phase.shares.empty()) phase.host_cores = phase.shares.front().seconds / phase.seconds;
    return phase;
}

void print_phase(const std::string& who, const Phase& phase) {
    std::printf("%-10s all processes %.1f MB PSS (mean of %d readings over %.0f s), CPU %.3f cores (host %.3f);"
                " last reading:",
                who.c_str(), mb(phase.mean_pss_kb), phase.samples, phase.seconds, phase.cpu_cores, phase.host_cores);
    std::printf(" %s %.1f", phase.last.root.name.c_str(), mb(static_cast<double>(phase.last.root.pss_kb)));
    for (const auto& other : phase.last.others) {
        std::printf(", %s %.1f", other.name.c_str(), mb(static_cast<double>(other.pss_kb)));
    }
    std::printf(" MB\n");
    std::fflush(stdout);
}

// How one user's pages played: the latest report of each page whose reports carried that user's
// sign-in (the stand-in tells a request's user by its auth-token cookie).
struct UserPlayback {
    double playing_seconds = 0;  // since each page's first frame
    double advanced_seconds = 0;
    double whole_minutes = 0;    // each page's whole minutes: what it can earn at most
    int pages = 0;
    std::set<std::string> channels;
};

std::map<std::string, UserPlayback> playback_by_user(const testing::TwitchStandin& standin) {
    struct PageReport {
        std::string user;
        std::string channel;
        double advanced = 0;
        double playing = 0;
    };
    std::map<std::string, PageReport> pages;
    for (const auto& entry : standin.requests()) {
        // /events/<channel>/playback/<page>/<advanced ms>/<playing ms>/<pauses>/<longest stall ms>
        const std::string& path = entry.request.path;
        std::vector<std::string> parts;
        for (std::size_t at = 1; at <= path.size();) {
            const auto slash = path.find('/', at);
            parts.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        if (parts.size() != 8 || parts[0] != "events" || parts[2] != "playback") continue;
        PageReport report{entry.user, parts[1], std::atof(parts[4].c_str()) / 1000, std::atof(parts[5].c_str()) / 1000};
        pages[parts[3]] = report;
    }
    std::map<std::string, UserPlayback> users;
    for (const auto& [page, report] : pages) {
        auto& user = users[report.user];
        user.playing_seconds += report.playing;
        user.advanced_seconds += report.advanced;
        user.whole_minutes += std::floor(report.playing / SECONDS_PER_MINUTE);
        ++user.pages;
        user.channels.insert(report.channel);
    }
    return users;
}

// Whether every one of the first `count` accounts has a page whose video advanced for its own user.
bool all_earning(const testing::TwitchStandin& standin, std::size_t count) {
    const auto users = playback_by_user(standin);
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = users.find(ACCOUNTS[i].login);
        if (found == users.end() || found->second.advanced_seconds <= 0) return false;
    }
    return true;
}

// Signs `login` in through the stand-in's sign-in page in a fresh store; the cookie database it leaves.
std::optional<std::filesystem::path> sign_in_as(const BenchSetup& setup, const testing::TwitchStandin& standin,
                                                const std::string& login) {
    const auto home = setup.empty_home("accounts-sign-in-" + login);
    bool signed_in = false;
    {
        ChildProcess program(setup.program, {"signin-as", standin.gql_url(), standin.site_root(), home.string(), login},
                             setup.log_file("accounts-sign-in-" + login));
        const auto message = program.wait_for("signed_in", 90s);
        signed_in = message && message->value("signed_in", false);
        program.wait_end(20s);
    }
    reap_orphans(10s);
    const auto cookies = home / "webview" / "cookies.sqlite";
    if (!signed_in || !std::filesystem::exists(cookies)) return std::nullopt;
    return cookies;
}

void make_private_folder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
}

// A home for the program with `count` accounts, each store holding its own user's cookie database.
std::filesystem::path accounts_home(const BenchSetup& setup, std::size_t count,
                                    const std::vector<std::filesystem::path>& cookies) {
    const auto home = setup.empty_home("accounts-" + std::to_string(count));
    make_private_folder(home / "data");
    make_private_folder(home / "webview");
    std::filesystem::copy_file(cookies[0], home / "webview" / "cookies.sqlite");
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < count; ++i) {
        list.push_back({{"id", ACCOUNTS[i].id}, {"login", ACCOUNTS[i].login}, {"paused", false}});
        if (i == 0) continue;
        const auto store = home / "webview" / "accounts" / ACCOUNTS[i].id;
        make_private_folder(store.parent_path());
        make_private_folder(store);
        std::filesystem::copy_file(cookies[i], store / "cookies.sqlite");
    }
    // With the first account alone the program needs no file, as a user who never added one.
    if (count > 1) {
        const nlohmann::ordered_json file = {{"accounts", list}, {"next_number", count}};
        std::ofstream out(home / "data" / "accounts.json");
        out << file.dump(4) << "\n";
        if (!out) throw std::runtime_error("cannot write accounts.json in " + (home / "data").string());
    }
    return home;
}

struct AccountFigures {
    std::string login;
    int credited = 0;
    UserPlayback played;
    double ratio() const {
        return played.playing_seconds > 0 ? credited / (played.playing_seconds / SECONDS_PER_MINUTE) : 0;
    }
    double limit() const {
        return played.playing_seconds > 0 ? played.whole_minutes / (played.playing_seconds / SECONDS_PER_MINUTE) : 0;
    }
};

struct ProgramRun {
    std::size_t count = 0;
    Phase phase;
    std::vector<AccountFigures> accounts;
    double earning_after_s = -1;  // from the start until every account's page played for its user
};

std::optional<ProgramRun> run_program(const BenchSetup& setup, std::size_t count,
                                      const std::vector<std::filesystem::path>& cookies) {
    testing::TwitchStandin standin(SCENARIO, setup.accounts_time + 900s);
    const auto home = accounts_home(setup, count, cookies);
    const std::string label = "accounts-" + std::to_string(count);
    ProgramRun result;
    result.count = count;
    ChildProcess program(setup.program, {"idle", standin.gql_url(), standin.site_root(), home.string(), "--startup"},
                         setup.log_file(label));
    const auto started = SteadyClock::now();
    const auto ready = program.wait_for("ready", 150s);
    bool earning = false;
    if (ready && !ready->contains("error")) {
        while (SteadyClock::now() - started < ALL_EARNING_WITHIN) {
            if (all_earning(standin, count)) {
                earning = true;
                break;
            }
            std::this_thread::sleep_for(1s);
        }
    }
    if (earning) {
        result.earning_after_s = std::chrono::duration<double>(SteadyClock::now() - started).count();
        std::this_thread::sleep_until(std::max(SteadyClock::now(), started + PANEL_ENDED_AFTER));
        result.phase = measure(program.pid(), setup.accounts_time);
    } else {
        std::printf("%zu accounts: %s\n", count,
                    !ready || ready->contains("error")
                        ? ("the program did not start: " + (ready ? ready->dump() : std::string("nothing"))).c_str()
                        : "not every account played for its own user within 180 s");
    }
    program.order("quit");
    program.wait_end(20s);
    reap_orphans(10s);
    const auto users = playback_by_user(standin);
    for (std::size_t i = 0; i < count; ++i) {
        AccountFigures figures;
        figures.login = ACCOUNTS[i].login;
        figures.credited = standin.minutes_credited(ACCOUNTS[i].login);
        if (const auto found = users.find(ACCOUNTS[i].login); found != users.end()) figures.played = found->second;
        result.accounts.push_back(figures);
    }
    if (const auto unsigned_pages = users.find(""); unsigned_pages != users.end()) {
        std::printf("  %d page(s) played without a sign-in, %.1f s\n", unsigned_pages->second.pages,
                    unsigned_pages->second.playing_seconds);
    }
    if (!earning || !result.phase.ok()) return std::nullopt;
    return result;
}

std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ",") + name;
    return text.empty() ? "none" : text;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

void run_accounts_bench(const BenchSetup& setup, Summary& summary) {
    std::printf("== 13. Several accounts at once: 1, 2 and 3 accounts earning, %lld s each, beside a bare view "
                "playing the same page ==\n",
                static_cast<long long>(setup.accounts_time.count()));
    std::fflush(stdout);

    std::vector<std::filesystem::path> cookies;
    {
        testing::TwitchStandin standin(SCENARIO, 600s);
        for (const auto& account : ACCOUNTS) {
            const auto signed_in = sign_in_as(setup, standin, account.login);
            if (!signed_in) {
                std::printf("the sign-in of %s failed; see %s\n\n", account.login.c_str(),
                            setup.log_file("accounts-sign-in-" + account.login).c_str());
                summary.push_back("accounts: no figures (a sign-in failed)");
                return;
            }
            cookies.push_back(*signed_in);
        }
    }

    Phase bare;
    {
        testing::TwitchStandin standin(SCENARIO, setup.accounts_time + 600s);
        ChildProcess window(setup.stream_window,
                            {"parked", standin.site_root() + "/" + ACCOUNTS[0].channel,
                             setup.empty_home("accounts-bare").string()},
                            setup.log_file("accounts-bare"));
        const auto ready = window.wait_for("ready", 90s);
        const bool played = ready && !ready->contains("error");
        if (played) {
            std::this_thread::sleep_for(BARE_SETTLE);
            bare = measure(window.pid(), setup.accounts_time);
        }
        window.order("quit");
        window.wait_end(20s);
        reap_orphans(10s);
        if (!played || !bare.ok()) {
            std::printf("the bare view did not play: %s\n\n", ready ? ready->dump().c_str() : "nothing");
            summary.push_back("accounts: no figures (the bare view did not play)");
            return;
        }
    }
    print_phase("bare view", bare);

    std::vector<ProgramRun> runs;
    for (std::size_t count = 1; count <= ACCOUNTS.size(); ++count) {
        auto run = run_program(setup, count, cookies);
        if (!run) {
            summary.push_back("accounts: stopped at " + std::to_string(count) + " accounts (see above)");
            break;
        }
        print_phase(std::to_string(count) + " account" + (count > 1 ? "s" : ""), run->phase);
        std::printf("  every account playing for its own user %.0f s after the start\n", run->earning_after_s);
        for (const auto& account : run->accounts) {
            std::printf("  %-14s %d minutes credited over %.1f minutes played on %d page(s) (%s; advanced %.1f of %.1f s):"
                        " %.3f per minute (limit %.3f; goal >= %.1f: %s)\n",
                        account.login.c_str(), account.credited, account.played.playing_seconds / SECONDS_PER_MINUTE,
                        account.played.pages, joined(account.played.channels).c_str(), account.played.advanced_seconds,
                        account.played.playing_seconds, account.ratio(), account.limit(), MINUTES_GOAL,
                        verdict(account.ratio() >= MINUTES_GOAL));
        }
        std::fflush(stdout);
        runs.push_back(std::move(*run));
    }
    if (runs.empty()) return;

    const Phase& one = runs.front().phase;
    std::printf("one account against the bare view: PSS %.2f, CPU %.2f times\n", one.mean_pss_kb / bare.mean_pss_kb,
                one.cpu_cores / bare.cpu_cores);
    std::string added_text;
    bool pss_met = runs.size() > 1;
    bool cpu_met = runs.size() > 1;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const double accounts_added = static_cast<double>(runs[i].count - 1);
        const double pss_added_kb = (runs[i].phase.mean_pss_kb - one.mean_pss_kb) / accounts_added;
        const double cpu_added = (runs[i].phase.cpu_cores - one.cpu_cores) / accounts_added;
        const double pss_ratio = pss_added_kb / bare.mean_pss_kb;
        const double cpu_ratio = cpu_added / bare.cpu_cores;
        pss_met = pss_met && pss_ratio <= PSS_GOAL;
        cpu_met = cpu_met && cpu_ratio <= CPU_GOAL;
        std::printf("%zu accounts: each account beyond the first adds %.1f MB PSS = %.2f x the bare view (goal <= %.2f: "
                    "%s), %.3f cores CPU = %.2f x the bare view (goal <= %.1f: %s)\n",
                    runs[i].count, mb(pss_added_kb), pss_ratio, PSS_GOAL, verdict(pss_ratio <= PSS_GOAL), cpu_added,
                    cpu_ratio, CPU_GOAL, verdict(cpu_ratio <= CPU_GOAL));
        char part[160];
        std::snprintf(part, sizeof part, "%s%zu: +%.1f MB (%.2f x), +%.3f cores (%.2f x)", added_text.empty() ? "" : "; ",
                      runs[i].count, mb(pss_added_kb), pss_ratio, cpu_added, cpu_ratio);
        added_text += part;
    }
    double lowest = 1e9;
    for (const auto& run : runs) {
        for (const auto& account : run.accounts) lowest = std::min(lowest, account.ratio());
    }
    std::printf("\n");
    std::fflush(stdout);

    std::string totals;
    for (const auto& run : runs) {
        char part[80];
        std::snprintf(part, sizeof part, "%s%.1f", totals.empty() ? "" : "/", mb(run.phase.mean_pss_kb));
        totals += part;
    }
    char line[640];
    std::snprintf(line, sizeof line,
                  "accounts: PSS %s MB for 1..%zu accounts (bare view %.1f MB, %.3f cores); added per account %s; "
                  "goals PSS <= %.2f x: %s, CPU <= %.1f x: %s; lowest minutes per minute played %.3f (goal >= %.1f: %s)",
                  totals.c_str(), runs.size(), mb(bare.mean_pss_kb), bare.cpu_cores,
                  added_text.empty() ? "none" : added_text.c_str(), PSS_GOAL, pss_met ? "met" : "missed", CPU_GOAL,
                  cpu_met ? "met" : "missed", lowest, MINUTES_GOAL, lowest >= MINUTES_GOAL ? "met" : "missed");
    summary.push_back(line);
}

}  // namespace lumbrake::bench
