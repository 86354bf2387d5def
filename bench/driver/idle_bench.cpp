// Memory and CPU over a long run with the panel hidden ("--startup"): the program signed in to the
// stand-in, doing its passes, next to the floor (a hidden bare window with an empty page), both
// running at the same time. Read from /proc: the host process, and the total over it and all its
// descendants (the engine's web and network processes).
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/child_channel.h"
#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "bench/driver/process_tree.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

namespace {

using namespace std::chrono_literals;

// The pause between readings, to which the time of the readings themselves is added. An hour gives
// at most about 720 of them.
constexpr auto SAMPLE_EVERY = 5s;

struct Reading {
    double at_s = 0;       // seconds since the process was started
    TreeFigures tree;
    double tree_cpu_s = 0; // CPU time of every process of the tree ever seen
};

// Reads of one process tree over the run.
class Watch {
public:
    // Keeps a reference to the child, which must therefore outlive the watch.
    Watch(const ChildProcess& child, double mark_s) : child_(child), mark_s_(mark_s) {}

    // Takes one reading and updates the mark, the list and the last reading. When the tree cannot
    // be read it returns false and leaves them alone, so the figures of the last good reading can
    // still be reported after the process is gone.
    bool read() {
        Reading reading;
        // Age of this child by its own start time, so the program and the floor are each measured
        // against their own running time.
        reading.at_s = (epoch_ms() - child_.started_ms()) / 1000;
        if (!read_tree(child_.pid(), reading.tree)) return false;
        // The ledger has to see each reading before its total is asked for, or that total would
        // lag one reading behind.
        ledger_.note(reading.tree);
        reading.tree_cpu_s = ledger_.total_seconds();
        // Set once, by the first reading at or past the mark: with a mark of 600 s and readings at
        // 598 s and 603 s, it is the one at 603 s.
        if (!mark_ && reading.at_s >= mark_s_) mark_ = reading;
        // Stands after the line that sets the mark, so the mark's own reading is the first in the
        // list.
        if (mark_) host_rss_after_mark_.emplace_back(reading.at_s, reading.tree.root.rss_kb);
        last_ = reading;
        return true;
    }

    const std::optional<Reading>& mark() const { return mark_; }
    const std::optional<Reading>& last() const { return last_; }
    // The host's resident memory at each reading from the mark on: (seconds, kB).
    const std::vector<std::pair<double, long>>& host_rss_after_mark() const { return host_rss_after_mark_; }

private:
    const ChildProcess& child_;
    double mark_s_;
    CpuLedger ledger_;
    std::optional<Reading> mark_;
    std::optional<Reading> last_;
    std::vector<std::pair<double, long>> host_rss_after_mark_;
};

double mb(long kb) { return static_cast<double>(kb) / 1024.0; }

// Whole megabytes, rounded down: 2047 kB shows as 1 MB.
std::string processes_text(const TreeFigures& tree) {
    std::string text = tree.root.name + " " + std::to_string(tree.root.rss_kb / 1024) + " MB";
    for (const auto& other : tree.others) text += ", " + other.name + " " + std::to_string(other.rss_kb / 1024) + " MB";
    return text;
}

struct Outcome {
    // -1 stands for "no figure" here and in the memory fields, and the goal checks in
    // run_idle_bench test for it. The trend starts at 0 instead, since a real slope can be
    // negative.
    double host_cpu = -1, host_cpu_after_mark = -1, tree_cpu = -1;
    long host_rss_mark = -1, host_rss_end = -1, total_rss_end = -1, total_pss_end = -1;
    long host_rss_low = -1, host_rss_high = -1;  // over the readings from the mark on
    double host_rss_trend_mb_per_hour = 0;       // least-squares slope over those readings
};

// The least-squares slope of the readings, in MB per hour.
double trend_mb_per_hour(const std::vector<std::pair<double, long>>& readings) {
    // One point has no slope.
    if (readings.size() < 2) return 0;
    double mean_t = 0, mean_kb = 0;
    for (const auto& [t, kb] : readings) {
        mean_t += t;
        mean_kb += static_cast<double>(kb);
    }
    mean_t /= static_cast<double>(readings.size());
    mean_kb /= static_cast<double>(readings.size());
    // Both sums are left undivided by the number of readings, because that number cancels out in
    // the quotient.
    double covariance = 0, variance = 0;
    for (const auto& [t, kb] : readings) {
        covariance += (t - mean_t) * (static_cast<double>(kb) - mean_kb);
        variance += (t - mean_t) * (t - mean_t);
    }
    // Turns kB per second into MB per hour. Readings of 102400 kB at 0 s and 103424 kB at 3600 s
    // give 1843200 / 6480000 = 0.284 kB per second, which is 1 MB per hour. The variance is 0 when
    // all readings share one time, and the division is then skipped.
    return variance > 0 ? covariance / variance * 3600 / 1024 : 0;
}

Outcome outcome_of(const Watch& watch) {
    Outcome outcome;
    if (!watch.last()) return outcome;
    const auto& end = *watch.last();
    // CPU seconds are cumulative, so this is the average since the start, as a percentage of one
    // core: 18 s over 3600 s is 0.5.
    outcome.host_cpu = 100 * end.tree.root.cpu_seconds / end.at_s;
    outcome.tree_cpu = 100 * end.tree_cpu_s / end.at_s;
    outcome.host_rss_end = end.tree.root.rss_kb;
    outcome.total_rss_end = end.tree.total_rss_kb();
    outcome.total_pss_end = end.tree.total_pss_kb();
    for (const auto& [t, kb] : watch.host_rss_after_mark()) {
        // The low needs the test for -1, or no reading would ever be below it; the high starts
        // under any real reading and needs none.
        if (outcome.host_rss_low < 0 || kb < outcome.host_rss_low) outcome.host_rss_low = kb;
        if (kb > outcome.host_rss_high) outcome.host_rss_high = kb;
    }
    outcome.host_rss_trend_mb_per_hour = trend_mb_per_hour(watch.host_rss_after_mark());
    if (watch.mark()) {
        const auto& mark = *watch.mark();
        outcome.host_rss_mark = mark.tree.root.rss_kb;
        // When the mark is also the last reading there is no time between them to divide by, and
        // the figure stays -1.
        if (end.at_s > mark.at_s) {
            // Takes out what was used before the mark: 20 s at 600 s and 35 s at 3600 s give 100 *
            // 15 / 3000 = 0.5 %.
            outcome.host_cpu_after_mark = 100 * (end.tree.root.cpu_seconds - mark.tree.root.cpu_seconds) / (end.at_s - mark.at_s);
        }
    }
    return outcome;
}

void print_outcome(const char* who, const Outcome& o, double mark_min, double end_min) {
    std::printf("%-8s host CPU %.3f %% of one core over the whole run (%.3f %% from minute %.0f on); all its processes "
                "%.3f %%\n",
                who, o.host_cpu, o.host_cpu_after_mark, mark_min, o.tree_cpu);
    std::printf("%-8s host RSS %.1f MB at minute %.0f, %.1f MB at minute %.0f (change %+.1f MB); total RSS %.1f MB, "
                "total PSS %.1f MB\n",
                who, mb(o.host_rss_mark), mark_min, mb(o.host_rss_end), end_min, mb(o.host_rss_end - o.host_rss_mark),
                mb(o.total_rss_end), mb(o.total_pss_end));
    std::printf("%-8s host RSS from minute %.0f on: between %.1f and %.1f MB, trend %+.2f MB per hour\n", who, mark_min,
                mb(o.host_rss_low), mb(o.host_rss_high), o.host_rss_trend_mb_per_hour);
}

}  // namespace

