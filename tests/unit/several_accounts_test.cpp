// Several accounts in one program: adding one makes a store and a window of its own, each account's
// lines, channel and cards stay its own, a sign-in to a Twitch account already there is refused and
// its store removed, pausing ends the page, removing deletes that account's store alone.
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/accounts/account_list.h"
#include "model/bridge/api.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/quiet_api_context.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/fake_account_shell.h"

namespace lumbrake::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

const std::string LOGIN_TAKEN = "⚠️ 此 Twitch 帳號已經加入，已移除剛才新增的帳號。";

// A program with its first account's window and the shell that makes the others': windows from a
// fake toolkit, loops kept (not run) so that a test sees which were started.
struct AccountsRig {
    TempFolder home;
    FakeToolkit toolkit;
    std::unique_ptr<Api> api;
    // The first account's window is handed in by the rig, while those of added accounts come from
    // the toolkit; window_of() therefore finds only the latter.
    std::shared_ptr<FakeWebWindow> first_window = std::make_shared<FakeWebWindow>();
    std::vector<std::string> summaries;
    // Guards `summaries` and `loops_started`, which are written from callbacks.
    std::mutex mutex;
    int loops_started = 0;

    AccountsRig() { make_api(); }
    // Members are destroyed in reverse order of declaration, so the mutex and the summaries would
    // go before `api`. Ending the Api first keeps its listener from touching them after that.
    ~AccountsRig() { api.reset(); }

    // The program as it starts: the bridge reads the files of `home`.
    void make_api() {
        // The old Api ends before the new one reads the same folder, as in a real restart. The
        // toolkit and the loop counter belong to the rig and carry on.
        api.reset();
        first_window = std::make_shared<FakeWebWindow>();
        api = std::make_unique<Api>(quiet_api_context(home));
        // The window is attached before start(), so the first account already has one when the
        // accounts are started.
        api->browser_thread().set_worker_window(first_window);
        api->set_accounts_listener([this](const std::string& summary) {
            std::lock_guard lock(mutex);
            summaries.push_back(summary);
        });
    }

    void start() {
        // The callback only counts a started loop. Tests call the Api directly and never wait for
        // a worker.
        api->start_accounts(fake_account_shell(toolkit, [this] {
            std::lock_guard lock(mutex);
            ++loops_started;
        }));
    }

    fs::path webview() const { return home / "webview"; }
    // Added accounts keep their stores inside the first account's web data folder, so deleting one
    // must not reach up to its parent.
    fs::path store_of(const std::string& id) const { return webview() / "accounts" / id; }
    fs::path accounts_file() const { return home / "data" / AccountList::FILE_NAME; }
    json accounts_on_disk() const { return json::parse(read_file(accounts_file())).at("accounts"); }
    // The state has no "accounts" member while there is nothing to show; that reads as an empty
    // list here.
    ordered_json chips() { return api->get_initial_state().value("accounts", ordered_json::array()); }
    std::shared_ptr<FakeWebWindow> window_of(const std::string& id) const {
        for (const auto& window : toolkit.windows()) {
            // Looks for the storage folder the window was made with. Windows already destroyed are
            // found too, which lets a test check that one was closed.
            if (window->options().storage == store_of(id)) return window;
        }
        return nullptr;
    }
    std::vector<std::string> log_texts() const {
        std::vector<std::string> texts;
        // Cuts each line after its first "] ", the end of the prefix that the log puts in front.
        // An account name such as "[FirstViewer] " comes later in the line and stays.
        for (const std::string& line : api->get_logs()) texts.push_back(line.substr(line.find("] ") + 2));
        return texts;
    }
    int loops() {
        std::lock_guard lock(mutex);
        return loops_started;
    }
};

// Keeps the order of the saved list, so comparisons also check that the first account stays in
// front.
std::vector<std::string> ids_of(const json& accounts) {
    std::vector<std::string> ids;
    for (const auto& account : accounts) ids.push_back(account.at("id").get<std::string>());
    return ids;
}

TEST(SeveralAccounts, OneAccountAloneIsTheProgramAsBeforeAndAnAddedOneGetsAStoreAndWindowOfItsOwn) {
    AccountsRig rig;
    rig.start();
    EXPECT_EQ(rig.loops(), 1) << "the first account's loop";
    EXPECT_FALSE(rig.api->get_initial_state().contains("accounts")) << "no chips while it is alone";
    // With one account nothing is written, so the folder looks as it did before there could be
    // several.
    EXPECT_FALSE(fs::exists(rig.accounts_file()));
    EXPECT_EQ(rig.api->accounts_summary(), "");
    rig.api->add_log("line");
    EXPECT_EQ(rig.log_texts(), std::vector<std::string>{"line"}) << "lines are not named";

    // An old store left under the id a new account gets is not its sign-in.
    fs::create_directories(rig.store_of("a1") / "data");
    write_file(rig.store_of("a1") / "cookies.sqlite", "someone else's");

    const std::string id = rig.api->add_account();
    EXPECT_EQ(id, "a1");
    EXPECT_FALSE(fs::exists(rig.store_of(id) / "cookies.sqlite"));
    const auto window = rig.window_of(id);
    ASSERT_NE(window, nullptr) << "a window whose store is the account's folder under the web data folder";
    // The first account remains the selected one, so the new window starts out of sight.
    EXPECT_TRUE(window->options().hidden);
    EXPECT_EQ(rig.loops(), 2);
    EXPECT_EQ(ids_of(rig.accounts_on_disk()), (std::vector<std::string>{"main", id}));

    const ordered_json chips = rig.chips();
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].at("name"), "帳號 1");
    EXPECT_EQ(chips[0].at("selected"), true);
    EXPECT_EQ(chips[1].at("name"), "帳號 2");
    EXPECT_EQ(chips[1].at("state"), "準備中");
    // Neither account has a channel yet, so the summary says 0; it is no longer empty because
    // there are now two accounts.
    EXPECT_EQ(rig.api->accounts_summary(), "0 個帳號掉寶中");
    EXPECT_EQ(rig.summaries.back(), "0 個帳號掉寶中");
}

