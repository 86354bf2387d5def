// Responsiveness and notifications, with the panel page open.
//  - Round trips: 1000 get_initial_state calls from the page, one after the other, timed in the page,
//    all made while the worker sits in a GraphQL request that the stand-in holds for 10 seconds.
//    The floor: 1000 host-to-page-to-host script calls into the bare window, timed in the host.
//  - Notifications: 1000 add_log calls from a thread of the host with the log view on show; the time
//    until the page holds the last line (and the frame after it). The floor: 1000 scripts into the
//    bare window that each add a line the same way.
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/child_channel.h"
#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "bench/driver/statistics.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

constexpr auto HOLD = 10s;

double epoch_of(SteadyClock::time_point at) {
    return epoch_ms() - std::chrono::duration<double, std::milli>(SteadyClock::now() - at).count();
}

// A null or other non-number becomes -1, where get<double>() would throw.
double number(const nlohmann::json& value) { return value.is_number() ? value.get<double>() : -1; }

// A GraphQL request that the stand-in has begun to hold less than a second ago.
std::optional<testing::StandinRequest> fresh_held_request(const testing::TwitchStandin& standin,
                                                          std::chrono::seconds timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    while (SteadyClock::now() < deadline) {
        const auto requests = standin.gql_requests();
        // Only the newest request counts, and it must be under a second old, so that more than 9
        // of the 10 seconds of HOLD are left for the calls. An older one is passed over and the
        // loop waits for the next.
        if (!requests.empty() && requests.back().mode == testing::GqlMode::stall &&
            SteadyClock::now() - requests.back().at < 1s) {
            return requests.back();
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// Serves both the program and the floor. Negative values stand for "not measured". The round trips
// can be filled in while error is set, when only the notifications failed, so the printing code
// tests each part by itself.
struct PageFigures {
    std::vector<double> trips;
    double trips_started = 0, trips_ended = 0;
    double notices_to_last = -1, notices_to_frame = -1, notices_calls = -1;
    long lines_shown = -1;
    std::string error;
};

// A single "go" sets off both measurements, and the child reports "trips" first and "notices"
// second, so they are awaited in that order. An early return leaves the remaining fields at their
// defaults.
void read_figures(ChildProcess& child, PageFigures& figures) {
    child.order("go");
    const auto trips = child.wait_for("trips", 180s);
    // An error can stand at the top of the report or inside its "trips" object, and both are
    // checked before the figures are read. The whole report then becomes the error text.
    if (!trips || trips->contains("error") || (*trips)["trips"].contains("error")) {
        figures.error = trips ? trips->dump() : "no round-trip figures";
        return;
    }
    const auto& t = (*trips)["trips"];
    figures.trips = t["times"].get<std::vector<double>>();
    figures.trips_started = number(t["started"]);
    figures.trips_ended = number(t["ended"]);

    const auto notices = child.wait_for("notices", 180s);
    if (!notices || notices->contains("error") || (*notices)["notices"].contains("error")) {
        figures.error = notices ? notices->dump() : "no notification figures";
        return;
    }
    const auto& n = (*notices)["notices"];
    const double started = number(n["started"]);
    // These times count from the first call. If "last" is null and started is 5000, the result is
    // -5001, and the >= 0 tests in run_page_bench() take that as no figure.
    figures.notices_to_last = number(n["last"]) - started;
    figures.notices_to_frame = number(n["frame"]) - started;
    figures.notices_calls = number(n["calls_returned"]) - started;
    figures.lines_shown = n["lines_shown"].is_number() ? n["lines_shown"].get<long>() : -1;
}

// The smallest step between two different values: the timer's resolution as the figures show it.
double resolution(const std::vector<double>& values) {
    // The set sorts the values and drops repeats, so only neighbours need comparing: 1.0, 1.0, 1.2
    // and 1.5 give a step of 0.2. With fewer than two different values the result stays -1.
    const std::set<double> distinct(values.begin(), values.end());
    double step = -1;
    // The test for end() must come first, because std::next() may not be called on the end of an
    // empty set.
    for (auto it = distinct.begin(); it != distinct.end() && std::next(it) != distinct.end(); ++it) {
        const double gap = *std::next(it) - *it;
        if (gap > 1e-6 && (step < 0 || gap < step)) step = gap;  // past the rounding of the subtraction
    }
    return step;
}

void print_trips(const char* who, const std::vector<double>& trips) {
    const double step = resolution(trips);
    // std::to_string() writes six decimals and the cut keeps five characters, so a step of 0.1
    // prints as "0.100 ms". The temporary string lives until printf returns, which keeps its
    // c_str() valid.
    std::printf("%-8s %zu calls: p50 %.3f ms, p99 %.3f ms, mean %.3f ms, max %.3f ms (timer step %s)\n", who,
                trips.size(), percentile(trips, 0.50), percentile(trips, 0.99), mean(trips), largest(trips),
                step >= 0.001 ? (std::to_string(step).substr(0, 5) + " ms").c_str() : "under 1 us");
}

void print_notices(const char* who, const PageFigures& figures) {
    std::printf("%-8s 1000 lines: last line in the page after %.0f ms, next frame after %.0f ms; the calls "
                "returned after %.0f ms; lines in the page: %ld\n",
                who, figures.notices_to_last, figures.notices_to_frame, figures.notices_calls, figures.lines_shown);
}

}  // namespace

// Measures the program first and the floor second, each in a child that is told to quit before the
// next one starts, so the two don't compete for the processor. A failure on one side is printed
// and the other side's figures are still reported.
void run_page_bench(const BenchSetup& setup, Summary& summary) {
    std::printf("== 2. Responsiveness and 3. notifications, panel page open ==\n");
    std::fflush(stdout);

    testing::TwitchStandin standin("two_campaigns", std::chrono::seconds(3600));
    // Both are set before the program starts, so its worker meets the stall from its first request
    // on.
    standin.set_stall(HOLD);
    standin.set_mode(testing::GqlMode::stall);

    PageFigures program;
    bool within_hold = false;
    {
        ChildProcess child(setup.program,
                           {"page", standin.gql_url(), standin.site_root(), setup.signed_in_home("page-program").string()},
                           setup.log_file("page-program"));
        const auto ready = child.wait_for("page_ready", 90s);
        // Waits for the page first and a fresh hold second, because "go" must be sent while the
        // worker is stuck. A ready report without a true "page_ready" skips the wait.
        const auto held = ready && ready->value("page_ready", false) ? fresh_held_request(standin, 120s) : std::nullopt;
        if (!held) {
            program.error = ready ? "the worker's request was never held" : "the panel page was not ready";
        } else {
            const double held_from = epoch_of(held->at);
            read_figures(child, program);
            // With held_from at 5000 the window ends at 15000: calls from 5300 to 9800 are within
            // it, calls that end at 15200 are not. A miss changes only the wording of the report,
            // and the figures are kept.
            within_hold = program.error.empty() && program.trips_started >= held_from &&
                          program.trips_ended <= held_from + std::chrono::duration<double, std::milli>(HOLD).count();
            std::printf("the worker's %s request was held from %.0f ms before the first call; the calls took %.0f ms%s\n",
                        held->kind.c_str(), program.trips_started - held_from, program.trips_ended - program.trips_started,
                        within_hold ? ", all within the hold" : ", NOT all within the hold");
        }
        // Sent after a failure too, so that the child is asked to end before the orphans are
        // reaped.
        child.order("quit");
        child.wait_end(20s);
    }
    reap_orphans(10s);

    PageFigures floor;
    {
        ChildProcess child(setup.floor, {"page", setup.empty_home("page-floor").string()}, setup.log_file("page-floor"));
        const auto ready = child.wait_for("page_ready", 90s);
        if (ready && ready->value("page_ready", false)) {
            read_figures(child, floor);
        } else {
            floor.error = "the empty page was not ready";
        }
        child.order("quit");
        child.wait_end(20s);
    }
    reap_orphans(10s);

    // Failures are only printed here. The sections below show whatever figures were still
    // obtained.
    if (!program.error.empty()) std::printf("program failed: %s\n", program.error.c_str());
    if (!floor.error.empty()) std::printf("floor failed: %s\n", floor.error.c_str());

    std::printf("-- round trips (program: page to host to page, timed in the page; floor: host to page to host, "
                "timed in the host)\n");
    if (!program.trips.empty()) print_trips("program", program.trips);
    if (!floor.trips.empty()) print_trips("floor", floor.trips);
    std::printf("-- notifications (from the first call to the page holding the 1000th line)\n");
    if (program.notices_to_last >= 0) print_notices("program", program);
    if (floor.notices_to_last >= 0) print_notices("floor", floor);
    std::printf("\n");
    std::fflush(stdout);

    char line[320];
    if (!program.trips.empty()) {
        const double p99 = percentile(program.trips, 0.99);
        // snprintf cuts the text at the buffer's size, so a long line can't overrun it. A floor
        // without figures shows as -1 and doesn't hold back the program's result.
        std::snprintf(line, sizeof line,
                      "round trip (1000, worker held in a request%s): p50 %.2f ms, p99 %.2f ms (goal p99 < 20 ms: %s); "
                      "floor p50 %.2f ms, p99 %.2f ms",
                      within_hold ? "" : " only in part", percentile(program.trips, 0.50), p99, p99 < 20 ? "met" : "missed",
                      floor.trips.empty() ? -1 : percentile(floor.trips, 0.50),
                      floor.trips.empty() ? -1 : percentile(floor.trips, 0.99));
        summary.push_back(line);
    } else {
        // The summary gets one line for the round trips and one for the notifications in every
        // case, so a failed measurement stays visible there.
        summary.push_back("round trip: no figures (" + program.error + ")");
    }
    if (program.notices_to_last >= 0) {
        std::snprintf(line, sizeof line, "notifications (1000 add_log): last line in the page after %.0f ms (%ld lines shown); "
                      "floor %.0f ms",
                      program.notices_to_last, program.lines_shown, floor.notices_to_last);
        summary.push_back(line);
    } else {
        summary.push_back("notifications: no figures (" + program.error + ")");
    }
}

}  // namespace lumbrake::bench
