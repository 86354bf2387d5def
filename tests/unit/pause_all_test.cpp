// The pause of every account at once: each worker halted and its page ended, each account's own pause
// left as it is, kept over a restart, told to the page, the log and the tray, and no request made.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/accounts/account_list.h"
#include "model/bridge/api.h"
#include "model/shell/tray_menu.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/quiet_api_context.h"
#include "tests/support/temp_folder.h"
#include "tests/unit/fake_account_shell.h"
#include "tests/unit/worker_world.h"

namespace lumbrake::testing {
namespace {

namespace fs = std::filesystem;

// Compared for equality with recorded calls, so the text must match character for character,
// including the wording of the call itself.
const std::string BLANK_IN_NEW_PROCESS = "load_url_in_new_process(about:blank)";

// A program with its first account's worker window, and the shell that makes the others'; loops are
// counted, not run.
struct PausingRig {
    TempFolder home;
    FakeToolkit toolkit;
    std::unique_ptr<Api> api;
    std::shared_ptr<FakeWebWindow> first_window;
    std::shared_ptr<FakeWebWindow> panel;
    std::mutex mutex;
    int loops_started = 0;

    PausingRig() { make_api(); }
    // Members are destroyed in reverse order, so `mutex` and `loops_started`, declared after
    // `api`, would go before it. Releasing the bridge here first keeps them alive for the loop
    // callback, which uses both through `this`.
    ~PausingRig() { api.reset(); }

    // The program as it starts: the bridge reads the files of `home`.
    void make_api() {
        // The old bridge is released before the new one is built on the same `home`, so two never
        // share its files. Both windows are then replaced, so their records start empty after a
        // restart, while `toolkit` and `loops_started` carry on.
        api.reset();
        first_window = std::make_shared<FakeWebWindow>();
        panel = std::make_shared<FakeWebWindow>();
        api = std::make_unique<Api>(quiet_api_context(home));
        api->browser_thread().set_worker_window(first_window);
        api->set_ui_window(panel);
    }
    void start() {
        // The callback stands in for a worker's loop: it adds one to the count and returns, so a
        // test can tell how many workers were started without any of them running.
        api->start_accounts(fake_account_shell(toolkit, [this] {
            std::lock_guard lock(mutex);
            ++loops_started;
        }));
    }
    int loops() {
        std::lock_guard lock(mutex);
        return loops_started;
    }
    // Windows are told apart by their storage folder, `webview/accounts/<id>` under `home`. The
    // result is null when no window uses that folder.
    std::shared_ptr<FakeWebWindow> window_of(const std::string& id) const {
        for (const auto& window : toolkit.windows()) {
            if (window->options().storage == home / "webview" / "accounts" / id) return window;
        }
        return nullptr;
    }
    // The first account's window is put in by hand because the rig made it itself. The others are
    // looked up in the order of `ids`.
    std::vector<std::shared_ptr<FakeWebWindow>> all_windows(const std::vector<std::string>& ids) const {
        std::vector<std::shared_ptr<FakeWebWindow>> windows{first_window};
        for (const auto& id : ids) windows.push_back(window_of(id));
        return windows;
    }
    // Looks for the whole script anywhere in what this panel was sent, so it proves that the
    // script was sent, not when or how often.
    bool panel_told(const std::string& script) const {
        const auto scripts = panel->scripts();
        return std::find(scripts.begin(), scripts.end(), script) != scripts.end();
    }
    // Parsed from the file at each call, so a check sees what was really written rather than what
    // the bridge holds in memory.
    nlohmann::json settings_on_disk() const { return nlohmann::json::parse(read_file(home / "data" / "data.json")); }
    nlohmann::json accounts_on_disk() const {
        return nlohmann::json::parse(read_file(home / "data" / AccountList::FILE_NAME)).at("accounts");
    }
};

TEST(PauseAll, EveryAccountRestsAtOnceAndResumesAtOnceLeavingEachAccountsOwnPauseAlone) {
    PausingRig rig;
    rig.start();
    const std::string second = rig.api->add_account();
    const std::string third = rig.api->add_account();
    rig.api->pause_account(third, true);  // paused on its own
    // Cleared after the third account's own pause, so that whatever that pause did to its window
    // is not counted as the work of the common one.
    for (const auto& window : rig.all_windows({second, third})) window->clear_calls();
    const int loops = rig.loops();

    // The result is the state now in force, not whether something changed: true here and for the
    // repeated click below, false when resuming.
    EXPECT_TRUE(rig.api->set_paused(true));
    EXPECT_EQ(rig.first_window->calls(), std::vector<std::string>{BLANK_IN_NEW_PROCESS});
    EXPECT_EQ(rig.window_of(second)->calls(), std::vector<std::string>{BLANK_IN_NEW_PROCESS});
    EXPECT_TRUE(rig.window_of(third)->calls().empty()) << "already resting";
    EXPECT_FALSE(rig.api->browser_thread().is_running);
    EXPECT_TRUE(rig.api->get_initial_state().at("paused"));
    EXPECT_TRUE(rig.panel_told("updatePaused(true);"));
    EXPECT_EQ(rig.settings_on_disk().at("paused"), true);
    EXPECT_EQ(rig.accounts_on_disk().at(1).at("paused"), false) << "no account's own pause is written";
    EXPECT_EQ(rig.api->get_initial_state().at("channel"), "⏸️ 已暫停");
    const auto logs = rig.api->get_logs();
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(),
                            [](const std::string& line) { return line.find("⏸️ 已暫停所有帳號") != std::string::npos; }));

