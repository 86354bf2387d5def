/*
 * Drives a program in a desktop session through its life: start, sign-in, channel changes and
 * quit, with messages read through ChildProcess::wait_for. A caller that gets a program must pass
 * it to end_program later; on a failed start that has already been done. played_time stands apart
 * and sums up the pages' playback.
 */
#include "bench/driver/desktop_program.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

namespace lumbrake::bench {

using namespace std::chrono_literals;

std::unique_ptr<ChildProcess> start_signed_in_under_window_manager(const BenchSetup& setup, const std::string& mode,
                                                                   const testing::TwitchStandin& standin,
                                                                   const std::string& label, Summary& summary) {
    const std::filesystem::path session = std::filesystem::path(LUMBRAKE_SOURCE_DIR) / "tests" / "desktop-session";
    // The mode also picks the home directory and the log file, so two runs in one mode share those
    // names.
    auto program = std::make_unique<ChildProcess>(
        session,
        std::vector<std::string>{"x11", setup.program.string(), mode, standin.gql_url(), standin.site_root(),
                                 setup.empty_home(mode).string()},
        setup.log_file(mode));
    const auto started = program->wait_for("signed_in", 180s);
    // A message with "signed_in" set to false counts as a failure, just like an error or silence.
    if (!started || started->contains("error") || !started->value("signed_in", false)) {
        std::printf("the program did not sign in and start: %s\n\n", started ? started->dump().c_str() : "nothing");
        summary.push_back(label + ": no figures (no sign-in)");
        end_program(*program);
        return nullptr;
    }
    std::printf("signed in; first channel %s\n", started->value("channel", std::string()).c_str());
    std::fflush(stdout);
    return program;
}

void end_program(ChildProcess& program) {
    program.order("quit");
    program.wait_end(30s);
    // Comes after wait_end, which needs to collect the program's own status first.
    reap_orphans(10s);
}

bool follow_switch(ChildProcess& program, std::chrono::milliseconds wait) {
    const auto message = program.wait_for("switched", wait);
    // Silence covers both a timeout and closed output, so true means no more than that no failure
    // was reported.
    if (!message) return true;
    if (message->contains("error")) {
        std::printf("the program failed: %s\n", message->dump().c_str());
        return false;
    }
    std::printf("switched to %s\n", message->value("switched", std::string()).c_str());
    std::fflush(stdout);
    return true;
}

PlayedTime played_time(const std::vector<testing::TwitchStandin::Playback>& pages, double seconds_per_minute) {
    PlayedTime played;
    for (const auto& page : pages) {
        std::printf("  %-16s page %-10s played %7.1f s, advanced %7.1f s\n", page.login.c_str(), page.page.c_str(),
                    page.playing_seconds, page.advanced_seconds);
        played.minutes += page.playing_seconds / seconds_per_minute;
        // Rounded down page by page: with 60 s to the minute, pages of 90 s and 150 s give 4
        // minutes but 1 + 2 = 3 whole ones.
        played.whole_minutes += std::floor(page.playing_seconds / seconds_per_minute);
    }
    return played;
}

}  // namespace lumbrake::bench
