// The whole program in real time: the entry operation with the GTK toolkit, libcurl and the system
// clock, against a Twitch stand-in on 127.0.0.1. Checks go through the panel page's DOM, the host's
// state, the worker window's page and the stand-in's request log.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

#include <gtest/gtest.h>

#include "model/shell/resting_panel.h"
#include "platform/gtk/gtk_web_window.h"
#include "tests/e2e/log_lines.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/twitch_standin.h"
#include "tests/support/engine_processes.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x11_window_watch.h"

namespace lumbrake::testing {
namespace {

using namespace lines;
using Clock = std::chrono::steady_clock;

const std::string BROWSER_SWITCH = "document.getElementById('browser_switch').checked";

std::string chip_box(const std::string& game) {
    return "Array.from(document.querySelectorAll('#games_checkboxes input')).find(b => b.value === " + js(game) + ")";
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Each prefix appears, in this order, from `from` on; gives the index of the last one.
std::optional<std::size_t> in_order(const std::vector<std::string>& texts, const std::vector<std::string>& prefixes,
                                    std::size_t from = 0) {
    std::optional<std::size_t> at;
    for (const auto& prefix : prefixes) {
        bool found = false;
        for (std::size_t i = at ? *at + 1 : from; i < texts.size(); ++i) {
            if (texts[i].rfind(prefix, 0) == 0) {
                at = i;
                found = true;
                break;
            }
        }
        if (!found) return std::nullopt;
    }
    return at;
}


bool panel_shows_channel(ProgramRun& p, const std::string& channel, const std::string& game,
                         std::chrono::milliseconds timeout) {
    const bool shown =
        p.wait_in_panel("(function(){ var c = document.getElementById('current_channel_container');"
                        " var h = c.querySelector('.channel-highlight');"
                        " return h && h.textContent === " + js(channel) +
                            " && c.textContent.indexOf(" + js(game) + ") === 0; })()",
                        timeout);
    if (!shown) {
        const auto view = p.in_panel("document.getElementById('current_channel_container').textContent");
        const auto state = p.api().get_initial_state();
        std::cout << "the channel view holds " << (view ? view->dump() : "(no answer)") << "; the host's channel is "
                  << state["channel"].dump() << " " << state["game_tag"].dump() << std::endl;
    }
    return shown;
}

// The worker window as the user sees it: the switch's state in the host, and the window on the screen
// (and in the window manager's list) or nowhere to be seen. Out of sight its page still counts as
// shown: it is parked, not hidden.
bool worker_window_is(ProgramRun& p, const X11WindowWatch& watch, bool shown, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    do {
        const bool flag = p.api().get_initial_state()["browser_visible"].get<bool>();
        const auto seen = watch.seen();
        const bool placed = shown ? seen.on_screen && (seen.listed || !watch.has_window_manager())
                                  : !seen.on_screen && !seen.listed && !seen.focused;
        const auto visibility = p.in_worker(ProgramRun::REAL_VISIBILITY);
        if (flag == shown && placed && visibility && *visibility == "visible") return true;
        std::this_thread::sleep_for(100ms);
    } while (Clock::now() < deadline);
    std::cout << "the worker window: " << watch.seen().geometry << std::endl;
    return false;
}

// The panel window on the screen or not, as the X server has it.
bool panel_on_screen(const X11WindowWatch& watch, bool shown) {
    return watch.wait_for([&](const X11WindowWatch::Seen& seen) {
        return shown ? seen.on_screen && (!watch.has_window_manager() || (seen.listed && seen.focused))
                     : !seen.on_screen;
    }, 10s);
}

std::string lines_of(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& line : lines) all += "\n  " + line;
    return all;
}

// Every channel page played its stream from its first frame on without a pause. (How much of the time
// it advanced depends on the machine's load; bench/ measures it.)
void expect_streams_played_on(const TwitchStandin& standin, std::size_t at_least_pages) {
    const auto pages = standin.playback();
    EXPECT_GE(pages.size(), at_least_pages) << "fewer channel pages played their stream";
    for (const auto& page : pages) {
        SCOPED_TRACE(page.login + " " + page.page);
        EXPECT_EQ(page.pauses, 0) << "the stream was paused";
        EXPECT_GT(page.advanced_seconds, 0.0) << "the stream did not advance";
        std::cout << "stream in " << page.login << ": advanced " << page.advanced_seconds << " s of "
                  << page.playing_seconds << " s, longest stall " << page.longest_stall_seconds << " s" << std::endl;
    }
}

// One long run: sign-in, the first pass, the panel's view of it, the wake routine, the claims, the
// panel's switches and chips, closing and reopening the panel, and a stand-in that fails and recovers.
// Then a second start on the same browser storage, with "--startup": still signed in, panel hidden.
TEST(WholeProgram, SignsInEarnsDropsFollowsThePanelAndOutlastsAFailingTwitch) {
    TwitchStandin standin("two_campaigns");
    TempFolder storage;  // the browser's cookies, kept for the second start
    const std::string token = standin.token();
    // The worker window may show only while the user is meant to see it (the sign-in, the switch).
    X11WindowWatch worker_watch("Lumbrake Worker");
    X11WindowWatch panel_watch("Lumbrake");
    ASSERT_TRUE(worker_watch.watching() && panel_watch.watching()) << "no X display";

    {
        ProgramRun::Options options;
        options.webview = storage / "webview";
        ProgramRun program(standin, options);
        auto& p = program;
        p.run(
            [&] {
                ASSERT_TRUE(p.wait_in_panel(CHIPS_READY, 30s)) << "the panel page did not get its state";
                EXPECT_EQ(p.tray().name(), "Lumbrake");
                EXPECT_TRUE(p.tray().default_item_is("開啟控制面板"));

                // --- Not signed in: the worker window is shown for the sign-in, the switch ticks ---
                ASSERT_TRUE(p.wait_for_log(NOT_SIGNED_IN, 30s)) << joined(p.log_texts());
                EXPECT_TRUE(in_order(p.log_texts(), {STARTING, CHECKING_SIGN_IN, NOT_SIGNED_IN}));
                EXPECT_TRUE(p.wait_in_panel(BROWSER_SWITCH, 10s));
                EXPECT_TRUE(worker_window_is(p, worker_watch, true, 10s));
                EXPECT_TRUE(standin.received_path("/404")) << "the worker window starts on the site's /404";
                EXPECT_TRUE(standin.gql_requests().empty()) << "nothing is asked before the sign-in";

                // --- The user signs in in the worker window ---
                p.worker_window().load_url(standin.site_root() + "/login");
                const auto signed_in = p.wait_for_log(SIGNED_IN_NOW, 20s);
                ASSERT_TRUE(signed_in) << joined(p.log_texts());
                const auto login_page = standin.wait_for_path("/login", 0s);
                ASSERT_TRUE(login_page);
                EXPECT_LE(seconds_between(login_page->at, Clock::now()), 8.0) << "the sign-in was noticed late";
                const auto confirmed = p.wait_for_log(SIGN_IN_CONFIRMED, 10s, *signed_in);
                ASSERT_TRUE(confirmed);
                EXPECT_EQ(*confirmed, *signed_in + 1) << "the two lines follow each other\n" << joined(p.log_texts());
                EXPECT_TRUE(p.wait_in_panel("!" + BROWSER_SWITCH, 10s));
                EXPECT_TRUE(worker_window_is(p, worker_watch, false, 10s));
                worker_watch.allow_showing(false);
                // The worker's next page may be loading meanwhile: its document has the cookie once
                // it is there.
                EXPECT_TRUE(p.wait_in_worker("document.cookie.indexOf('auth-token=" + token + "') >= 0", 20s))
                    << "the signed-in cookie is not in the worker's pages";

                // --- First pass: the drop check, then a rotation to the drops-enabled channel ---
                const auto switched_line = p.wait_for_log(switched("klei_dropper", DST), 30s, *confirmed);
                ASSERT_TRUE(switched_line) << joined(p.log_texts());
                EXPECT_TRUE(in_order(p.log_texts(),
                                     {DROPS_UPDATED, searching(DST), got_channels(4, DST), filtered(1),
                                      switched("klei_dropper", DST)},
                                     *confirmed))
                    << joined(p.log_texts());
                const auto channel_load = standin.wait_for_path("/klei_dropper", 15s);
                ASSERT_TRUE(channel_load) << "the worker window did not load the channel page";

                // After the sign-in: the campaigns list, the inventory, then the search.
                const auto gql = standin.gql_requests();
                ASSERT_GE(gql.size(), 3u);
                EXPECT_EQ(gql[0].kind, "campaigns");
                EXPECT_EQ(gql[1].kind, "inventory");
                EXPECT_EQ(gql[2].kind, "streams");
                EXPECT_EQ(gql[2].game, DST);
                for (const auto& request : gql) {
                    EXPECT_EQ(request.authorization(), "OAuth " + token) << "a GraphQL request without the sign-in";
                    EXPECT_FALSE(request.request.header("Client-ID").empty());
                    EXPECT_EQ(request.request.header("Content-Type"), "application/json");
                }

                // The panel shows the channel with its game and one card per unclaimed drop.
                EXPECT_TRUE(panel_shows_channel(p, "klei_dropper", DST, 25s));
                ASSERT_TRUE(p.wait_in_panel("document.querySelectorAll('#drops_list .drop-item').length === 3", 15s));
                const auto titles =
                    p.in_panel("Array.from(document.querySelectorAll('#drops_list .drop-title')).map(e => e.textContent)");
                EXPECT_EQ(titles, nlohmann::json({"[Don't Starve Together] Beefalo Hat",
                                                  "[Don't Starve Together] Glommer Statue",
                                                  "[Hearthstone] Golden Card Pack"}));
                const auto progress = p.in_panel(
                    "Array.from(document.querySelectorAll('#drops_list .drop-item')).map(card => ["
                    " Array.from(card.querySelector('.drop-progress-text').children)"
                    "  .filter(e => !e.classList.contains('drop-finish')).map(e => e.textContent).join(' | '),"
                    " card.querySelector('.progress-bar-fg').style.width,"
                    " (card.querySelector('.drop-img') || {}).src || ''])");
                ASSERT_TRUE(progress && progress->size() == 3) << (progress ? progress->dump() : "no value");
                const std::string img = standin.site_root() + "/img/";
                EXPECT_EQ((*progress)[0], nlohmann::json({"進度: 50% | 30 / 60 分鐘", "50%", img + "beefalo-hat.svg"}));
                EXPECT_EQ((*progress)[1], nlohmann::json({"進度: 0% | 0 / 120 分鐘", "0%", img + "glommer-statue.svg"}));
                EXPECT_EQ((*progress)[2], nlohmann::json({"進度: 99% | 119 / 120 分鐘", "99%", img + "card-pack.svg"}));
                EXPECT_TRUE(standin.wait_for_path("/img/card-pack.svg", 10s)) << "the panel did not load the drop pictures";

                // --- The start-at-login switch writes and removes the autostart entry ---
                p.in_panel("document.getElementById('startup_switch').click(), true");
                ASSERT_TRUE(p.wait_for_log(STARTUP_ON, 10s));
                ASSERT_TRUE(std::filesystem::exists(p.autostart_entry()));
                const std::string entry = read_file(p.autostart_entry());
                EXPECT_NE(entry.find("Exec=\"/opt/lumbrake/lumbrake\" --startup"), std::string::npos) << entry;
                EXPECT_NE(read_file(p.data_file()).find("\"開機啟動\": true"), std::string::npos);
                EXPECT_TRUE(p.api().get_initial_state()["startup"].get<bool>());
                p.in_panel("document.getElementById('startup_switch').click(), true");
                ASSERT_TRUE(p.wait_for_log(STARTUP_OFF, 10s));
                EXPECT_FALSE(std::filesystem::exists(p.autostart_entry()));
                EXPECT_NE(read_file(p.data_file()).find("\"開機啟動\": false"), std::string::npos);

                // --- Closing the panel hides it; the tray's open item brings it back as it was ---
                p.in_panel("window.e2eMark = 'kept', true");
                auto* resting_panel = dynamic_cast<RestingPanel*>(&p.panel());
                ASSERT_NE(resting_panel, nullptr);
                auto* panel_window = dynamic_cast<platform::gtk::GtkWebWindow*>(&resting_panel->window());
                ASSERT_NE(panel_window, nullptr);
                EXPECT_TRUE(panel_on_screen(panel_watch, true)) << panel_watch.seen().geometry;
                panel_window->request_close();
                EXPECT_TRUE(p.wait_in_panel("document.visibilityState === 'hidden'", 10s)) << "closing did not hide the panel";
                EXPECT_TRUE(panel_on_screen(panel_watch, false)) << panel_watch.seen().geometry;
                const auto open = p.tray().item("開啟控制面板");
                ASSERT_TRUE(open);
                open();
                EXPECT_TRUE(p.wait_in_panel("document.visibilityState === 'visible'", 10s));
                EXPECT_TRUE(panel_on_screen(panel_watch, true)) << "the tray's item did not present the panel: "
                                                                << panel_watch.seen().geometry;
                EXPECT_EQ(p.in_panel("window.e2eMark"), nlohmann::json("kept")) << "the page was loaded again";
                const auto page_log = p.in_panel("Array.from(document.getElementById('sys_logs').children).map(e => e.textContent)");
                ASSERT_TRUE(page_log && page_log->is_array());
                const auto host_log = p.api().get_logs();
                ASSERT_GE(page_log->size(), host_log.size());
                // Every host line (those logged while hidden included) is in the page, in order.
                std::vector<std::string> page_lines = page_log->get<std::vector<std::string>>();
                EXPECT_TRUE(std::search(page_lines.begin(), page_lines.end(), host_log.begin(), host_log.end()) !=
                            page_lines.end())
                    << joined(page_lines);

                // --- The wake routine's line, about 9 seconds after the channel load ---
                ASSERT_TRUE(p.wait_for_log(WOKEN_AND_HIDDEN, 30s, *switched_line)) << joined(p.log_texts());
                const double wake_after = seconds_between(channel_load->at, Clock::now());
                EXPECT_GE(wake_after, 8.0);
                EXPECT_LE(wake_after, 20.0);

                // Meanwhile nothing showed: the window stayed parked, its page shown to the engine.
                EXPECT_TRUE(worker_watch.breaches().empty()) << "the worker window showed:" << lines_of(worker_watch.breaches());
                EXPECT_EQ(p.in_worker(ProgramRun::REAL_VISIBILITY), nlohmann::json("visible"));
                EXPECT_FALSE(p.api().get_initial_state()["browser_visible"].get<bool>());

                // The in-page script passed the mature-content gate and muted the video.
                EXPECT_TRUE(standin.wait_for_path("/events/klei_dropper/mature-accepted", 20s));
                EXPECT_TRUE(standin.wait_for_path("/events/klei_dropper/muted", 5s));
                EXPECT_TRUE(p.wait_in_worker("document.querySelector('video').muted === true", 5s));

                // --- The browser switch shows and hides the worker window ---
                worker_watch.allow_showing(true);
                p.in_panel("document.getElementById('browser_switch').click(), true");
                EXPECT_TRUE(worker_window_is(p, worker_watch, true, 10s)) << "the switch did not show the worker window";
                EXPECT_EQ(p.in_worker("[innerWidth, innerHeight]"), nlohmann::json({1280, 720}));
                p.in_panel("document.getElementById('browser_switch').click(), true");
                EXPECT_TRUE(worker_window_is(p, worker_watch, false, 10s)) << "the switch did not hide the worker window";
                worker_watch.allow_showing(false);

                // --- The claim button and the points chest appear after a while and are claimed ---
                const auto claimed = standin.wait_for_path("/events/klei_dropper/drop-claimed", 45s);
                ASSERT_TRUE(claimed) << "the claim button was not clicked";
                EXPECT_TRUE(standin.wait_for_path("/events/klei_dropper/bonus-claimed", 5s));
                const auto drop_line = p.wait_for_log(DROP_CLAIMED, 10s, *switched_line);
                ASSERT_TRUE(drop_line) << joined(p.log_texts());
                EXPECT_TRUE(p.wait_for_log(POINTS_CLAIMED, 5s, *drop_line + 1));
                EXPECT_FALSE(standin.received_path("/events/klei_dropper/summary-clicked"))
                    << "a button inside the points summary was taken for a claim button";

                // --- Unticking the current game's chip saves it and the worker leaves the game ---
                std::size_t mark = p.log_texts().size();
                p.in_panel(chip_box(DST) + ".click(), true");
                const auto chip_clicked = Clock::now();
                const auto saved = p.wait_for_log(GAMES_SAVED + HEARTHSTONE, 10s, mark);
                ASSERT_TRUE(saved);
                EXPECT_TRUE(p.wait_for_log(game_cancelled(DST), 10s, *saved));
                EXPECT_EQ(read_file(p.data_file()),
                          "{\r\n    \"開機啟動\": false,\r\n    \"target_games\": \"Hearthstone\",\r\n"
                          "    \"game_order\": \"rotate\",\r\n    \"webhook_url\": \"\",\r\n    \"earn_hours\": \"\",\r\n"
                          "    \"paused\": false,\r\n    \"skip_channels\": \"\",\r\n    \"skip_drops\": \"\",\r\n"
                          "    \"when_idle\": \"rest\",\r\n    \"idle_channels\": \"\",\r\n    \"language\": \"\"\r\n}");
                EXPECT_EQ(p.in_panel(chip_box(DST) + ".parentElement.classList.contains('selected')"), nlohmann::json(false));
                const auto search = p.wait_for_log(searching(HEARTHSTONE), 25s, mark);
                ASSERT_TRUE(search) << joined(p.log_texts());
                EXPECT_LE(seconds_between(chip_clicked, Clock::now()), 22.0) << "the worker stayed longer than one pass";
                ASSERT_TRUE(p.wait_for_log(switched("hearth_drops_tv", HEARTHSTONE), 10s, *search));
                EXPECT_TRUE(standin.wait_for_path("/hearth_drops_tv", 10s));
                EXPECT_TRUE(panel_shows_channel(p, "hearth_drops_tv", HEARTHSTONE, 25s));

                // --- A failing Twitch: 500, garbage, a stall; the program logs, goes on, recovers ---
                standin.set_stall(12s);  // longer than the program's 10-second time-out
                standin.set_mode(GqlMode::server_error);
                mark = p.log_texts().size();
                p.in_panel(chip_box(DST) + ".click(), true");          // both games chosen
                ASSERT_TRUE(p.wait_for_log(GAMES_SAVED + HEARTHSTONE + ", " + DST, 10s, mark));
                p.in_panel(chip_box(HEARTHSTONE) + ".click(), true");  // the current game dropped
                ASSERT_TRUE(p.wait_for_log(game_cancelled(HEARTHSTONE), 10s, mark));

                for (const GqlMode mode : {GqlMode::server_error, GqlMode::garbage, GqlMode::stall}) {
                    SCOPED_TRACE(to_string(mode));
                    standin.set_mode(mode);
                    const auto asked = standin.wait_for(
                        [&](const StandinRequest& r) { return r.kind == "streams" && r.mode == mode; }, 40s);
                    ASSERT_TRUE(asked) << "no search reached the failing stand-in";
                    const auto failed = p.wait_for_log(SEARCH_FAILED, 25s, mark);
                    ASSERT_TRUE(failed) << joined(p.log_texts());
                    // The line about the retry is written a moment after the failure's.
                    EXPECT_TRUE(p.wait_for_log(WAITING_TO_RETRY, 10s, *failed)) << joined(p.log_texts());
                    const auto reported = in_order(p.log_texts(), {REQUEST_FAILED, SEARCH_FAILED, WAITING_TO_RETRY}, mark);
                    EXPECT_TRUE(reported) << joined(p.log_texts());
                    if (const auto error = p.find_log(REQUEST_FAILED, mark)) {
                        std::cout << "[ " << to_string(mode) << " ] " << p.log_texts()[*error] << std::endl;
                    }
                    mark = *failed + 1;
                }
                // Still running: the panel's bridge answers while the worker retries.
                EXPECT_TRUE(p.in_panel("typeof window.lumbrake.api.get_initial_state === 'function'") ==
                            nlohmann::json(true));

                standin.set_mode(GqlMode::normal);
                const auto recovered = p.wait_for_log(switched("klei_dropper", DST), 40s, mark);
                EXPECT_TRUE(recovered) << joined(p.log_texts());
                EXPECT_TRUE(panel_shows_channel(p, "klei_dropper", DST, 25s));

                // Drop checks came more than 60 seconds apart.
                std::vector<Clock::time_point> checks;
                for (const auto& request : standin.gql_requests()) {
                    if (request.kind == "inventory") checks.push_back(request.at);
                }
                for (std::size_t i = 1; i < checks.size(); ++i) {
                    EXPECT_GT(seconds_between(checks[i - 1], checks[i]), 60.0);
                }

                // The stream of every channel page played on through the switches and wake routines.
                expect_streams_played_on(standin, 2);
            },
            300s);
    }

    // --- A second start, at login ("--startup"), on the same browser storage ---
    {
        ProgramRun::Options options;
        options.webview = storage / "webview";
        options.arguments = {"/opt/lumbrake/lumbrake", "--startup"};
        ProgramRun program(standin, options);
        auto& p = program;
        p.run(
            [&] {
                ASSERT_TRUE(p.wait_in_panel(CHIPS_READY, 30s));
                EXPECT_EQ(p.in_panel("document.visibilityState"), nlohmann::json("hidden"))
                    << "the panel is shown at a start with --startup";
                ASSERT_TRUE(p.wait_for_log(SIGN_IN_CONFIRMED, 30s)) << joined(p.log_texts());
                EXPECT_FALSE(p.find_log(NOT_SIGNED_IN)) << "the sign-in was not kept between runs";
                EXPECT_TRUE(worker_window_is(p, worker_watch, false, 10s));
                const auto open = p.tray().item("開啟控制面板");
                ASSERT_TRUE(open);
                open();
                EXPECT_TRUE(p.wait_in_panel("document.visibilityState === 'visible'", 10s));
                EXPECT_TRUE(p.wait_for_log(switched("klei_dropper", DST), 30s)) << joined(p.log_texts());
            },
            120s);
    }
    EXPECT_TRUE(worker_watch.breaches().empty()) << "the worker window showed:" << lines_of(worker_watch.breaches());
}

// The engine's web processes killed under the running program (as a crash or the out-of-memory killer
// would), once before the sign-in and once on a channel: each time the worker window is back on its
// page (the site's /404, then the channel) and the panel back with its log, within 10 seconds, and
// the worker says so in one line.
TEST(WholeProgram, KilledEngineProcessesAreReplacedAtOnce) {
    TwitchStandin standin("two_campaigns");
    ProgramRun program(standin);
    auto& p = program;
    const auto kill_and_expect = [&](const std::string& path, const std::string& line) {
        SCOPED_TRACE("back on " + path);
        ASSERT_TRUE(p.wait_in_panel(CHIPS_READY, 10s));
        p.in_panel("window.e2eMark = 'before the kill', true");
        const std::size_t mark = p.log_texts().size();
        const auto killed_at = Clock::now();
        const auto killed = kill_web_processes();
        ASSERT_GE(killed.size(), 2u) << "the panel's and the worker's processes";
        const auto within = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(killed_at + 10s - Clock::now());
        };

        const auto loaded = standin.wait_for(
            [&](const StandinRequest& r) { return r.at > killed_at && r.request.path == path; }, within());
        EXPECT_TRUE(loaded) << "the worker window did not load " << path << " again";
        EXPECT_TRUE(p.wait_in_worker("location.pathname === " + js(path) + " && document.readyState === 'complete'",
                                     within()))
            << "the worker's page is not back";
        EXPECT_TRUE(p.wait_for_log(line, within(), mark)) << joined(p.log_texts());

        // The panel's page is a new one, filled from the host's state, with every line of its log.
        const std::string log_shown =
            "(function () { var shown = Array.from(document.getElementById('sys_logs').children)"
            ".map(function (e) { return e.textContent; }).join('\\n');"
            " return window.e2eMark === undefined && " + CHIPS_READY + " && shown.indexOf(" +
            js([&] {
                std::string all;
                for (const auto& host_line : p.api().get_logs()) all += (all.empty() ? "" : "\n") + host_line;
                return all;
            }()) + ") >= 0; })()";
        EXPECT_TRUE(p.wait_in_panel(log_shown, within())) << "the panel is not back with its log";

        const auto texts = p.log_texts();
        EXPECT_EQ(std::count_if(texts.begin() + static_cast<std::ptrdiff_t>(mark), texts.end(),
                                [](const std::string& text) { return text.rfind(PAGE_PROCESS_ENDED, 0) == 0; }),
                  1)
            << joined(texts);
    };
    p.run(
        [&] {
            ASSERT_TRUE(p.wait_in_panel(CHIPS_READY, 30s));
            ASSERT_TRUE(p.wait_for_log(NOT_SIGNED_IN, 30s)) << joined(p.log_texts());
            kill_and_expect("/404", RELOADED_PAGE);

            p.worker_window().load_url(standin.site_root() + "/login");
            ASSERT_TRUE(p.wait_for_log(SIGNED_IN_NOW, 20s)) << joined(p.log_texts());
            const auto switched_line = p.wait_for_log(switched("klei_dropper", DST), 40s);
            ASSERT_TRUE(switched_line) << joined(p.log_texts());
            // After the wake routine, so that the kill does not cut it short.
            ASSERT_TRUE(p.wait_for_log(WOKEN_AND_HIDDEN, 30s, *switched_line)) << joined(p.log_texts());
            kill_and_expect("/klei_dropper", reloaded_channel("klei_dropper"));
        },
        180s);
}

// The tray's quit item ends the process with status 0, even while the worker waits for a stalled
// GraphQL request: the tray's quit and the end of the event loop race to end the process, and
// whichever comes first, nothing is torn down under the threads still running. The program runs as the
// standalone program does, in a child process (this test binary again, told by the environment to
// play the child), so that the test process survives the end; several times, as a race shows
// only now and then.
const char* const QUIT_CHILD_VARIABLE = "LUMBRAKE_E2E_QUIT_CHILD";
constexpr int QUIT_ROUNDS = 3;

[[noreturn]] void run_quit_child() {
    // Exit codes other than 0 tell the parent which step failed.
    TwitchStandin standin("two_campaigns");
    standin.set_stall(60s);
    standin.set_mode(GqlMode::stall);
    ProgramRun program(standin);
    program.run_standalone(
        [&] {
            if (!program.wait_in_panel(CHIPS_READY, 30s)) std::_Exit(10);
            if (!program.wait_for_log(NOT_SIGNED_IN, 30s)) std::_Exit(11);
            program.worker_window().load_url(standin.site_root() + "/login");
            // A GraphQL request is under way, and the stand-in holds it.
            if (!standin.wait_for([](const StandinRequest& r) { return r.from_program(); }, 30s)) std::_Exit(12);
            if (!program.tray().choose("完全退出")) std::_Exit(13);
        },
        60s);
}

TEST(WholeProgram, QuitFromTheTrayEndsTheProcessWithStatusZero) {
    if (std::getenv(QUIT_CHILD_VARIABLE) != nullptr) run_quit_child();

    // Everything the child needs is prepared before the fork.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string filter = "--gtest_filter=WholeProgram.QuitFromTheTrayEndsTheProcessWithStatusZero";
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    environment.push_back(std::string(QUIT_CHILD_VARIABLE) + "=1");
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(filter.c_str()), nullptr};

