#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumbrake::bench {

// A measured program started by the driver. Its "BENCH <json>" lines on standard output are its
// messages; everything else it writes goes to `log_file`. Orders go to its standard input.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& log_file);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Wall-clock time (ms since the epoch) taken just before the process was started.
    double started_ms() const { return started_ms_; }

    // The next message; no value after `timeout` or when the program has closed its output.
    std::optional<nlohmann::json> next_message(std::chrono::milliseconds timeout);
    // The next message that has `key`, or one with "error" (returned as well); others are dropped.
    std::optional<nlohmann::json> wait_for(const std::string& key, std::chrono::milliseconds timeout);
    void order(const std::string& line);

    // Waits for the end; kills the program when it has not ended after `timeout`. Its exit status, or
    // -1 when it was killed or ended by a signal.
    int wait_end(std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    int log_fd_ = -1;
    double started_ms_ = 0;
    std::string buffer_;
    bool ended_ = false;
};

// The driver adopts the orphans of the programs it starts (the engine's helper processes outlive a
// program by a moment); this waits until every such process has ended, killing those left after
// `timeout`. Call it only when no ChildProcess is running.
void reap_orphans(std::chrono::milliseconds timeout);

// Makes the calling process the adopter of its descendants' orphans.
void adopt_orphans();

}  // namespace lumbrake::bench
