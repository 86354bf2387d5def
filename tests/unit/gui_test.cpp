// The entry operation with a fake toolkit: start order, window options, "--startup", launcher hooks.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/gui.h"
#include "model/worker/page/page_watch.h"
#include "model/shell/tray_menu.h"
#include "model/worker/page/quality_preference.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_notifier.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

class JournalQueue : public LauncherQueue {
public:
    JournalQueue(std::vector<std::string>& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
    void put_empty() override { journal_.push_back("queue " + name_ + " put"); }

private:
    std::vector<std::string>& journal_;
    std::string name_;
};

class JournalEvent : public LauncherEvent {
public:
    JournalEvent(std::vector<std::string>& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
    void set() override { journal_.push_back("event " + name_ + " set"); }

private:
    std::vector<std::string>& journal_;
    std::string name_;
};

class NoTray : public platform::TrayFactory {
public:
    std::unique_ptr<platform::TrayIcon> create(const std::string&, const platform::Image&, const std::string&,
                                               std::vector<platform::TrayMenuItem>) override {
        throw std::runtime_error("no tray here");
    }
};

struct GuiFixture {
    TempFolder home;
    FakeToolkit toolkit;
    NoTray tray;
    std::vector<std::string> journal;
    std::vector<std::function<void()>> thread_bodies;
    std::vector<std::function<void()>> timer_tasks;
    Component component;

