// Memory over a long run: the whole program against the stand-in for an hour or more of real time,
// its worker's clock running `soak_scale` times faster, so that the run holds many hours of the
// worker's work: channel switches, claims, drop checks, a log that keeps growing. The panel is on show.
// Every process's resident memory (RSS) and proportional share (PSS) is read from /proc every 30 s;
// the web processes are told apart by keeping one page busy for a moment and seeing whose CPU time
// moves. The figures: each process's trend after the first `soak_mark` minutes, and how much it grew
// between the first ten minutes after that mark and the last ten minutes of the run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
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

constexpr auto SAMPLE_EVERY = 30s;
constexpr double LINE_EVERY_MINUTES = 5;
constexpr double WINDOW_MINUTES = 10;   // the two windows compared for growth
const std::string WEB_PROCESS = "WebKitWebProces";  // as /proc names it (15 characters)
const std::vector<std::string> LABELS{"host", "network process", "panel page", "worker page"};

struct Point {
    double minute = 0;
    long rss_kb = 0;
    long pss_kb = 0;
};

double mb(double kb) { return kb / 1024.0; }

// Least-squares slope of `value` over the points, in MB per hour.
template <typename Value>
double trend_mb_per_hour(const std::vector<Point>& points, Value value) {
    if (points.size() < 2) return 0;
    double mean_t = 0, mean_v = 0;
    for (const auto& p : points) {
        mean_t += p.minute;
        mean_v += static_cast<double>(value(p));
    }
    mean_t /= static_cast<double>(points.size());
    mean_v /= static_cast<double>(points.size());
    double covariance = 0, variance = 0;
    for (const auto& p : points) {
        covariance += (p.minute - mean_t) * (static_cast<double>(value(p)) - mean_v);
        variance += (p.minute - mean_t) * (p.minute - mean_t);
    }
    return variance > 0 ? covariance / variance * 60 / 1024 : 0;
}

struct Window {
    double mean_kb = 0;
    long low_kb = 0, high_kb = 0;
    int count = 0;
};

template <typename Value>
Window window_of(const std::vector<Point>& points, double from, double to, Value value) {
    Window window;
    for (const auto& p : points) {
        if (p.minute < from || p.minute > to) continue;
        const long v = value(p);
        window.low_kb = window.count == 0 ? v : std::min(window.low_kb, v);
        window.high_kb = window.count == 0 ? v : std::max(window.high_kb, v);
        window.mean_kb += static_cast<double>(v);
        ++window.count;
    }
    if (window.count > 0) window.mean_kb /= window.count;
    return window;
}

// Tells the pages' processes apart: the process whose CPU time moves while one page is kept busy.
class Labels {
public:
    Labels(ChildProcess& program) : program_(program) {}

    // Labels the web processes again when one has gone or a new one has come; false when the
    // program has ended.
    bool refresh(const TreeFigures& tree) {
        std::set<pid_t> web;
        for (const auto& other : tree.others) {
            if (other.name == WEB_PROCESS) web.insert(other.pid);
        }
        bool known = web.size() == by_pid_.size();
        for (const pid_t pid : web) known = known && by_pid_.count(pid) > 0;
        if (known) return true;
        by_pid_.clear();
        for (const std::string page : {"panel", "worker"}) {
            const auto pid = busy_process(page);
            if (pid) by_pid_[*pid] = page + " page";
        }
        // With one page's process found and one web process left, that one is the other page's (on a
        // loaded machine the playing worker page may keep the busy test from telling the panel's).
        std::vector<pid_t> unlabelled;
        for (const pid_t pid : web) {
            if (!by_pid_.count(pid)) unlabelled.push_back(pid);
        }
        if (web.size() == 2 && by_pid_.size() == 1 && unlabelled.size() == 1) {
            by_pid_[unlabelled.front()] = by_pid_.begin()->second == "panel page" ? "worker page" : "panel page";
        } else {
            for (const pid_t pid : unlabelled) by_pid_[pid] = "other web process " + std::to_string(pid);
        }
        ++relabelled_;
        return true;
    }

    std::string label_of(const ProcessFigures& figures, pid_t root) const {
        if (figures.pid == root) return "host";
        if (figures.name == "WebKitNetworkPr") return "network process";
        const auto found = by_pid_.find(figures.pid);
        return found != by_pid_.end() ? found->second : figures.name + " " + std::to_string(figures.pid);
    }