    // A second click, and each account's own pause meanwhile, change nothing now.
    EXPECT_TRUE(rig.api->set_paused(true));
    rig.api->pause_account(second, true);
    rig.api->pause_account(third, false);
    // One call is still the blank page of the first pause, so pausing the second account again
    // added none. The third stays at zero although its own pause was lifted, because the common
    // pause still holds it.
    for (const auto& window : rig.all_windows({second, third})) EXPECT_EQ(window->calls().size(), window == rig.window_of(third) ? 0u : 1u);
    EXPECT_EQ(rig.loops(), loops);

    for (const auto& window : rig.all_windows({second, third})) window->clear_calls();
    EXPECT_FALSE(rig.api->set_paused(false));
    EXPECT_EQ(rig.loops(), loops + 2) << "the first account's and the one resumed meanwhile, at once";
    EXPECT_EQ(rig.first_window->loads(), std::vector<std::string>{"https://www.twitch.tv/404"});
    EXPECT_EQ(rig.window_of(third)->loads(), std::vector<std::string>{"https://www.twitch.tv/404"});
    EXPECT_TRUE(rig.window_of(second)->calls().empty()) << "paused on its own meanwhile";
    EXPECT_TRUE(rig.api->browser_thread().is_running) << "a worker made afresh";
    EXPECT_FALSE(rig.api->get_initial_state().at("paused"));
    EXPECT_TRUE(rig.panel_told("updatePaused(false);"));
}

TEST(PauseAll, APauseLastsOverARestartWhoseWorkersNeverStart) {
    PausingRig rig;
    rig.start();
    rig.api->set_paused(true);

    // Taken after the pause, so it already includes the loop begun by the first start. The counter
    // outlives `make_api`, which lets the sums below span both restarts.
    const int loops = rig.loops();
    rig.make_api();
    rig.start();
    EXPECT_EQ(rig.loops(), loops) << "no loop starts";
    // Even with no loop started, the new window is sent to the blank page, so it does not keep
    // showing some other page.
    EXPECT_EQ(rig.first_window->loads(), std::vector<std::string>{"about:blank"});
    EXPECT_TRUE(rig.api->paused());
    EXPECT_TRUE(rig.api->get_initial_state().at("paused"));
    EXPECT_EQ(rig.api->get_rules().at("paused"), true);

    rig.api->set_paused(false);
    EXPECT_EQ(rig.loops(), loops + 1);
    EXPECT_EQ(rig.first_window->loads(), (std::vector<std::string>{"about:blank", "https://www.twitch.tv/404"}));

    rig.make_api();
    rig.start();
    // One loop came from the resume and one from this start, which also shows that the lifted
    // pause was saved.
    EXPECT_EQ(rig.loops(), loops + 2) << "resumed, the next start works as before";
    EXPECT_FALSE(rig.api->get_initial_state().at("paused"));
}