    explicit GuiFixture(std::vector<std::string> arguments = {"/opt/lumbrake/lumbrake"}) {
        toolkit.journal = &journal;
        component.arguments = std::move(arguments);
        component.toolkit = &toolkit;
        component.tray_factory = &tray;
        component.api.folders = {home / "data", home / "temp", home / "res", home / "web", home / "autostart"};
        component.api.autostart = {home / "autostart", "/opt/lumbrake/lumbrake"};
        component.api.worker.endpoints = {"http://127.0.0.1:9/gql", "http://127.0.0.1:9"};
        component.api.worker.clock = std::make_shared<FakeClock>();
        component.api.worker.start_timer = [this](double, std::function<void()> task) {
            timer_tasks.push_back(std::move(task));
        };
        component.start_background_thread = [this](std::function<void()> body) {
            journal.push_back("thread started");
            thread_bodies.push_back(std::move(body));
        };
        component.end_process = [this](int status) { journal.push_back("end " + std::to_string(status)); };
    }
};

TEST(Gui, StartsInOrderWithTheWindowsOfTheTable) {
    GuiFixture f;
    f.toolkit.on_run = [&] {
        // By the time the loop runs, everything has been handed over.
        auto api = f.component.api_object;
        ASSERT_TRUE(api);
        EXPECT_EQ(api->ui_window(), f.component.ui_window);
        EXPECT_EQ(api->browser_thread().worker_window(), f.component.worker_window);
        EXPECT_EQ(f.thread_bodies.size(), 2u);
    };
    GUI(std::string("X"), std::string("X"), f.component);

    EXPECT_EQ(f.journal, (std::vector<std::string>{"create_window(Lumbrake)", "create_window(Lumbrake Worker)",
                                                   "thread started", "thread started", "run"}));
    EXPECT_TRUE(std::filesystem::is_directory(f.home / "data"));

    auto windows = f.toolkit.windows();
    ASSERT_EQ(windows.size(), 2u);
    const auto& panel = windows[0]->options();
    EXPECT_EQ(panel.title, "Lumbrake");
    EXPECT_EQ(panel.html, html_content);
    EXPECT_FALSE(panel.url.has_value());
    EXPECT_EQ(panel.bridge, f.component.bridge_object.get());
    EXPECT_EQ(panel.width, 750);
    EXPECT_EQ(panel.height, 600);
    EXPECT_EQ(panel.resizable, false);
    EXPECT_EQ(panel.background_color, "#1e1e1e");
    EXPECT_FALSE(panel.hidden);
    EXPECT_FALSE(panel.parks_when_hidden);
    EXPECT_FALSE(panel.muted);

    const auto& worker = windows[1]->options();
    EXPECT_EQ(worker.title, "Lumbrake Worker");
    EXPECT_EQ(worker.url, "http://127.0.0.1:9/404");
    EXPECT_FALSE(worker.html.has_value());
    EXPECT_EQ(worker.bridge, nullptr);
    EXPECT_EQ(worker.width, 1280);
    EXPECT_EQ(worker.height, 720);
    EXPECT_FALSE(worker.resizable.has_value());
    EXPECT_FALSE(worker.background_color.has_value());
    EXPECT_TRUE(worker.hidden);
    EXPECT_TRUE(worker.parks_when_hidden) << "out of sight the worker window must keep its stream playing";
    EXPECT_TRUE(worker.muted) << "the worker window must never be heard";
    ASSERT_TRUE(worker.start_script.has_value());
    EXPECT_EQ(worker.start_script->rfind(lowest_quality_script("http://127.0.0.1:9"), 0), 0u)
        << "the stream plays at its lowest quality";
    EXPECT_NE(worker.start_script->find(page_watch_start_script({"http://127.0.0.1:9/gql", "http://127.0.0.1:9"})), std::string::npos)
        << "the site's pages are watched for their identity and their stream";
    EXPECT_FALSE(panel.start_script.has_value());

    ASSERT_TRUE(f.toolkit.run_options().has_value());
    EXPECT_EQ(f.toolkit.run_options()->icon_path, f.home / "res" / "logo.ico");
}

TEST(Gui, ClosingEitherWindowOnlyHidesIt) {
    GuiFixture f;
    GUI(std::string("X"), std::string("X"), f.component);
    auto windows = f.toolkit.windows();
    EXPECT_FALSE(windows[0]->request_close());
    EXPECT_FALSE(windows[0]->destroyed());
    EXPECT_FALSE(windows[0]->shown());
    EXPECT_EQ(windows[0]->calls().back(), "hide");

    // The worker window shown to the user is hidden as the panel's switch would hide it, a moment
    // after the close (outside the toolkit's handler), and the switch follows.
    BrowserThread& worker = f.component.api_object->browser_thread();
    worker.show_browser();
    windows[0]->clear_calls();
    EXPECT_FALSE(windows[1]->request_close());
    EXPECT_FALSE(windows[1]->destroyed());
    // The first timer is the closed panel's rest (RestingPanel); the second hides the worker window.
    ASSERT_EQ(f.timer_tasks.size(), 2u);
    f.timer_tasks[1]();
    EXPECT_FALSE(worker.is_visible());
    EXPECT_FALSE(windows[1]->shown());
    EXPECT_EQ(windows[1]->calls().back(), "hide");
    EXPECT_EQ(windows[0]->scripts(),
              std::vector<std::string>{"document.getElementById('browser_switch').checked = false;"});
}

TEST(Gui, AClickedNotificationBringsBackTheHiddenPanel) {
    GuiFixture f({"/opt/lumbrake/lumbrake", "--startup"});
    auto notifier = std::make_shared<FakeNotifier>();
    f.component.api.worker.notifier = notifier;
    GUI(std::string("X"), std::string("X"), f.component);
    auto panel = f.toolkit.windows()[0];
    EXPECT_FALSE(panel->shown());
    ASSERT_TRUE(notifier->activate());
    EXPECT_TRUE(panel->shown());
    EXPECT_EQ(panel->calls().back(), "show");
    // Once the panel is gone (the program quitting), a click does nothing.
    panel->destroy();
    EXPECT_TRUE(notifier->activate());
}

// The session's instance as the program holds it: keeps the handlers that later starts reach.
class HeldInstance : public platform::SessionInstance {
public:
    platform::InstanceClaim claim(platform::InstanceRequest) override { return platform::InstanceClaim::first; }
    void set_handlers(std::function<void()> present_handler, std::function<void()> quit_handler) override {
        present = std::move(present_handler);
        quit = std::move(quit_handler);
    }
    std::function<void()> present;
    std::function<void()> quit;
};

// A later start from the menu brings back the hidden panel; the launcher's "完全退出" quits as the
// tray does. Each goes on on a thread of its own, off the event loop that delivers it.
TEST(Gui, LaterStartsPresentThePanelOrQuitTheProgram) {
    struct ProcessEnded {};
    GuiFixture f({"/opt/lumbrake/lumbrake", "--startup"});
    auto instance = std::make_shared<HeldInstance>();
    f.component.instance = instance;
    f.component.end_process = [&f](int status) {
        f.journal.push_back("end " + std::to_string(status));
        throw ProcessEnded{};  // stands in for the end of the process
    };
    GUI(std::string("X"), std::string("X"), f.component);
    auto windows = f.toolkit.windows();
    ASSERT_TRUE(instance->present && instance->quit);
    EXPECT_FALSE(windows[0]->shown());

    for (int i = 0; i < 2; ++i) {
        const auto started = f.thread_bodies.size();
        instance->present();
        ASSERT_EQ(f.thread_bodies.size(), started + 1);
        f.thread_bodies.back()();
        EXPECT_TRUE(windows[0]->shown());
        windows[0]->hide();  // closed again by the user
    }

    const auto started = f.thread_bodies.size();
    instance->quit();
    ASSERT_EQ(f.thread_bodies.size(), started + 1);
    ::testing::internal::CaptureStderr();
    f.thread_bodies.back()();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(f.journal.back(), "end 0");
    EXPECT_FALSE(f.component.api_object->browser_thread().is_running);
    EXPECT_TRUE(windows[0]->destroyed());
    EXPECT_TRUE(windows[1]->destroyed());
}

// Where no tray can show the icon, the panel's log says once how to get the panel back.
TEST(Gui, WithoutATrayHostThePanelsLogSaysHowToComeBack) {
    class HostlessIcon : public platform::TrayIcon {
    public:
        void run() override {}
        void stop() override {}
        bool has_host() const override { return false; }
    };
    class HostlessTray : public platform::TrayFactory {
    public:
        std::unique_ptr<platform::TrayIcon> create(const std::string&, const platform::Image&, const std::string&,
                                                   std::vector<platform::TrayMenuItem>) override {
            return std::make_unique<HostlessIcon>();
        }
    };
    struct Case {
        const char* label;
        std::function<platform::TrayFactory*()> tray;
        std::size_t lines;
    };
    HostlessTray hostless;
    NoTray none;
    class HostedIcon : public HostlessIcon {
    public:
        bool has_host() const override { return true; }
    };
    class HostedTray : public platform::TrayFactory {
    public:
        std::unique_ptr<platform::TrayIcon> create(const std::string&, const platform::Image&, const std::string&,
                                                   std::vector<platform::TrayMenuItem>) override {
            return std::make_unique<HostedIcon>();
        }
    };
    HostedTray hosted;
    const Case cases[] = {
        {"an icon that no host shows", [&] { return &hostless; }, 1},
        {"no icon at all", [&] { return &none; }, 1},
        {"an icon on a host", [&] { return &hosted; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        GuiFixture f;
        f.component.tray_factory = c.tray();
        GUI(std::string("X"), std::string("X"), f.component);
        ::testing::internal::CaptureStdout();
        f.thread_bodies[0]();  // the tray's thread
        ::testing::internal::GetCapturedStdout();
        const auto logs = f.component.api_object->get_logs();
        const auto said = std::count_if(logs.begin(), logs.end(), [](const std::string& line) {
            return line.find(NO_TRAY_HOST_LINE) != std::string::npos;
        });
        EXPECT_EQ(static_cast<std::size_t>(said), c.lines);
    }
}

TEST(Gui, AWorkerPageWhoseProcessEndsIsLoadedAgain) {
    GuiFixture f;
    std::vector<std::function<void()>> timers;
    f.component.api.worker.start_timer = [&timers](double, std::function<void()> task) {
        timers.push_back(std::move(task));
    };
    GUI(std::string("X"), std::string("X"), f.component);
    auto windows = f.toolkit.windows();
    // The panel's own page is loaded again by the toolkit (nothing else happens); one that stopped
    // answering is told in the log. The worker's is the worker's to reload.
    const auto panel_lines = [&] {
        const auto logs = f.component.api_object->get_logs();
        return std::count_if(logs.begin(), logs.end(), [](const std::string& line) {
            return line.find("控制面板的網頁 30 秒沒有回應") != std::string::npos;
        });
    };
    windows[0]->end_page_process(platform::PageEnd::crashed);
    EXPECT_EQ(panel_lines(), 0);
    windows[0]->end_page_process(platform::PageEnd::hung);
    EXPECT_EQ(panel_lines(), 1);
    EXPECT_TRUE(timers.empty());
    windows[1]->clear_calls();
    ASSERT_TRUE(windows[1]->end_page_process());
    ASSERT_EQ(timers.size(), 1u);
    timers[0]();
    EXPECT_EQ(windows[1]->calls(), std::vector<std::string>{"load_url(http://127.0.0.1:9/404)"});
}

TEST(Gui, OnlyAnExactStartupArgumentKeepsThePanelHidden) {
    struct Case {
        std::vector<std::string> arguments;
        bool hidden;
    };
    const std::vector<Case> cases = {
        {{"/bin/lumbrake"}, false},
        {{"/bin/lumbrake", "--startup"}, true},
        {{"/bin/lumbrake", "--verbose", "--startup"}, true},
        {{"--startup"}, true},  // the program path is compared too
        {{"/bin/lumbrake", "--startup=1"}, false},
        {{"/bin/lumbrake", "--startupx"}, false},
        {{"/bin/lumbrake", "--STARTUP"}, false},
        {{"/bin/lumbrake", "--Startup"}, false},
        {{"/bin/lumbrake", "-startup"}, false},
    };
    for (const auto& c : cases) {
        GuiFixture f(c.arguments);
        GUI(std::string("X"), std::string("X"), f.component);
        auto windows = f.toolkit.windows();
        EXPECT_EQ(windows[0]->options().hidden, c.hidden) << c.arguments.back();
        EXPECT_TRUE(windows[1]->options().hidden);
    }
}

TEST(Gui, TellsTheLauncherInOrderOnceTheLoopHasReturned) {
    GuiFixture f;
    std::map<std::string, std::shared_ptr<LauncherQueue>> queues = {
        {"end", std::make_shared<JournalQueue>(f.journal, "end")},
        {"get_receipt", std::make_shared<JournalQueue>(f.journal, "get_receipt")}};
    std::map<std::string, std::shared_ptr<LauncherEvent>> events = {
        {"end", std::make_shared<JournalEvent>(f.journal, "end")}};
    GUI(queues, events, f.component);
    const std::vector<std::string> tail(f.journal.end() - 4, f.journal.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"run", "queue end put", "event end set", "queue get_receipt put"}));
}

TEST(Gui, AMissingLauncherKeyFailsAtItsStepAfterTheEarlierOnes) {
    GuiFixture f;
    std::map<std::string, std::shared_ptr<LauncherQueue>> queues = {
        {"end", std::make_shared<JournalQueue>(f.journal, "end")}};
    std::map<std::string, std::shared_ptr<LauncherEvent>> events = {
        {"end", std::make_shared<JournalEvent>(f.journal, "end")}};
    EXPECT_THROW(GUI(queues, events, f.component), std::out_of_range);
    const std::vector<std::string> tail(f.journal.end() - 3, f.journal.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"run", "queue end put", "event end set"}));
}