TEST(SeveralAccounts, EachAccountsLinesChannelAndCardsAreItsOwnAndNamedOnceThereAreTwo) {
    AccountsRig rig;
    rig.start();
    const std::string id = rig.api->add_account();
    rig.api->signed_in_as_for(FIRST_ACCOUNT_ID, "first_viewer", "FirstViewer");
    // An empty display name makes the log fall back to the login.
    rig.api->signed_in_as_for(id, "second_viewer", "");

    rig.api->log_for(FIRST_ACCOUNT_ID, "one");
    rig.api->log_for(id, "two");
    rig.api->channel_for(FIRST_ACCOUNT_ID, "chan_a", "Game A", "");
    rig.api->channel_for(id, "chan_b", "Game B", "");
    rig.api->drops_for(id, ordered_json::array({{{"name", "second's card"}}}));
    // Only the last two lines are compared, since earlier steps may have logged lines of their
    // own.
    const auto texts = rig.log_texts();
    EXPECT_EQ(texts[texts.size() - 2], "[FirstViewer] one");
    EXPECT_EQ(texts.back(), "[second_viewer] two") << "a login names the account until Twitch gives a name";

    // The page shows the chosen account; the other's news is kept, not shown.
    auto panel = std::make_shared<FakeWebWindow>();
    rig.api->set_ui_window(panel);
    EXPECT_EQ(rig.api->get_initial_state().at("channel"), "chan_a");
    EXPECT_EQ(rig.api->get_initial_state().at("drops"), ordered_json::array());
    // News for the account that is not selected: it must be stored for a later selection without
    // reaching the panel.
    rig.api->channel_for(id, "chan_c", "Game B", "");
    for (const std::string& script : panel->scripts()) {
        if (script.rfind("updateChannel(", 0) == 0) {
            EXPECT_EQ(script.find("chan_c"), std::string::npos) << script;
        }
    }
    // The panel window is given out for the selected account alone; the other gets null and so has
    // nothing to draw on.
    EXPECT_EQ(rig.api->panel_window_for(FIRST_ACCOUNT_ID), panel);
    EXPECT_EQ(rig.api->panel_window_for(id), nullptr);

    // The result tells whether the window of the chosen account is visible. The selection itself
    // takes effect either way, as the state read next shows.
    EXPECT_FALSE(rig.api->select_account(id)) << "its window is hidden";
    const auto state = rig.api->get_initial_state();
    // The channel set while this account was in the background appears now, which proves that it
    // was kept.
    EXPECT_EQ(state.at("channel"), "chan_c");
    EXPECT_EQ(state.at("drops").at(0).at("name"), "second's card");
    EXPECT_EQ(rig.api->panel_window_for(FIRST_ACCOUNT_ID), nullptr);
    EXPECT_THROW(rig.api->select_account("99"), std::invalid_argument);

    const ordered_json chips = rig.chips();
    EXPECT_EQ(chips[0].at("state"), "掉寶中：chan_a");
    EXPECT_EQ(chips[1].at("state"), "掉寶中：chan_c");
    EXPECT_EQ(chips[1].at("selected"), true);
    EXPECT_EQ(rig.api->accounts_summary(), "2 個帳號掉寶中");

    // A channel text that is no login (resting) counts as nothing to earn.
    rig.api->channel_for(id, "無可掉寶的遊戲", "", "");
    EXPECT_EQ(rig.chips()[1].at("state"), "暫無可掉寶");
    EXPECT_EQ(rig.api->accounts_summary(), "1 個帳號掉寶中");
}