    for (int round = 1; round <= QUIT_ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t child = fork();
        ASSERT_GE(child, 0) << std::strerror(errno);
        if (child == 0) {
            execve(self.c_str(), argv.data(), envp.data());
            _exit(127);
        }

        int status = 0;
        const auto deadline = Clock::now() + 150s;
        pid_t ended = 0;
        while ((ended = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(200ms);
        }
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the program did not end after the quit item";
        }
        ASSERT_EQ(ended, child);
        ASSERT_TRUE(WIFEXITED(status)) << "the program ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        ASSERT_EQ(WEXITSTATUS(status), 0) << "exit codes 10 to 13 name the step of the child that failed, "
                                          << ProgramRun::STANDALONE_FAILED << " a program that did not end";
    }
}

// A channel that goes offline is left at the next drop check for another drops channel, and one that
// moves on to another game is left as well; a drop that needs a subscription and entries that cannot
// be read are left out with their lines; a search that finds nothing waits before the next one.
TEST(WholeProgram, LeavesChannelsThatGoOfflineOrChangeGame) {
    TwitchStandin standin("channel_watch");
    ProgramRun program(standin);
    auto& p = program;
    const auto nobody_live = [](const std::string& game) {
        return "⚠️ 找不到 " + game + " 任何實況，該遊戲目前沒有人直播。";
    };
    p.run(
        [&] {
            ASSERT_TRUE(p.wait_in_panel(CHIPS_READY, 30s));
            ASSERT_TRUE(p.wait_for_log(NOT_SIGNED_IN, 30s)) << joined(p.log_texts());
            p.worker_window().load_url(standin.site_root() + "/login");
            const auto confirmed = p.wait_for_log(SIGN_IN_CONFIRMED, 20s);
            ASSERT_TRUE(confirmed) << joined(p.log_texts());

            // The first pass: the drops that cannot be counted are named, the entry that cannot be read
            // is passed over, and the worker goes to the one drops channel of the game.
            const auto first = p.wait_for_log(switched("dst_goes_dark", DST), 30s, *confirmed);
            ASSERT_TRUE(first) << joined(p.log_texts());
            EXPECT_TRUE(in_order(p.log_texts(),
                                 {needs_subscription("Klei Sub Emote", DST), skipped_drop(DST, 3), DROPS_UPDATED,
                                  searching(DST), got_channels(2, DST), skipped_entry(1), filtered(1)},
                                 *confirmed))
                << joined(p.log_texts());
            EXPECT_TRUE(p.wait_in_panel("document.querySelectorAll('#drops_list .drop-item').length === 2", 15s));
            const auto first_load = standin.wait_for_path("/dst_goes_dark", 15s);
            ASSERT_TRUE(first_load);

            // It goes offline 10 s after the load; its stream stops, the channel is asked about, and the
            // same pass looks for another drops channel of the game; there is none, so the next search
            // moves on to the other game's drops channel.
            const auto left = p.wait_for_log(not_live("dst_goes_dark"), 120s, *first);
            ASSERT_TRUE(left) << joined(p.log_texts());
            ASSERT_TRUE(p.wait_for_log(switched("hs_wanders_off", HEARTHSTONE), 20s, *left)) << joined(p.log_texts());
            EXPECT_TRUE(in_order(p.log_texts(),
                                 {searching(DST), nobody_live(DST), searching(HEARTHSTONE),
                                  got_channels(1, HEARTHSTONE), filtered(1), switched("hs_wanders_off", HEARTHSTONE)},
                                 *left))
                << joined(p.log_texts());
            const auto asked = standin.wait_for(
                [&](const StandinRequest& r) { return r.kind == "status" && r.game == "dst_goes_dark"; }, 0s);
            ASSERT_TRUE(asked) << "the channel's status was not asked";
            EXPECT_GT(seconds_between(first_load->at, asked->at), 10.0);
            EXPECT_EQ(asked->authorization(), "OAuth " + standin.token());
            const auto next_load = standin.wait_for_path("/hs_wanders_off", 15s);
            ASSERT_TRUE(next_load);
            // Left at once: one search of its own game, the first retry's 5 s, and the other game's.
            EXPECT_LE(seconds_between(asked->at, next_load->at), 10.0) << "the channel was not left at once";
            EXPECT_TRUE(panel_shows_channel(p, "hs_wanders_off", HEARTHSTONE, 25s));

            // That channel moves on to another game 10 s after its load, and is left at the next check.
            const auto moved = p.wait_for_log(changed_game("hs_wanders_off", "Just Chatting", HEARTHSTONE), 120s, *left);
            ASSERT_TRUE(moved) << joined(p.log_texts());
            // Nothing is live for either game now: each search that finds nothing waits longer.
            const auto waiting = p.wait_for_log(RETRY_LATER + "5 秒後再試。", 20s, *moved);
            ASSERT_TRUE(waiting) << joined(p.log_texts());
            EXPECT_TRUE(in_order(p.log_texts(),
                                 {searching(HEARTHSTONE), got_channels(0, HEARTHSTONE), filtered(0),
                                  nobody_live(HEARTHSTONE), WAITING_TO_RETRY, RETRY_LATER + "5 秒後再試。"},
                                 *moved))
                << joined(p.log_texts());
            EXPECT_TRUE(p.wait_for_log(RETRY_LATER + "10 秒後再試。", 20s, *waiting)) << joined(p.log_texts());

            // Several drop checks, one line for each drop left out.
            const auto texts = p.log_texts();
            EXPECT_GE(std::count(texts.begin(), texts.end(), DROPS_UPDATED), 2);
            EXPECT_EQ(std::count(texts.begin(), texts.end(), needs_subscription("Klei Sub Emote", DST)), 1);
            EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                    [](const std::string& t) { return t.rfind(skipped_drop(DST, 3), 0) == 0; }),
                      1);
        },
        300s);
}

