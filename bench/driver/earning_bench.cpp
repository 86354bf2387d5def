// Earning against a Twitch that counts as today's does: the whole program under GNOME's window manager
// (mutter on a virtual X server, tests/desktop-session), started signed out, signed in through the
// stand-in's sign-in page, then left alone for a while. The stand-in credits a drop's minutes only from
// the channel pages' own playback (one minute for every 60 s that one page load's video advanced while
// its channel was live on the campaign's game; a load's unfinished minute is lost) and answers the
// inventory only to requests with a page-minted token. One channel goes offline on the way.
//
// Figures: minutes credited per minute of playing time (the pages' time from their first frame), and
// the seconds from the channel going offline to the next channel's first frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "bench/child_channel.h"
#include "bench/driver/benches.h"
#include "bench/driver/child_process.h"
#include "bench/driver/desktop_program.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::bench {

using namespace std::chrono_literals;
using SteadyTime = std::chrono::steady_clock::time_point;

namespace {

constexpr double SECONDS_PER_MINUTE = 60;  // as the scenario counts
const std::string OFFLINE_CHANNEL = "klei_earning";  // the first game of the default targets
constexpr auto OFFLINE_AFTER = 600s;      // as the scenario says, after the channel's first load

// The first frame of the first page of `login` loaded after `after`: the arrival of its first playback
// report less the time it had played by then.
std::optional<SteadyTime> first_frame_after(const testing::TwitchStandin& standin, const std::string& login,
                                            SteadyTime after) {
    const std::string prefix = "/events/" + login + "/playback/";
    for (const auto& entry : standin.requests()) {
        if (entry.at < after || entry.request.path.rfind(prefix, 0) != 0) continue;
        // .../playback/<page>/<advanced ms>/<playing ms>/...
        std::string rest = entry.request.path.substr(prefix.size());
        std::vector<std::string> parts;
        for (std::size_t at = 0; at <= rest.size();) {
            const auto slash = rest.find('/', at);
            parts.push_back(rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
            if (slash == std::string::npos) break;
            at = slash + 1;
        }
        if (parts.size() < 3) continue;
        const double advanced_ms = std::atof(parts[1].c_str());
        const double playing_ms = std::atof(parts[2].c_str());
        if (advanced_ms <= 0) continue;
        return entry.at - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double, std::milli>(playing_ms));
    }
    return std::nullopt;
}

}  // namespace

void run_earning_bench(const BenchSetup& setup, Summary& summary) {
    std::printf("== 10. Earning against a Twitch that counts and gates, under a window manager, for %lld s ==\n",
                static_cast<long long>(setup.earning_time.count()));
    std::fflush(stdout);
    testing::TwitchStandin standin("counting_bench", setup.earning_time + 600s);
    auto started = start_signed_in_under_window_manager(setup, "earning", standin, "earning", summary);
    if (!started) return;
    ChildProcess& program = *started;
    const auto end = std::chrono::steady_clock::now() + setup.earning_time;
    while (std::chrono::steady_clock::now() < end) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!follow_switch(program, left)) break;
    }
    end_program(program);

    // Minutes credited against minutes played; the limit loses each page's unfinished minute.
    const auto pages = standin.playback();
    const PlayedTime played = played_time(pages, SECONDS_PER_MINUTE);
    const double played_minutes = played.minutes;
    const int credited = standin.minutes_credited();
    const double ratio = played_minutes > 0 ? credited / played_minutes : 0;
    const double limit = played_minutes > 0 ? played.whole_minutes / played_minutes : 0;
    const bool earning_met = ratio >= 0.95;
    std::printf("minutes credited %d over %.1f minutes played on %zu pages: %.3f per minute (limit %.3f); goal >= 0.95: "
                "%s; tokens minted %zu, inventory refusals %d\n",
                credited, played_minutes, pages.size(), ratio, limit, earning_met ? "met" : "MISSED",
                standin.tokens_minted(), standin.integrity_refusals());

    // Offline to the next channel's first frame.
    std::string offline_figure = "the channel did not go offline within the run";
    bool offline_met = false;
    if (const auto first_load = standin.wait_for_path("/" + OFFLINE_CHANNEL, 0s)) {
        const SteadyTime offline_at = first_load->at + OFFLINE_AFTER;
        std::optional<SteadyTime> next_frame;
        for (const auto& page : pages) {
            if (page.login == OFFLINE_CHANNEL) continue;
            const auto frame = first_frame_after(standin, page.login, offline_at);
            if (frame && (!next_frame || *frame < *next_frame)) next_frame = frame;
        }
        if (next_frame) {
            const double seconds = std::chrono::duration<double>(*next_frame - offline_at).count();
            offline_met = seconds < 30;
            char text[160];
            std::snprintf(text, sizeof text, "%.1f s from offline to the next channel playing (goal < 30 s: %s)", seconds,
                          offline_met ? "met" : "missed");
            offline_figure = text;
        } else if (std::chrono::steady_clock::now() > offline_at) {
            offline_figure = "no channel played after the offline one";
        }
    }
    std::printf("%s\n\n", offline_figure.c_str());
    std::fflush(stdout);
    char line[320];
    std::snprintf(line, sizeof line,
                  "earning: %.3f minutes credited per minute played (%d of %.1f; goal >= 0.95: %s); %s", ratio, credited,
                  played_minutes, earning_met ? "met" : "missed", offline_figure.c_str());
    summary.push_back(line);
}

}  // namespace lumbrake::bench
