#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

// The whole program in `mode` under GNOME's window manager (mutter on a virtual X server,
// tests/desktop-session), started signed out in an empty home of its own, against `standin`.
// Waits until it has signed in through the stand-in and started; when it has not, prints why, notes
// "<label>: no figures (no sign-in)" in the summary, ends it and gives no program.
std::unique_ptr<ChildProcess> start_signed_in_under_window_manager(const BenchSetup& setup, const std::string& mode,
                                                                   const testing::TwitchStandin& standin,
                                                                   const std::string& label, Summary& summary);

// Asks the program to quit and waits for it and whatever it left behind.
void end_program(ChildProcess& program);

// Waits up to `wait` for the program's next change of channel (mode "earning") and prints it. False
// when the program reported a failure instead.
bool follow_switch(ChildProcess& program, std::chrono::milliseconds wait);

// Prints how long each page played; gives the pages' playing time in minutes, and the sum of each
// page's whole minutes: the most they can earn when a page's unfinished minute is lost.
struct PlayedTime {
    double minutes = 0;
    double whole_minutes = 0;
};
PlayedTime played_time(const std::vector<testing::TwitchStandin::Playback>& pages, double seconds_per_minute);

}  // namespace lumbrake::bench
