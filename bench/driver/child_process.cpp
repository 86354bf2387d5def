/*
 * Starts a measured program with its three standard streams redirected and talks to it in lines:
 * orders go down one pipe, and output comes back through another, gathers in buffer_ and is split
 * into messages and log text. wait_for is built on next_message, so a message taken by one is gone
 * for the other. wait_end collects the child's exit status and sets ended_, which keeps a later
 * call or the destructor from waiting again. reap_orphans waits for any child, so it would also
 * swallow the status of a ChildProcess still running.
 */
#include "bench/driver/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "bench/child_channel.h"
#include "bench/driver/process_tree.h"

extern char** environ;

namespace lumbrake::bench {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::runtime_error system_failure(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::filesystem::path& log_file) {
    int input[2];
    int output[2];
    // With close-on-exec the child keeps just the dup2 copies, which do not carry the flag.
    // Otherwise it would hold the write end of its own standard input and never see it close.
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) throw system_failure("pipe");
    log_fd_ = open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log_fd_ < 0) throw system_failure("open " + log_file.string());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, log_fd_, STDERR_FILENO);

    std::vector<std::string> texts{program.string()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of texts, so texts must be complete before this loop
    // and stay unchanged until the spawn.
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);

    started_ms_ = epoch_ms();
    const int failure = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copies by now. If output[1] stayed open here, reading from_child_
    // would never report the end of the output.
    close(input[0]);
    close(output[1]);
    to_child_ = input[1];
    from_child_ = output[0];
    if (failure != 0) {
        // posix_spawn returns its error number, while system_failure reads errno.
        errno = failure;
        throw system_failure("cannot start " + program.string());
    }
}

ChildProcess::~ChildProcess() {
    if (!ended_) wait_end(5s);
    for (int fd : {to_child_, from_child_, log_fd_}) {
        if (fd >= 0) close(fd);
    }
}

std::optional<nlohmann::json> ChildProcess::next_message(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // Lines already buffered are handled before the clock is looked at, so even a zero timeout
        // can give a message. A line still without its newline stays in buffer_ for a later read.
        for (auto end = buffer_.find('\n'); end != std::string::npos; end = buffer_.find('\n')) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            if (line.rfind("BENCH ", 0) == 0) {
                try {
                    return nlohmann::json::parse(line.substr(6));
                } catch (const nlohmann::json::exception&) {
                    // An "error" message makes wait_for return at once instead of running into its
                    // timeout.
                    return nlohmann::json{{"error", "unreadable message: " + line}};
                }
            }
            // Anything else the program prints is its own output: keep it with its log.
            line += '\n';
            [[maybe_unused]] const auto written = write(log_fd_, line.data(), line.size());
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // This also keeps a negative number from poll, which would take it as "wait without
        // limit".
        if (left.count() <= 0) return std::nullopt;
        pollfd entry{from_child_, POLLIN, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t got = read(from_child_, chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;  // the program closed its output
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

std::optional<nlohmann::json> ChildProcess::wait_for(const std::string& key, std::chrono::milliseconds timeout) {
    // One deadline covers all the messages dropped on the way, so a talkative program cannot
    // stretch the wait.
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto message = next_message(left);
        if (!message) return std::nullopt;
        if (message->contains(key) || message->contains("error")) return message;
    }
}

void ChildProcess::order(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] const auto written = write(to_child_, text.data(), text.size());
}

int ChildProcess::wait_end(std::chrono::milliseconds timeout) {
    if (ended_) return -1;
    const auto deadline = Clock::now() + timeout;
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) break;
        // There is no such child to collect, for instance because another waitpid(-1) took it.
        if (done < 0) {
            ended_ = true;
            return -1;
        }
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon; it also clears the
            // zombie.
            waitpid(pid_, &status, 0);
            ended_ = true;
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    ended_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void adopt_orphans() {
    // Without this, orphaned grandchildren would go to another reaper, and the waitpid in
    // reap_orphans would not see them.
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) throw system_failure("prctl(PR_SET_CHILD_SUBREAPER)");
}

void reap_orphans(std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    bool killed = false;
    while (true) {
        int status = 0;
        const pid_t done = waitpid(-1, &status, WNOHANG);
        if (done < 0 && errno == ECHILD) return;  // none left
        // Goes straight on to the next ended child; the sleep below is for when children remain
        // but none has ended.
        if (done > 0) continue;
        if (Clock::now() >= deadline) {
            if (killed) return;  // a process that outlives SIGKILL is not ours to wait for
            // Every child the driver still has is a leftover of a measured program.
            for (const pid_t pid : descendants_of(getpid())) kill(pid, SIGKILL);
            killed = true;
            deadline = Clock::now() + 5s;
        }
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace lumbrake::bench