void run_idle_bench(const BenchSetup& setup, Summary& summary) {
    const double run_s = static_cast<double>(setup.idle_time.count());
    const double mark_s = static_cast<double>(setup.idle_mark.count());
    std::printf("== 4. Memory and CPU over %.0f minutes, panel hidden (\"--startup\"), next to a hidden floor ==\n",
                run_s / 60);
    std::printf("%6s | %12s %10s %12s %12s | %12s %10s %12s %12s\n", "minute", "host RSS", "host CPU", "total RSS",
                "total PSS", "floor RSS", "floor CPU", "total RSS", "total PSS");
    std::fflush(stdout);

    // Declared before both programs, so it is destroyed after them and is still there while they
    // shut down on an early exit by exception.
    testing::TwitchStandin standin("two_campaigns", setup.idle_time + std::chrono::seconds(600));
    ChildProcess program(setup.program,
                         {"idle", standin.gql_url(), standin.site_root(), setup.signed_in_home("idle-program").string(),
                          "--startup"},
                         setup.log_file("idle-program"));
    ChildProcess floor(setup.floor, {"idle", setup.empty_home("idle-floor").string(), "--hidden"},
                       setup.log_file("idle-floor"));
    // The two waits run one after the other, but both programs are already starting. A "ready"
    // from the floor waits in its pipe meanwhile.
    const auto program_ready = program.wait_for("ready", 60s);
    const auto floor_ready = floor.wait_for("ready", 60s);
    if (!program_ready || program_ready->contains("error") || !floor_ready || floor_ready->contains("error")) {
        std::printf("a program did not start: %s / %s\n", program_ready ? program_ready->dump().c_str() : "nothing",
                    floor_ready ? floor_ready->dump().c_str() : "nothing");
        summary.push_back("memory and CPU: no figures (a program did not start)");
        // Both get the order before either is waited for, so they shut down side by side.
        // reap_orphans comes last because it collects any child, these two included.
        program.order("quit");
        floor.order("quit");
        program.wait_end(20s);
        floor.wait_end(20s);
        reap_orphans(10s);
        return;
    }

    Watch program_watch(program, mark_s);
    Watch floor_watch(floor, mark_s);
    double next_line_s = 60;
    bool alive = true;
    while (alive) {
        std::this_thread::sleep_for(SAMPLE_EVERY);
        // The program's age decides when lines are printed and when the run ends, for the floor as
        // well.
        const double at_s = (epoch_ms() - program.started_ms()) / 1000;
        const bool last = at_s >= run_s;
        // If the program cannot be read, the floor is not read in this round either, and its last
        // reading stays one round older.
        alive = program_watch.read() && floor_watch.read();
        if (!alive) break;
        // The last reading gets a line even between two full minutes.
        if (at_s >= next_line_s || last) {
            const auto& p = *program_watch.last();
            const auto& f = *floor_watch.last();
            std::printf("%6.1f | %9.1f MB %8.2f s %9.1f MB %9.1f MB | %9.1f MB %8.2f s %9.1f MB %9.1f MB\n", at_s / 60,
                        mb(p.tree.root.rss_kb), p.tree.root.cpu_seconds, mb(p.tree.total_rss_kb()), mb(p.tree.total_pss_kb()),
                        mb(f.tree.root.rss_kb), f.tree.root.cpu_seconds, mb(f.tree.total_rss_kb()), mb(f.tree.total_pss_kb()));
            std::fflush(stdout);
            // Moves on from the planned time, not from at_s, so late readings do not push later
            // lines back: one printed at 63 s is still followed by one due at 120 s.
            next_line_s += 60;
        }
        // Leaves with alive still true, which is how the message below tells a finished run from
        // one cut short.
        if (last) break;
    }
    if (!alive) std::printf("a program ended before the time was up; see %s\n", setup.work.c_str());
    if (program_watch.last()) std::printf("program processes at the end: %s\n", processes_text(program_watch.last()->tree).c_str());
    if (floor_watch.last()) std::printf("floor processes at the end:   %s\n", processes_text(floor_watch.last()->tree).c_str());

    // The process lists above come from stored readings, so they could be printed here too, but
    // the quit must come after the final reading.
    program.order("quit");
    floor.order("quit");
    program.wait_end(20s);
    floor.wait_end(20s);
    reap_orphans(10s);

    std::size_t gql = 0, pages = 0;
    for (const auto& request : standin.requests()) {
        // Anything that is not a page counts as GraphQL. Among the pages, paths under /events/ and
        // /img/ are left out of the count.
        if (request.kind != "page") {
            ++gql;
        } else if (request.request.path.rfind("/events/", 0) != 0 && request.request.path.rfind("/img/", 0) != 0) {
            ++pages;
        }
    }
    std::printf("the program's work meanwhile: %zu GraphQL requests, %zu pages loaded from the stand-in\n", gql, pages);

    // The age at the last good reading, so a run that was cut short reports the minute it reached,
    // not the one planned.
    const double end_min = program_watch.last() ? program_watch.last()->at_s / 60 : run_s / 60;
    const auto p = outcome_of(program_watch);
    const auto f = outcome_of(floor_watch);
    print_outcome("program", p, mark_s / 60, end_min);
    print_outcome("floor", f, mark_s / 60, end_min);
    // Without the first test, a missing figure of -1 would pass as under 0.5.
    const bool cpu_met = p.host_cpu >= 0 && p.host_cpu < 0.5;
    // Compares two single readings with no tolerance, so one kB more at the end misses the goal;
    // the range and trend show whether that was noise. A run that never reached the mark misses it
    // too.
    const bool growth_met = p.host_rss_mark >= 0 && p.host_rss_end <= p.host_rss_mark;
    std::printf("goals: host CPU under 0.5 %% on average: %s; no growth of host RSS from minute %.0f to %.0f: %s\n\n",
                cpu_met ? "met" : "MISSED", mark_s / 60, end_min, growth_met ? "met" : "MISSED");
    std::fflush(stdout);

    char line[512];
    // snprintf cuts a text that does not fit in the buffer, so a longer wording may need a larger
    // one.
    std::snprintf(line, sizeof line,
                  "memory and CPU (%.0f min, --startup): host CPU %.3f %% (goal < 0.5 %%: %s), host RSS %.1f MB at minute "
                  "%.0f -> %.1f MB at minute %.0f (goal no growth: %s; readings %.1f..%.1f MB, trend %+.2f MB/h), "
                  "total RSS %.1f MB (PSS %.1f MB)",
                  end_min, p.host_cpu, cpu_met ? "met" : "missed", mb(p.host_rss_mark), mark_s / 60, mb(p.host_rss_end),
                  end_min, growth_met ? "met" : "missed", mb(p.host_rss_low), mb(p.host_rss_high),
                  p.host_rss_trend_mb_per_hour, mb(p.total_rss_end), mb(p.total_pss_end));
    summary.push_back(line);
    std::snprintf(line, sizeof line,
                  "memory and CPU, floor: host CPU %.3f %%, host RSS %.1f MB -> %.1f MB, total RSS %.1f MB (PSS %.1f MB)",
                  f.host_cpu, mb(f.host_rss_mark), mb(f.host_rss_end), mb(f.total_rss_end), mb(f.total_pss_end));
    summary.push_back(line);
}

}  // namespace lumbrake::bench