TEST(PauseAll, APausedProgramMakesNoGraphQLRequest) {
    World w;
    std::optional<double> paused_at;
    // The pause comes from inside the run, at the first sleep that ends with 300 or more elapsed.
    // `paused_at` is both the moment to compare with and the guard that keeps later sleeps, and
    // the second run below, from pausing again.
    w.after_sleep = [&](double) {
        if (!paused_at && w.elapsed() >= 300) {
            paused_at = w.rig.clock->now();
            w.rig.api->set_paused(true);
        }
    };
    w.run([] { return false; }, 5000);
    // An assertion that ends the test, since `paused_at` is dereferenced below.
    ASSERT_TRUE(paused_at);
    const auto sent = w.http->sent();
    EXPECT_FALSE(sent.empty()) << "it worked before";
    // The comparison is strict, so a request stamped with the very moment of the pause is still
    // allowed.
    EXPECT_TRUE(std::none_of(sent.begin(), sent.end(), [&](const auto& s) { return s.at > *paused_at; }))
        << "the loop ended at the pause";
    EXPECT_TRUE(w.rig.window->calls().back() == BLANK_IN_NEW_PROCESS);

    // Started again while paused (as after a restart): nothing is asked.
    const std::size_t before = w.http->sent().size();
    w.run([] { return false; }, 100);
    EXPECT_EQ(w.http->sent().size(), before);
}

// A tray icon that records its titles and runs the menu's actions it is given.
class TitledIcon : public platform::TrayIcon {
public:
    explicit TitledIcon(std::function<void()> during_run) : during_run_(std::move(during_run)) {}
    void run() override {
        // An icon made without a callback returns at once; calling an empty `std::function` would
        // throw.
        if (during_run_) during_run_();
    }
    void stop() override {}
    void set_title(const std::string& title) override { titles.push_back(title); }
    std::vector<std::string> titles;

private:
    std::function<void()> during_run_;
};

class TitledFactory : public platform::TrayFactory {
public:
    std::unique_ptr<platform::TrayIcon> create(const std::string&, const platform::Image&, const std::string& title,
                                               std::vector<platform::TrayMenuItem> items) override {
        first_title = title;
        menu = std::move(items);
        // The callback is copied into the icon here, so `during_run` has to be set before the tray
        // is set up.
        auto made = std::make_unique<TitledIcon>(during_run);
        // The caller owns the icon, and this plain pointer is valid just as long as the caller
        // keeps it.
        icon = made.get();
        return made;
    }
    std::function<void()> during_run;
    std::string first_title;
    std::vector<platform::TrayMenuItem> menu;
    TitledIcon* icon = nullptr;
};

TEST(PauseAll, TheTraysItemPausesAndResumesAndItsTitleSaysSoWhileItLasts) {
    PausingRig rig;
    rig.start();
    TempFolder resources;
    TitledFactory factory;
    ShellState shell;
    // The shell holds a plain pointer, so the rig must not remake its bridge while the shell is in
    // use.
    shell.api = rig.api.get();
    shell.resources = resources.path();
    shell.tray_factory = &factory;
    std::vector<std::string> titles;
    std::vector<bool> paused;
    factory.during_run = [&] {
        const auto item = std::find_if(factory.menu.begin(), factory.menu.end(),
                                       [](const platform::TrayMenuItem& i) { return i.text == PAUSE_ITEM; });
        // Inside a lambda this returns from the lambda alone, which is enough to keep the end
        // iterator from being dereferenced.
        ASSERT_NE(item, factory.menu.end());
        item->action();
        paused.push_back(rig.api->paused());
        item->action();
        paused.push_back(rig.api->paused());
        // A third press, not recorded in `paused`, leaves the program paused for the second icon
        // below.
        item->action();
        // Copied while the icon still exists, as `factory.icon` may dangle once `setup_tray`
        // returns.
        titles = factory.icon->titles;
    };
    setup_tray(shell);
    EXPECT_EQ(factory.first_title, "Lumbrake");
    ASSERT_EQ(factory.menu.size(), 3u);
    // The item was found through `PAUSE_ITEM`, so the text is spelled out here to catch a change
    // of the constant.
    EXPECT_EQ(factory.menu[1].text, "暫停 / 繼續");
    EXPECT_EQ(paused, (std::vector<bool>{true, false}));
    // The accounts' summary is told once as the icon is made, then each change of the pause.
    EXPECT_EQ(titles, (std::vector<std::string>{"Lumbrake", "Lumbrake ⏸️ 已暫停", "Lumbrake", "Lumbrake ⏸️ 已暫停"}));

    // Made while paused (after a restart), the icon's title says so from the start.
    TitledFactory again;
    shell.tray_factory = &again;
    setup_tray(shell);
    EXPECT_EQ(again.first_title, "Lumbrake ⏸️ 已暫停");
    rig.api->set_paused(false);  // the listener belongs to the icon gone; nothing is told to it
}

}  // namespace
}  // namespace lumbrake::testing