// Closing the worker window hides it like the switch does; Twitch ending the sign-in takes the
// worker back to the sign-in, which goes on once the user has signed in anew.
TEST(WholeProgram, ClosedWindowIsHiddenAndALostSignInIsAskedForAgain) {
    TwitchStandin standin("sign_out");
    X11WindowWatch watch("Lumbrake Worker");
    ASSERT_TRUE(watch.watching()) << "no X display";
    ProgramRun program(standin);
    auto& p = program;
    p.run(
        [&] {
            ASSERT_TRUE(p.wait_in_panel(CHIPS_READY, 30s));
            ASSERT_TRUE(p.wait_for_log(NOT_SIGNED_IN, 30s)) << joined(p.log_texts());
            ASSERT_TRUE(worker_window_is(p, watch, true, 10s));
            EXPECT_TRUE(p.wait_in_panel(BROWSER_SWITCH, 10s));

            // --- The user closes the worker window: hidden, not destroyed; the switch shows it again ---
            auto* worker = dynamic_cast<platform::gtk::GtkWebWindow*>(&p.worker_window());
            ASSERT_NE(worker, nullptr);
            worker->request_close();
            EXPECT_TRUE(worker_window_is(p, watch, false, 10s)) << "closing did not hide the worker window";
            EXPECT_TRUE(p.wait_in_panel("!" + BROWSER_SWITCH, 10s)) << "the switch did not follow";
            p.in_panel("document.getElementById('browser_switch').click(), true");
            EXPECT_TRUE(worker_window_is(p, watch, true, 10s)) << "the window is gone for good";

            // --- Signed in; 20 s after the first request Twitch ends the sign-in ---
            const std::string first_token = standin.token();
            p.worker_window().load_url(standin.site_root() + "/login");
            const auto signed_in = p.wait_for_log(SIGNED_IN_NOW, 20s);
            ASSERT_TRUE(signed_in) << joined(p.log_texts());
            const auto switched_line = p.wait_for_log(switched("hearth_drops_tv", HEARTHSTONE), 30s, *signed_in);
            ASSERT_TRUE(switched_line) << joined(p.log_texts());

            const auto lost = p.wait_for_log(SIGN_IN_LOST, 120s, *switched_line);
            ASSERT_TRUE(lost) << joined(p.log_texts());
            EXPECT_NE(standin.token(), first_token);
            const auto asked_again = p.wait_for_log(NOT_SIGNED_IN, 10s, *lost);
            ASSERT_TRUE(asked_again) << joined(p.log_texts());
            EXPECT_TRUE(in_order(p.log_texts(), {REQUEST_FAILED, SIGN_IN_LOST, NOT_SIGNED_IN}, *switched_line))
                << joined(p.log_texts());
            EXPECT_TRUE(worker_window_is(p, watch, true, 10s));
            EXPECT_TRUE(p.wait_in_panel(BROWSER_SWITCH, 10s));

            // The old cookie is still there, yet it does not count: the worker waits, asking nothing.
            const std::size_t asked_so_far = standin.gql_requests().size();
            std::this_thread::sleep_for(7s);
            EXPECT_EQ(standin.gql_requests().size(), asked_so_far);
            const auto texts = p.log_texts();
            EXPECT_EQ(std::count(texts.begin() + static_cast<long>(*lost), texts.end(), NOT_SIGNED_IN), 1);

            // --- Signed in anew: hidden again, and the work goes on with the new token ---
            p.worker_window().load_url(standin.site_root() + "/login");
            const auto again = p.wait_for_log(SIGNED_IN_NOW, 20s, *asked_again);
            ASSERT_TRUE(again) << joined(p.log_texts());
            EXPECT_TRUE(p.wait_for_log(SIGN_IN_CONFIRMED, 10s, *again));
            EXPECT_TRUE(worker_window_is(p, watch, false, 10s));
            ASSERT_TRUE(p.wait_for_log(switched("hearth_drops_tv", HEARTHSTONE), 30s, *again)) << joined(p.log_texts());
            // A new token is a new sign-in, taken at once: the main loop's first question (the campaigns
            // list) already carries it.
            const auto gql = standin.gql_requests();
            ASSERT_GT(gql.size(), asked_so_far);
            EXPECT_EQ(gql[asked_so_far].kind, "campaigns");
            EXPECT_EQ(gql[asked_so_far].authorization(), "OAuth " + standin.token());
        },
        240s);
}

}  // namespace
}  // namespace lumbrake::testing