    int times_labelled() const { return relabelled_; }

private:
    // The process whose CPU time moved by at least 0.2 s (the busy page computes for 1.5 s of wall
    // time, so on a loaded machine for less CPU time) and by more than three times any other's;
    // tried a few times, since a page may be loading meanwhile.
    std::optional<pid_t> busy_process(const std::string& page) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(2s);
            TreeFigures before;
            if (!read_tree(program_.pid(), before)) return std::nullopt;
            program_.order("mark " + page);
            const auto answer = program_.wait_for("marked", 60s);
            TreeFigures after;
            if (!answer || !read_tree(program_.pid(), after)) return std::nullopt;
            if (!answer->value("ok", false)) continue;
            std::vector<std::pair<double, pid_t>> moved;
            for (const auto& now : after.others) {
                if (now.name != WEB_PROCESS) continue;
                double then = 0;
                for (const auto& old : before.others) {
                    if (old.pid == now.pid) then = old.cpu_seconds;
                }
                moved.emplace_back(now.cpu_seconds - then, now.pid);
            }
            std::sort(moved.rbegin(), moved.rend());
            if (!moved.empty() && moved[0].first >= 0.2 && (moved.size() < 2 || moved[0].first > 3 * moved[1].first)) {
                return moved[0].second;
            }
        }
        return std::nullopt;
    }

    ChildProcess& program_;
    std::map<pid_t, std::string> by_pid_;
    int relabelled_ = 0;
};

std::string cell(const std::map<std::string, Point>& row, const std::string& label) {
    const auto found = row.find(label);
    if (found == row.end()) return "         -        ";
    char text[64];
    std::snprintf(text, sizeof text, "%7.1f /%7.1f MB", mb(static_cast<double>(found->second.rss_kb)),
                  mb(static_cast<double>(found->second.pss_kb)));
    return text;
}

}  // namespace

