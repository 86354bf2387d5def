#pragma once

#include <memory>
#include <string>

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

}  // namespace lumbrake::bench
