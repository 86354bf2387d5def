#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace lumbrake::bench {

// One process as /proc shows it at one moment.
struct ProcessFigures {
    pid_t pid = 0;
    std::string name;          // the command name, e.g. "WebKitWebProcess"
    double cpu_seconds = 0;    // user and system time so far
    long rss_kb = 0;           // resident memory (VmRSS)
    long pss_kb = 0;           // proportional share of resident memory (Pss), shared pages split
};

// The processes whose parent is `parent`, then theirs, and so on (the parent itself not included).
std::vector<pid_t> descendants_of(pid_t parent);

// The figures of one process; false when it has ended.
bool read_figures(pid_t pid, ProcessFigures& figures);

// A process and all its descendants at one moment.
struct TreeFigures {
    ProcessFigures root;
    std::vector<ProcessFigures> others;

    long total_rss_kb() const;
    long total_pss_kb() const;
};

// False when the root has ended.
bool read_tree(pid_t root, TreeFigures& tree);

// The CPU time of every process of a tree that was ever seen, by pid: the last figure read for each,
// so that the time of a helper process that ended is not lost.
class CpuLedger {
public:
    void note(const TreeFigures& tree);
    double total_seconds() const;

private:
    std::map<pid_t, double> last_;
};

// The CPU time that each process of a tree spent from one reading on: processes present at that
// reading count from their figure then, later ones from their start; one that ended keeps what it
// had spent when it was last read.
class CpuSince {
public:
    explicit CpuSince(const TreeFigures& start);
    void note(const TreeFigures& tree);

    struct Share {
        pid_t pid = 0;
        std::string name;
        double seconds = 0;
    };
    // The root first, then the others in the order they were first seen.
    std::vector<Share> shares() const;
    double total_seconds() const;

private:
    struct Seen {
        std::string name;
        double at_start = 0;
        double last = 0;
        int order = 0;
    };
    void take(const ProcessFigures& figures, bool at_start);

    pid_t root_ = 0;
    std::map<pid_t, Seen> seen_;
};

}  // namespace lumbrake::bench
