// The whole program with three accounts against a stand-in Twitch of several users: each account signs
// in, one sign-in window at a time, in a window and store of its own; each earns and claims its own
// drops at once; pausing one leaves the others earning; removing one deletes its store alone and keeps
// the others' sign-ins.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/e2e/log_lines.h"
#include "tests/e2e/program_run.h"
#include "tests/e2e/twitch_standin.h"

namespace lumbrake::testing {
namespace {

namespace fs = std::filesystem;
using namespace lines;
using Clock = std::chrono::steady_clock;

const std::string MAIN = "main_viewer";
const std::string SECOND = "second_viewer";
const std::string THIRD = "third_viewer";
const std::string WAITING_FOR_SIGN_IN_TURN = "💡 另一個帳號正在登入，完成後再顯示此帳號的登入視窗...";

long count_equal(const std::vector<std::string>& texts, const std::string& text) {
    return std::count(texts.begin(), texts.end(), text);
}

// Polls `condition` every 200 ms until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

TEST(WholeProgram, AccountsSignInOneAtATimeEarnTheirOwnDropsAtOnceAndOneCanBePausedOrRemoved) {
    TwitchStandin standin("several_accounts", std::chrono::seconds(900));
    ProgramRun::Options options;
    options.data_json = R"({"開機啟動": false, "target_games": "Hearthstone, Don't Starve Together"})";
    ProgramRun program(standin, options);
    auto& p = program;
    p.run(
        [&] {
            ASSERT_TRUE(p.wait_in_panel(CHIPS_READY, 30s));
            ASSERT_TRUE(p.sign_in_on_site(standin.site_root(), 20s)) << joined(p.log_texts());
            EXPECT_TRUE(p.wait_in_panel("document.getElementById('account_bar').hidden === true", 5s))
                << "no chips while the first account is alone";

            // Two more accounts, one after the other: one window comes up for its sign-in, in a store of
            // its own, and the other waits until that sign-in is done.
            ASSERT_EQ(p.in_panel("document.getElementById('add_account').click(); 1"), nlohmann::json(1));
            ASSERT_TRUE(p.wait_in_panel("document.querySelectorAll('#account_chips .account-chip').length === 2", 10s));
            ASSERT_TRUE(p.wait_in_panel("!document.getElementById('add_account').disabled", 10s));
            ASSERT_EQ(p.in_panel("document.getElementById('add_account').click(); 1"), nlohmann::json(1));
            ASSERT_TRUE(p.wait_in_panel("document.querySelectorAll('#account_chips .account-chip').length === 3", 10s));
            const auto windows = p.api().worker_windows();
            ASSERT_EQ(windows.size(), 3u);
            const std::vector<std::string> labels = {"[帳號 2] ", "[帳號 3] "};
            const std::vector<std::string> users = {SECOND, THIRD};
            std::optional<std::size_t> asked;
            std::size_t first_asked = 0;
            ASSERT_TRUE(eventually(
                [&] {
                    for (std::size_t i = 0; i < 2; ++i) {
                        if ((asked = p.find_log(labels[i] + NOT_SIGNED_IN))) {
                            first_asked = i;
                            return true;
                        }
                    }
                    return false;
                },
                30s))
                << joined(p.log_texts());
            const std::size_t waiting = 1 - first_asked;
            ASSERT_TRUE(p.wait_for_log(labels[waiting] + WAITING_FOR_SIGN_IN_TURN, 20s)) << joined(p.log_texts());
            EXPECT_FALSE(p.find_log(labels[waiting] + NOT_SIGNED_IN)) << "two sign-in windows at once";
            windows[first_asked + 1]->load_url(standin.site_root() + "/login?as=" + users[first_asked]);
            const auto signed_in = p.wait_for_log(labels[first_asked] + SIGNED_IN_NOW, 30s, *asked);
            ASSERT_TRUE(signed_in) << joined(p.log_texts());
            const auto next_asked = p.wait_for_log(labels[waiting] + NOT_SIGNED_IN, 30s);
            ASSERT_TRUE(next_asked) << joined(p.log_texts());
            EXPECT_GT(*next_asked, *signed_in) << "the next sign-in window comes once the first is done";
            windows[waiting + 1]->load_url(standin.site_root() + "/login?as=" + users[waiting]);

            // Each earns and claims its own (the second has a minute of the hat watched before and a
            // campaign of its own), each claim told once and named by the account's display name once
            // there are two.
            const std::string claim_line = "🎟️ 已領取：";
            const std::string second_label = "[Second Viewer] ";
            const auto claimed = [&](const std::string& login) {
                const auto claims = standin.claims(login);
                return std::count_if(claims.begin(), claims.end(), [](const auto& c) { return c.outcome == "claimed"; });
            };
            ASSERT_TRUE(eventually([&] { return claimed(MAIN) >= 1 && claimed(SECOND) >= 1 && claimed(THIRD) >= 1; }, 150s))
                << joined(p.log_texts());
            // A click is told as a claim once the account's next drop check shows it claimed.
            const auto told_claims = [&] {
                std::vector<std::string> told;
                for (const auto& text : p.log_texts()) {
                    if (text.find(claim_line) != std::string::npos) told.push_back(text);
                }
                return told;
            };
            const auto named = [&](const std::vector<std::string>& told, const std::string& label) {
                return std::count_if(told.begin(), told.end(), [&](const std::string& t) { return t.rfind(label, 0) == 0; });
            };
            EXPECT_TRUE(eventually(
                [&] {
                    const auto told = told_claims();
                    return named(told, second_label) >= claimed(SECOND) &&
                           static_cast<long>(told.size()) >= claimed(MAIN) + claimed(SECOND) + claimed(THIRD);
                },
                150s))
                << joined(p.log_texts());
            {
                const auto told = told_claims();
                for (const auto& line : told) EXPECT_EQ(count_equal(told, line), 1) << "told twice: " << line;
                EXPECT_EQ(named(told, second_label), claimed(SECOND)) << joined(told);
                EXPECT_EQ(named(told, "[Third Viewer] "), claimed(THIRD)) << joined(told);
                EXPECT_EQ(static_cast<long>(told.size()), claimed(MAIN) + claimed(SECOND) + claimed(THIRD)) << joined(told);
            }
            EXPECT_TRUE(standin.minutes_credited(MAIN) > 0);
            EXPECT_TRUE(standin.minutes_credited(SECOND) > 0);
            EXPECT_TRUE(standin.minutes_credited(THIRD) > 0);
            EXPECT_TRUE(fs::exists(p.webview_folder() / "accounts"));
            EXPECT_TRUE(p.wait_in_panel(
                "[...document.querySelectorAll('#account_chips .account-name')].map(e => e.textContent).join('|')"
                " === 'Main Viewer|Second Viewer|Third Viewer'",
                10s));
            EXPECT_NE(p.tray().title().find("個帳號掉寶中"), std::string::npos) << p.tray().title();

            // Paused, the second earns nothing more; the first goes on.
            ASSERT_EQ(p.in_panel("document.querySelectorAll('#account_chips .account-chip')[1].click(); 1"),
                      nlohmann::json(1));
            ASSERT_TRUE(p.wait_in_panel("document.querySelectorAll('#account_chips .account-chip')[1]"
                                        ".classList.contains('selected')",
                                        5s));
            ASSERT_EQ(p.in_panel("document.getElementById('account_pause').click(); 1"), nlohmann::json(1));
            ASSERT_TRUE(p.wait_in_panel("document.getElementById('account_pause').textContent.trim() === '繼續'", 10s));
            std::this_thread::sleep_for(4s);  // a report in flight when the page ended is still counted
            const int second_paused_at = standin.minutes_credited(SECOND);
            const int first_paused_at = standin.minutes_credited(MAIN);
            std::this_thread::sleep_for(12s);
            EXPECT_EQ(standin.minutes_credited(SECOND), second_paused_at) << "a paused account earns nothing";
            EXPECT_GT(standin.minutes_credited(MAIN), first_paused_at) << "the other goes on earning";

            // Removed (after the page's confirmation): its store goes; the first keeps its sign-in.
            ASSERT_EQ(p.in_panel("document.getElementById('account_remove').click(); 1"), nlohmann::json(1));
            ASSERT_TRUE(p.wait_in_panel("!document.getElementById('account_confirm').hidden", 5s));
            ASSERT_EQ(p.in_panel("document.getElementById('account_remove_yes').click(); 1"), nlohmann::json(1));
            ASSERT_TRUE(eventually([&] { return p.api().worker_windows().size() == 2; }, 15s));
            EXPECT_TRUE(eventually([&] { return !fs::exists(p.webview_folder() / "accounts" / "a1"); }, 15s));
            EXPECT_TRUE(fs::exists(p.webview_folder() / "cookies.sqlite"));
            EXPECT_TRUE(fs::exists(p.webview_folder() / "accounts" / "a2" / "cookies.sqlite")) << "the other added account's store stays";
            EXPECT_TRUE(p.wait_in_panel("document.querySelectorAll('#account_chips .account-chip').length === 2", 10s));
            const int first_removed_at = standin.minutes_credited(MAIN);
            const int third_removed_at = standin.minutes_credited(THIRD);
            EXPECT_TRUE(eventually(
                [&] {
                    return standin.minutes_credited(MAIN) > first_removed_at &&
                           standin.minutes_credited(THIRD) > third_removed_at;
                },
                30s))
                << "the others earn on, signed in";
            const auto texts = p.log_texts();
            EXPECT_EQ(count_equal(texts, SIGN_IN_LOST), 0) << joined(texts);
        },
        std::chrono::seconds(400));
}

}  // namespace
}  // namespace lumbrake::testing