void run_soak_bench(const BenchSetup& setup, Summary& summary) {
    const double run_minutes = static_cast<double>(setup.soak_time.count()) / 60;
    const double mark = static_cast<double>(setup.soak_mark.count()) / 60;
    std::printf("== 9. Memory over %.0f minutes, the worker's clock %.0f times as fast (%.1f hours of its work), "
                "panel on show ==\n",
                run_minutes, setup.soak_scale, run_minutes * setup.soak_scale / 60);
    std::printf("%6s | %-18s | %-18s | %-18s | %-18s | %s\n", "minute", "host RSS / PSS", "network process",
                "panel page", "worker page", "total RSS / PSS");
    std::fflush(stdout);

    testing::TwitchStandin standin("two_campaigns", setup.soak_time + std::chrono::seconds(900));
    ChildProcess program(setup.program,
                         {"soak", standin.gql_url(), standin.site_root(), setup.signed_in_home("soak-program").string(),
                          std::to_string(setup.soak_scale)},
                         setup.log_file("soak-program"));
    const auto stop = [&] {
        program.order("quit");
        program.wait_end(30s);
        reap_orphans(10s);
    };
    const auto ready = program.wait_for("page_ready", 90s);
    if (!ready || !ready->value("page_ready", false)) {
        std::printf("the program did not start: %s\n", ready ? ready->dump().c_str() : "nothing");
        summary.push_back("soak: no figures (the program did not start)");
        stop();
        return;
    }

    Labels labels(program);
    std::map<std::string, std::vector<Point>> series;
    double next_line = 0;
    bool alive = true;
    while (true) {
        const double minute = (epoch_ms() - program.started_ms()) / 60000;
        TreeFigures tree;
        if (!read_tree(program.pid(), tree)) {
            alive = false;
            break;
        }
        labels.refresh(tree);
        if (!read_tree(program.pid(), tree)) {  // again, after any marking
            alive = false;
            break;
        }
        std::map<std::string, Point> row;
        long total_rss = 0, total_pss = 0;
        for (const auto* figures : [&] {
                 std::vector<const ProcessFigures*> all{&tree.root};
                 for (const auto& other : tree.others) all.push_back(&other);
                 return all;
             }()) {
            const std::string label = labels.label_of(*figures, tree.root.pid);
            Point point{minute, figures->rss_kb, figures->pss_kb};
            auto& slot = row[label];
            slot.minute = minute;
            slot.rss_kb += point.rss_kb;
            slot.pss_kb += point.pss_kb;
            total_rss += point.rss_kb;
            total_pss += point.pss_kb;
        }
        for (const auto& [label, point] : row) series[label].push_back(point);
        series["total"].push_back({minute, total_rss, total_pss});
        if (minute >= next_line || minute >= run_minutes) {
            std::printf("%6.1f | %s | %s | %s | %s | %7.1f /%7.1f MB\n", minute, cell(row, "host").c_str(),
                        cell(row, "network process").c_str(), cell(row, "panel page").c_str(),
                        cell(row, "worker page").c_str(), mb(static_cast<double>(total_rss)),
                        mb(static_cast<double>(total_pss)));
            std::fflush(stdout);
            next_line += LINE_EVERY_MINUTES;
        }
        if (minute >= run_minutes) break;
        std::this_thread::sleep_for(SAMPLE_EVERY);
    }
    if (!alive) std::printf("the program ended before the time was up; see %s\n", setup.log_file("soak-program").c_str());

    program.order("count");
    const auto counted = program.wait_for("count", 30s);
    stop();

    std::size_t gql = 0, channel_loads = 0, drop_claims = 0, bonus_claims = 0;
    for (const auto& request : standin.requests()) {
        const std::string& path = request.request.path;
        if (request.kind != "page") {
            ++gql;
        } else if (path.rfind("/events/", 0) == 0) {
            if (path.size() > 13 && path.compare(path.size() - 13, 13, "/drop-claimed") == 0) ++drop_claims;
            if (path.size() > 14 && path.compare(path.size() - 14, 14, "/bonus-claimed") == 0) ++bonus_claims;
        } else if (path != "/404" && path != "/login" && path.rfind("/img/", 0) != 0 &&
                   path.rfind("/hls/", 0) != 0) {  // the stream's playlist and segments are no page
            ++channel_loads;
        }
    }
    std::printf("the program's work: %zu channel pages loaded, %zu drop claims and %zu points claims clicked, "
                "%zu GraphQL requests; the panel's log view holds %s lines (the host keeps its newest %s); the "
                "web processes were told apart %d times\n",
                channel_loads, drop_claims, bonus_claims, gql,
                counted ? counted->value("page_log_lines", nlohmann::json()).dump().c_str() : "?",
                counted ? counted->value("host_log_lines", nlohmann::json()).dump().c_str() : "?",
                labels.times_labelled());

    const double end = series["total"].empty() ? run_minutes : series["total"].back().minute;
    std::printf("from minute %.0f on (trend: least squares over every reading; growth: the mean of the last %.0f "
                "minutes against the mean of minutes %.0f-%.0f, whose range is the noise):\n",
                mark, WINDOW_MINUTES, mark, mark + WINDOW_MINUTES);
    std::vector<std::string> labels_seen = LABELS;
    for (const auto& [label, points] : series) {
        if (std::find(labels_seen.begin(), labels_seen.end(), label) == labels_seen.end() && label != "total") {
            labels_seen.push_back(label);
        }
    }
    labels_seen.push_back("total");
    bool met = true;
    std::string summary_line = "soak (" + std::to_string(static_cast<int>(run_minutes)) + " min, worker clock x" +
                               std::to_string(static_cast<int>(setup.soak_scale)) + "), RSS growth after minute " +
                               std::to_string(static_cast<int>(mark)) + ":";
    for (const auto& label : labels_seen) {
        std::vector<Point> after;
        for (const auto& p : series[label]) {
            if (p.minute >= mark) after.push_back(p);
        }
        if (after.empty()) continue;
        const auto rss = [](const Point& p) { return p.rss_kb; };
        const auto pss = [](const Point& p) { return p.pss_kb; };
        const Window early = window_of(after, mark, mark + WINDOW_MINUTES, rss);
        const Window late = window_of(after, end - WINDOW_MINUTES, end, rss);
        const Window early_pss = window_of(after, mark, mark + WINDOW_MINUTES, pss);
        const Window late_pss = window_of(after, end - WINDOW_MINUTES, end, pss);
        const double growth = late.mean_kb - early.mean_kb;
        const double noise = static_cast<double>(std::max(early.high_kb - early.low_kb, 1024L));
        const bool within = growth <= noise;
        if (label != "total" && !within) met = false;
        std::printf("  %-22s RSS %7.1f -> %7.1f MB (growth %+6.1f MB, noise %4.1f MB: %s), trend %+6.2f MB/h; "
                    "PSS %7.1f -> %7.1f MB, trend %+6.2f MB/h\n",
                    label.c_str(), mb(early.mean_kb), mb(late.mean_kb), mb(growth), mb(noise),
                    within ? "within" : "BEYOND", trend_mb_per_hour(after, rss), mb(early_pss.mean_kb),
                    mb(late_pss.mean_kb), trend_mb_per_hour(after, pss));
        char part[160];
        std::snprintf(part, sizeof part, " %s %+.1f MB (%+.2f MB/h);", label.c_str(), mb(growth),
                      trend_mb_per_hour(after, rss));
        summary_line += part;
    }
    std::printf("goal: no growth beyond noise after minute %.0f: %s\n\n", mark, met ? "met" : "MISSED");
    summary_line += met ? " goal no growth beyond noise: met" : " goal no growth beyond noise: MISSED";
    summary.push_back(summary_line);
    std::fflush(stdout);
}

}  // namespace lumbrake::bench
