/*
 * Finds the engine's processes by taking one snapshot of /proc and walking the parent links down
 * from this process. Killing them starts from the same search, so processes outside this test's
 * own tree are left alone.
 */
#include "tests/support/engine_processes.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace lumbrake::testing {

namespace {

struct Entry {
    pid_t parent = 0;
    std::string name;
};

// Every process's parent and command name, from /proc/<pid>/stat.
std::map<pid_t, Entry> process_table() {
    std::map<pid_t, Entry> table;
    for (const auto& folder : std::filesystem::directory_iterator("/proc")) {
        const std::string id = folder.path().filename().string();
        // Only folders named by a number are processes; entries such as "self" or "meminfo" are
        // passed over.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream file(folder.path() / "stat");
        std::stringstream text;
        text << file.rdbuf();
        const std::string stat = text.str();
        const auto open = stat.find('(');
        // A command name may itself hold spaces and brackets, so it runs to the last closing one:
        // "12 (a) b) S 1" gives the name "a) b", state S and parent 1.
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;  // it has just ended
        Entry entry;
        entry.name = stat.substr(open + 1, close - open - 1);
        char state = 0;
        int parent = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        entry.parent = parent;
        table.emplace(static_cast<pid_t>(std::stol(id)), entry);
    }
    return table;
}

}  // namespace

std::vector<pid_t> web_processes() {
    const auto table = process_table();
    std::vector<pid_t> found;
    std::vector<pid_t> ancestors{getpid()};
    while (!ancestors.empty()) {
        const pid_t parent = ancestors.back();
        ancestors.pop_back();
        for (const auto& [pid, entry] : table) {
            if (entry.parent != parent) continue;
            // Queued whatever its name, so that web processes started through a helper process are
            // reached too.
            ancestors.push_back(pid);
            // The kernel keeps the first 15 characters of a command name.
            if (entry.name == std::string("WebKitWebProcess").substr(0, 15)) found.push_back(pid);
        }
    }
    return found;
}

std::vector<pid_t> kill_web_processes() {
    const auto found = web_processes();
    for (const pid_t pid : found) kill(pid, SIGKILL);
    return found;
}

}  // namespace lumbrake::testing