TEST(Gui, StandaloneModeTellsNobody) {
    GuiFixture f;
    GUI(std::string("X"), std::string("X"), f.component);
    EXPECT_EQ(f.journal.back(), "run");
}

TEST(Gui, AFailingApplicationIdIsIgnored) {
    GuiFixture f;
    f.component.set_app_id = [] { throw std::runtime_error("no such facility"); };
    EXPECT_NO_THROW(GUI(std::string("X"), std::string("X"), f.component));
    EXPECT_EQ(f.journal.back(), "run");
}

TEST(Gui, AFailureDuringStartEndsTheEntryOperation) {
    GuiFixture f;
    // The data folder cannot be made where a file stands.
    write_file(f.home / "blocker", "");
    f.component.api.folders.data = f.home / "blocker" / "data";
    EXPECT_THROW(GUI(std::string("X"), std::string("X"), f.component), std::exception);
    EXPECT_TRUE(f.toolkit.windows().empty());
}

// Standalone mode ends the process as soon as the event loop has returned: nothing in between.
TEST(Gui, StandaloneModeEndsTheProcessRightAfterTheLoop) {
    struct ProcessEnded {
        int status;
    };
    for (const bool start_fails : {false, true}) {
        SCOPED_TRACE(start_fails ? "start-up fails" : "the loop returns");
        GuiFixture f;
        if (start_fails) {
            write_file(f.home / "blocker", "");
            f.component.api.folders.data = f.home / "blocker" / "data";
        }
        f.component.end_process = [&f](int status) {
            f.journal.push_back("end " + std::to_string(status));
            throw ProcessEnded{status};  // stands in for the end of the process
        };
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(run_standalone(f.component), ProcessEnded);
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (start_fails) {
            EXPECT_TRUE(err.starts_with("Lumbrake could not start: ")) << err;
            EXPECT_EQ(f.journal, std::vector<std::string>{"end 1"});
        } else {
            EXPECT_EQ(err, "");
            const std::vector<std::string> tail(f.journal.end() - 2, f.journal.end());
            EXPECT_EQ(tail, (std::vector<std::string>{"run", "end 0"}));
        }
    }
}

// A failure that no one in a thread's body handles ends that body with a line on standard error;
// it must not reach the thread's start and end the process.
TEST(Gui, AFailureEscapingAThreadBodyEndsOnlyThatBody) {
    class OddTray : public platform::TrayFactory {
    public:
        std::unique_ptr<platform::TrayIcon> create(const std::string&, const platform::Image&, const std::string&,
                                                   std::vector<platform::TrayMenuItem>) override {
            throw 7;  // not a standard exception: the tray's own handling lets it through
        }
    };
    GuiFixture f;
    OddTray tray;
    f.component.tray_factory = &tray;
    GUI(std::string("X"), std::string("X"), f.component);
    ASSERT_EQ(f.thread_bodies.size(), 2u);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(f.thread_bodies[0]());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Exception in tray thread: a failure that is not a standard exception\n");
}

}  // namespace
}  // namespace lumbrake::testing