TEST(SeveralAccounts, ASignInToATwitchAccountAlreadyThereIsRefusedAndTheNewStoreRemoved) {
    AccountsRig rig;
    rig.start();
    fs::create_directories(rig.webview() / "data");
    // The first account's cookies lie directly in the web data folder, the parent of the store
    // that is about to be removed.
    write_file(rig.webview() / "cookies.sqlite", "first sign-in");
    rig.api->signed_in_as_for(FIRST_ACCOUNT_ID, "viewer", "Viewer");
    const std::string id = rig.api->add_account();
    fs::create_directories(rig.store_of(id));
    write_file(rig.store_of(id) / "cookies.sqlite", "the same user again");

    // The login differs from the first only in its capitals and is still taken as the same
    // account.
    rig.api->signed_in_as_for(id, "VIEWER", "Viewer");

    EXPECT_EQ(rig.log_texts().back(), LOGIN_TAKEN);
    EXPECT_EQ(ids_of(rig.accounts_on_disk()), std::vector<std::string>{"main"});
    EXPECT_FALSE(fs::exists(rig.store_of(id)));
    EXPECT_TRUE(rig.window_of(id)->destroyed());
    // The toolkit has to let go of the store exactly once, and of this store alone.
    EXPECT_EQ(rig.toolkit.released_storage(), std::vector<fs::path>{rig.store_of(id)});
    EXPECT_EQ(read_file(rig.webview() / "cookies.sqlite"), "first sign-in") << "the first account's store stays";
    // With one account left, the chips and the summary disappear again.
    EXPECT_FALSE(rig.api->get_initial_state().contains("accounts"));
    EXPECT_EQ(rig.api->accounts_summary(), "");

}

TEST(SeveralAccounts, PauseEndsThePageResumeLoadsTheSiteAgainAndRemoveDeletesOnlyThatStore) {
    AccountsRig rig;
    rig.start();
    const std::string second = rig.api->add_account();
    const std::string third = rig.api->add_account();
    fs::create_directories(rig.store_of(second));
    fs::create_directories(rig.store_of(third));
    write_file(rig.store_of(third) / "cookies.sqlite", "third");
    // Taken before the account is removed, so its calls and its end can be checked afterwards.
    const auto window = rig.window_of(second);
    window->clear_calls();

    rig.api->pause_account(second, true);
    // Loading a blank page in a new process ends the stream together with the process that played
    // it.
    EXPECT_EQ(window->calls(), std::vector<std::string>{"load_url_in_new_process(about:blank)"});
    // Index 0 is the first account, so 1 is the second; the pause is saved at once.
    EXPECT_EQ(rig.accounts_on_disk().at(1).at("paused"), true);
    EXPECT_EQ(rig.chips()[1].at("state"), "已暫停");
    EXPECT_EQ(rig.chips()[1].at("paused"), true);
    rig.api->pause_account(second, true);
    EXPECT_EQ(window->calls().size(), 1u) << "a second click changes nothing";

    const int loops = rig.loops();
    window->clear_calls();
    rig.api->pause_account(second, false);
    ASSERT_EQ(window->loads().size(), 1u);
    EXPECT_NE(window->loads().front().find("/404"), std::string::npos) << "a page of the site, whose cookies tell the sign-in";
    // Pausing ended the account's loop, so resuming has to start one more.
    EXPECT_EQ(rig.loops(), loops + 1);
    EXPECT_EQ(rig.accounts_on_disk().at(1).at("paused"), false);
    EXPECT_EQ(rig.chips()[1].at("state"), "準備中");

    rig.api->remove_account(second);
    EXPECT_TRUE(window->destroyed());
    EXPECT_FALSE(fs::exists(rig.store_of(second)));
    // The neighbouring store still has its file: removal works on one account's folder, not on the
    // folder that holds them.
    EXPECT_EQ(read_file(rig.store_of(third) / "cookies.sqlite"), "third");
    EXPECT_EQ(ids_of(rig.accounts_on_disk()), (std::vector<std::string>{"main", third}));
    // The first account can never be removed, and an id already removed is refused like one that
    // never existed.
    EXPECT_THROW(rig.api->remove_account(FIRST_ACCOUNT_ID), std::invalid_argument);
    EXPECT_THROW(rig.api->remove_account(second), std::invalid_argument);
    EXPECT_THROW(rig.api->pause_account(second, true), std::invalid_argument);
    EXPECT_EQ(rig.chips().size(), 2u);
}

TEST(SeveralAccounts, TheFirstAccountAlonePausedShowsItsChipAndStartsPausedNextTime) {
    AccountsRig rig;
    rig.start();
    rig.first_window->clear_calls();
    rig.api->pause_account(FIRST_ACCOUNT_ID, true);
    EXPECT_EQ(rig.first_window->calls(), std::vector<std::string>{"load_url_in_new_process(about:blank)"});
    ordered_json chips = rig.chips();
    ASSERT_EQ(chips.size(), 1u) << "a paused first account shows how it is";
    EXPECT_EQ(chips[0].at("state"), "已暫停");
    EXPECT_THROW(rig.api->remove_account(FIRST_ACCOUNT_ID), std::invalid_argument);

    // Remembered before the restart, because the counter goes on across it; an equal value
    // afterwards means that no loop was started.
    const int loops = rig.loops();
    rig.make_api();
    rig.start();
    EXPECT_EQ(rig.loops(), loops) << "a paused account's loop does not start";
    // The new window is sent to the blank page at the start, so a saved pause holds before any
    // page of the site is loaded.
    EXPECT_EQ(rig.first_window->loads(), std::vector<std::string>{"about:blank"});
    chips = rig.chips();
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].at("state"), "已暫停");
}

}  // namespace
}  // namespace lumbrake::testing
