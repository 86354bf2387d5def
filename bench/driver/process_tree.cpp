/*
 * Reads names, CPU times and memory from Linux's /proc and adds them up over a process and its
 * descendants. read_tree() takes a snapshot, which callers hand to a CpuLedger or a CpuSince. Both
 * keep the latest CPU figure for each pid, so a process that ends still counts. What it spent
 * after its last snapshot is lost, so snapshots must be taken regularly during a measurement.
 * Processes can end at any moment between two reads, and the readers here skip those.
 */
#include "bench/driver/process_tree.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumbrake::bench {

namespace {

// Files in /proc report a size of 0, so the text is read to its end and not by size. A file that
// can't be opened, as when the process has ended, gives an empty string.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The value in kB of a "Name:   1234 kB" line; 0 when there is none.
long kilobytes(const std::string& text, const std::string& name) {
    // The leading newline and the colon make the whole name match, so "Pss" doesn't hit "SwapPss:"
    // or "Pss_Dirty:". The first line has no newline before it and is tested apart.
    const auto at = text.find("\n" + name + ":");
    const auto start = at == std::string::npos ? (text.rfind(name + ":", 0) == 0 ? 0 : std::string::npos) : at + 1;
    if (start == std::string::npos) return 0;
    long value = 0;
    std::sscanf(text.c_str() + start + name.size() + 1, "%ld", &value);
    return value;
}

struct StatLine {
    std::string name;
    pid_t parent = 0;
    double cpu_seconds = 0;
};

bool read_stat(pid_t pid, StatLine& line) {
    const std::string text = read_text("/proc/" + std::to_string(pid) + "/stat");
    // A command name may itself hold spaces and brackets, so it runs from the first '(' to the
    // last ')': "12 (a) b) S 1" gives "a) b".
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos) return false;
    line.name = text.substr(open + 1, close - open - 1);
    // After the name: state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt utime stime
    char state = 0;
    int parent = 0;
    unsigned long long user = 0;
    unsigned long long system = 0;
    // Fields marked * are skipped and not counted, so a complete line gives exactly 4.
    if (std::sscanf(text.c_str() + close + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &parent,
                    &user, &system) != 4) {
        return false;
    }
    line.parent = parent;
    // The kernel counts in clock ticks: at 100 a second, 250 ticks are 2.5 seconds.
    line.cpu_seconds = static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return true;
}

}  // namespace

// Goes through /proc once to group all pids by parent, then walks down from the given one. A
// process whose parent has ended is listed under the one that took it over, so it is found only if
// that one belongs to the tree.
std::vector<pid_t> descendants_of(pid_t parent) {
    std::multimap<pid_t, pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // /proc also holds entries such as "self" and "meminfo", on which std::stol would throw.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        StatLine line;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        if (read_stat(pid, line)) children.emplace(line.parent, pid);
    }
    std::vector<pid_t> found;
    std::vector<pid_t> queue{parent};
    while (!queue.empty()) {
        const pid_t next = queue.back();
        queue.pop_back();
        const auto [first, last] = children.equal_range(next);
        for (auto it = first; it != last; ++it) {
            found.push_back(it->second);
            queue.push_back(it->second);
        }
    }
    return found;
}

// Only an unreadable stat file counts as failure, and figures is then left as it was. Memory that
// can't be read shows as 0.
bool read_figures(pid_t pid, ProcessFigures& figures) {
    StatLine line;
    if (!read_stat(pid, line)) return false;
    const std::string folder = "/proc/" + std::to_string(pid);
    figures.pid = pid;
    figures.name = line.name;
    figures.cpu_seconds = line.cpu_seconds;
    figures.rss_kb = kilobytes(read_text(folder + "/status"), "VmRSS");
    figures.pss_kb = kilobytes(read_text(folder + "/smaps_rollup"), "Pss");
    return true;
}

long TreeFigures::total_rss_kb() const {
    long total = root.rss_kb;
    for (const auto& other : others) total += other.rss_kb;
    return total;
}

// Pss can be added up across processes, Rss counts shared pages again in each: 100 kB shared by
// two processes add 200 to the Rss total but 100 to this one.
long TreeFigures::total_pss_kb() const {
    long total = root.pss_kb;
    for (const auto& other : others) total += other.pss_kb;
    return total;
}

// The tree is cleared first, so callers can reuse one object. After a false return it is empty,
// with pid 0 as its root.
bool read_tree(pid_t root, TreeFigures& tree) {
    tree = {};
    if (!read_figures(root, tree.root)) return false;
    for (const pid_t pid : descendants_of(root)) {
        ProcessFigures figures;
        if (read_figures(pid, figures)) tree.others.push_back(figures);
    }
    return true;
}

void CpuLedger::note(const TreeFigures& tree) {
    // The kernel's figure is a running total, so the new one replaces the old.
    last_[tree.root.pid] = tree.root.cpu_seconds;
    for (const auto& other : tree.others) last_[other.pid] = other.cpu_seconds;
}

// Includes time from before the first note(), so the cost of a stretch is the difference between
// two totals.
double CpuLedger::total_seconds() const {
    double total = 0;
    for (const auto& [pid, seconds] : last_) total += seconds;
    return total;
}

CpuSince::CpuSince(const TreeFigures& start) : root_(start.root.pid) {
    take(start.root, true);
    for (const auto& other : start.others) take(other, true);
}

void CpuSince::take(const ProcessFigures& figures, bool at_start) {
    // An existing entry is left alone, so the starting figure is set only once. A process at 4 s
    // at the start and 6 s later counts 2 s, while a helper first seen later at 1 s counts that
    // whole second.
    auto [entry, added] = seen_.try_emplace(figures.pid);
    if (added) {
        entry->second.name = figures.name;
        entry->second.order = static_cast<int>(seen_.size());
        entry->second.at_start = at_start ? figures.cpu_seconds : 0;
    }
    entry->second.last = figures.cpu_seconds;
}

void CpuSince::note(const TreeFigures& tree) {
    take(tree.root, false);
    for (const auto& other : tree.others) take(other, false);
}

std::vector<CpuSince::Share> CpuSince::shares() const {
    std::vector<std::pair<int, Share>> ordered;
    for (const auto& [pid, seen] : seen_) {
        // The map is in pid order, so the shares need sorting. Stored orders begin at 1, which
        // puts the root's 0 ahead of them.
        const int order = pid == root_ ? 0 : seen.order;
        ordered.push_back({order, Share{pid, seen.name, seen.last - seen.at_start}});
    }
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Share> result;
    for (auto& [order, share] : ordered) result.push_back(std::move(share));
    return result;
}

double CpuSince::total_seconds() const {
    double total = 0;
    for (const auto& [pid, seen] : seen_) total += seen.last - seen.at_start;
    return total;
}

}  // namespace lumbrake::bench
