// The GTK toolkit for real: windows, scripts, the bridge and the threading rules.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gtk/gtk_toolkit.h"
#include "platform/gtk/gtk_web_window.h"
#include "tests/support/engine_harness.h"
#include "tests/support/engine_processes.h"
#include "tests/support/loopback_server.h"
#include "tests/support/temp_folder.h"

namespace lumbrake::testing {
namespace {

using nlohmann::json;
using platform::PageEnd;
using platform::WindowError;
using platform::WindowOptions;

WindowOptions html_window(const std::string& html, platform::BridgeObject* bridge = nullptr) {
    WindowOptions options;
    options.title = "test";
    options.html = html;
    options.bridge = bridge;
    options.width = 400;
    options.height = 300;
    return options;
}

// A bridge whose operations echo, throw, or return text that looks like code.
class TestBridge : public platform::BridgeObject {
public:
    nlohmann::ordered_json call_operation(const std::string& name,
                                          const nlohmann::ordered_json& arguments) override {
        calls_on_other_threads += std::this_thread::get_id() != loop_thread ? 1 : 0;
        if (name == "echo") return arguments;
        if (name == "fail") throw std::runtime_error("it went wrong");
        if (name == "looks_like_code") return "\"); document.title = 'pwned'; (\"";
        if (name == "state") {
            nlohmann::ordered_json state;
            state["b"] = 1;
            state["a"] = {"x", "y"};
            return state;
        }
        throw platform::BridgeError("unknown operation: " + name);
    }
    std::thread::id loop_thread = std::this_thread::get_id();
    std::atomic<int> calls_on_other_threads{0};
};

// Polls `condition` every 20 ms until it holds; false when `timeout` passes first.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(10000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Runs a page script that calls the bridge and stores the outcome in window.outcome.
json call_from_page(platform::WebWindow& window, const std::string& call) {
    window.run_script("window.outcome = undefined; " + call +
                      ".then(function (v) { window.outcome = {ok: true, value: v}; },"
                      "      function (e) { window.outcome = {ok: false, message: e.message}; });");
    EXPECT_TRUE(EngineHarness::wait_until(window, "window.outcome !== undefined"));
    auto outcome = window.run_script("window.outcome");
    return outcome.value_or(json());
}

TEST(Toolkit, RunScriptReturnsValuesFromTheLoopThreadAndFromOtherThreads) {
    EngineHarness harness;
    auto window = harness.create_window(html_window("<p id='p'>hello</p>"));
    // On the loop thread the call runs directly (the loop is iterated while waiting).
    EXPECT_EQ(window->run_script("'text'"), json("text"));
    harness.run([&] {
        ASSERT_TRUE(EngineHarness::wait_until(*window, "document.getElementById('p') !== null"));
        EXPECT_EQ(window->run_script("document.getElementById('p').textContent"), json("hello"));
        EXPECT_EQ(window->run_script("({a: 1, b: [true, null]})"), json::parse(R"({"a":1,"b":[true,null]})"));
        EXPECT_EQ(window->run_script("undefined"), std::nullopt);
        EXPECT_EQ(window->run_script("null"), std::nullopt);
        EXPECT_THROW(window->run_script("throw new Error('boom')"), WindowError);
        // Many threads at once.
        std::vector<std::thread> threads;
        std::atomic<int> right{0};
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                if (window->run_script(std::to_string(i) + " * 2") == json(i * 2)) ++right;
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(right, 8);
    });
}

TEST(Toolkit, AnAsyncScriptGivesWhatItsPromiseSettlesWith) {
    EngineHarness harness;
    auto window = harness.create_window(html_window("<p id='p'>hello</p>"));
    harness.run([&] {
        ASSERT_TRUE(EngineHarness::wait_until(*window, "document.getElementById('p') !== null"));
        EXPECT_EQ(window->run_async_script("await new Promise(function (r) { setTimeout(r, 20); });\n"
                                           "return {text: document.getElementById('p').textContent};"),
                  json::parse(R"({"text":"hello"})"));
        EXPECT_EQ(window->run_async_script("return 6 * 7;"), json(42));
        EXPECT_EQ(window->run_async_script("await null;"), std::nullopt);
        try {
            window->run_async_script("await null; throw new Error('refused by the page');");
            ADD_FAILURE() << "a rejection must fail the call";
        } catch (const WindowError& error) {
            EXPECT_NE(std::string(error.what()).find("refused by the page"), std::string::npos) << error.what();
        }
    });
}

TEST(Toolkit, ShowHideAndMoveFromAnotherThread) {
    EngineHarness harness;
    WindowOptions options = html_window("<p>x</p>");
    options.hidden = true;
    auto window = harness.create_window(options);
    harness.run([&] {
        EXPECT_TRUE(EngineHarness::wait_until(*window, "document.visibilityState === 'hidden'"));
        window->move(-10000, -10000);
        window->show();
        EXPECT_TRUE(EngineHarness::wait_until(*window, "document.visibilityState === 'visible'"));
        window->hide();
        EXPECT_TRUE(EngineHarness::wait_until(*window, "document.visibilityState === 'hidden'"));
        window->move(100, 100);
        window->show();
        EXPECT_TRUE(EngineHarness::wait_until(*window, "document.visibilityState === 'visible'"));
    });
}

TEST(Toolkit, CallsOnADestroyedWindowFailAndDoNotHang) {
    EngineHarness harness;
    auto keep_loop = harness.create_window(html_window("<p>stays</p>"));
    auto window = harness.create_window(html_window("<p>goes</p>"));
    harness.run([&] {
        window->destroy();
        EXPECT_THROW(window->run_script("1"), WindowError);
        EXPECT_THROW(window->show(), WindowError);
        EXPECT_THROW(window->hide(), WindowError);
        EXPECT_THROW(window->move(1, 1), WindowError);
        EXPECT_THROW(window->load_url("about:blank"), WindowError);
        EXPECT_THROW(window->destroy(), WindowError);
        EXPECT_EQ(keep_loop->run_script("1 + 1"), json(2));
    });
    // After the loop has ended every call fails at once.
    EXPECT_THROW(keep_loop->run_script("1"), WindowError);
}

TEST(Toolkit, AScriptWaitingWhenItsWindowGoesFails) {
    EngineHarness harness;
    auto window = harness.create_window(html_window("<p>x</p>"));
    harness.run([&] {
        ASSERT_TRUE(EngineHarness::wait_until(*window, "true"));
        std::thread destroyer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            window->destroy();
        });
        // A script whose value never arrives (a promise is returned as an empty object at once, so
        // use a long synchronous loop instead).
        EXPECT_THROW(window->run_script("(function(){ var t = Date.now(); while (Date.now() - t < 3000) {} return 1; })()"),
                     WindowError);
        destroyer.join();
    });
}

TEST(Toolkit, BridgeRoundTripsSettleEveryCall) {
    TestBridge bridge;
    EngineHarness harness;
    auto window = harness.create_window(html_window("<p>panel</p>", &bridge));
    harness.run([&] {
        ASSERT_TRUE(EngineHarness::wait_until(*window, "window.lumbrake && window.lumbrake.ready === true"));
        auto echo = call_from_page(*window, "window.lumbrake.api.echo('a', 2, true, null)");
        EXPECT_EQ(echo, json::parse(R"({"ok":true,"value":["a",2,true,null]})"));

        auto state = call_from_page(*window, "window.lumbrake.api.state()");
        EXPECT_EQ(state["value"]["a"], json::parse(R"(["x","y"])"));

        auto unknown = call_from_page(*window, "window.lumbrake.api.no_such_operation()");
        EXPECT_EQ(unknown["ok"], false);
        EXPECT_EQ(unknown["message"], "unknown operation: no_such_operation");

        auto failing = call_from_page(*window, "window.lumbrake.api.fail()");
        EXPECT_EQ(failing["ok"], false);
        EXPECT_EQ(failing["message"], "it went wrong");

        // A result that looks like code stays a string and is never run.
        auto code = call_from_page(*window, "window.lumbrake.api.looks_like_code()");
        EXPECT_EQ(code["value"], "\"); document.title = 'pwned'; (\"");
        EXPECT_NE(window->run_script("document.title"), json("pwned"));

        // A call that the host cannot read (a lone surrogate) is rejected, not dropped.
        auto surrogate = call_from_page(*window, "window.lumbrake.api.echo('\\uD800 Rust')");
        EXPECT_EQ(surrogate["ok"], false);
        EXPECT_TRUE(surrogate["message"].get<std::string>().starts_with("the call cannot be read: ")) << surrogate;
        // Nesting up to the limit is read.
        auto allowed = call_from_page(*window,
                                      "(function () { var a = []; for (var i = 1; i < 98; i++) a = [a];"
                                      " return window.lumbrake.api.echo(a); })()");
        EXPECT_EQ(allowed["ok"], true) << "the message and its list of arguments with 98 levels inside make 100";

        EXPECT_GT(bridge.calls_on_other_threads.load(), 0);
    });
}

// A bridge whose "record" calls run in order and whose "peek" calls do not. The first "record"
// waits until the test lets it go, so that calls behind it would overtake it if they could.
class OrderedBridge : public platform::BridgeObject {
public:
    nlohmann::ordered_json call_operation(const std::string& name,
                                          const nlohmann::ordered_json& arguments) override {
        if (name == "peek") {
            std::lock_guard lock(mutex_);
            return recorded_.size();
        }
        if (name != "record") throw platform::BridgeError("unknown operation: " + name);
        const int now_running = ++running_;
        int seen = max_running_.load();
        while (now_running > seen && !max_running_.compare_exchange_weak(seen, now_running)) {
        }
        {
            std::unique_lock lock(mutex_);
            if (recorded_.empty() && !first_started_) {
                first_started_ = true;
                changed_.notify_all();
                changed_.wait_for(lock, std::chrono::seconds(20), [this] { return released_; });
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        {
            std::lock_guard lock(mutex_);
            recorded_.push_back(arguments.at(0).get<int>());
        }
        --running_;
        return arguments.at(0);
    }
    bool runs_in_order(const std::string& name) const override { return name == "record"; }

    bool wait_for_first() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return first_started_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<int> recorded() {
        std::lock_guard lock(mutex_);
        return recorded_;
    }
    int max_running() const { return max_running_.load(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool first_started_ = false;
    bool released_ = false;
    std::vector<int> recorded_;
    std::atomic<int> running_{0};
    std::atomic<int> max_running_{0};
};

TEST(Toolkit, OrderedCallsRunOneAtATimeInTheirOrderWhileOthersGoOn) {
    OrderedBridge bridge;
    EngineHarness harness;
    auto window = harness.create_window(html_window("<p>panel</p>", &bridge));
    harness.run([&] {
        ASSERT_TRUE(EngineHarness::wait_until(*window, "window.lumbrake && window.lumbrake.ready === true"));
        window->run_script(
            "window.settled = []; window.peeked = undefined;"
            "for (var i = 0; i < 8; i++) window.lumbrake.api.record(i).then(function (v) { window.settled.push(v); });"
            "true");
        ASSERT_TRUE(bridge.wait_for_first()) << "the first ordered call did not start";
        // While the first ordered call is held, a call of another operation is answered.
        window->run_script("window.lumbrake.api.peek().then(function (v) { window.peeked = v; }); true");
        EXPECT_TRUE(EngineHarness::wait_until(*window, "window.peeked === 0"));
        bridge.release();
        ASSERT_TRUE(EngineHarness::wait_until(*window, "window.settled.length === 8"));
        EXPECT_EQ(bridge.recorded(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(window->run_script("window.settled"), json({0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(bridge.max_running(), 1);
    });
}

// A message nested 200,000 levels deep (more than the page's own JSON writer can make, so the page
// posts it itself, under the number of a call still running) is refused before it is read into a
// value, and settles that call with a rejection.
TEST(Toolkit, AMessageNestedTooDeeplyIsRejected) {
    OrderedBridge bridge;
    EngineHarness harness;
    auto window = harness.create_window(html_window("<p>panel</p>", &bridge));
    harness.run([&] {
        ASSERT_TRUE(EngineHarness::wait_until(*window, "window.lumbrake && window.lumbrake.ready === true"));
        // The page's first call has the number 1; the host holds it.
        window->run_script("window.lumbrake.api.record(0).then(function (v) { window.outcome = {ok: true}; },"
                           " function (e) { window.outcome = {ok: false, message: e.message}; }); true");
        ASSERT_TRUE(bridge.wait_for_first());
        window->run_script("window.webkit.messageHandlers.lumbrake.postMessage("
                           "'1:{\"op\": \"record\", \"args\": [' + '['.repeat(200000) + ']'.repeat(200000) + ']}'); true");
        EXPECT_TRUE(EngineHarness::wait_until(*window, "window.outcome !== undefined"));
        EXPECT_EQ(window->run_script("window.outcome"),
                  json({{"ok", false}, {"message", "the call cannot be read: the JSON text nests deeper than 100 levels"}}));
        bridge.release();
        EXPECT_EQ(window->run_script("window.lumbrake.api.peek().then(function (v) { window.peeked = v; }), true"),
                  json(true));
        EXPECT_TRUE(EngineHarness::wait_until(*window, "window.peeked !== undefined")) << "the bridge goes on";
    });
}

TEST(Toolkit, TheReadyEventReachesAListenerOfThePage) {
    TestBridge bridge;
    EngineHarness harness;
    auto window = harness.create_window(html_window(
        "<script>window.readyCount = 0; window.addEventListener('lumbrakeready', function () {"
        " window.readyCount++; window.lumbrake.api.echo(7).then(function (v) { window.answer = v; }); });</script>",
        &bridge));
    harness.run([&] {
        ASSERT_TRUE(EngineHarness::wait_until(*window, "window.answer !== undefined"));
        EXPECT_EQ(window->run_script("window.answer"), json::parse("[7]"));
        EXPECT_EQ(window->run_script("window.readyCount"), json(1));
    });
}

TEST(Toolkit, OnlyThePanelsOwnPageReachesTheBridge) {
    TestBridge bridge;
    httplib::Server server;
    server.Get("/other", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>other</p>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });

    EngineHarness harness;
    WindowOptions no_bridge;
    no_bridge.title = "worker";
    no_bridge.url = "http://127.0.0.1:" + std::to_string(port) + "/other";
    auto worker = harness.create_window(no_bridge);
    auto panel = harness.create_window(html_window("<p>panel</p>", &bridge));
    harness.run([&] {
        ASSERT_TRUE(EngineHarness::wait_until(*worker, "document.body && document.body.textContent === 'other'"));
        EXPECT_EQ(worker->run_script("typeof window.lumbrake"), json("undefined"));
        EXPECT_EQ(worker->run_script("!!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.lumbrake)"),
                  json(false));
        // The panel cannot be sent elsewhere.
        ASSERT_TRUE(EngineHarness::wait_until(*panel, "window.lumbrake && window.lumbrake.ready"));
        panel->run_script("window.location.href = 'http://127.0.0.1:" + std::to_string(port) + "/other';");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(panel->run_script("document.body.textContent"), json("panel"));
    });
    server.stop();
    serving.join();
}

TEST(Toolkit, AHiddenWindowLoadsItsPageOnceTheShownOneHasLoadedUnlessToldOtherwise) {
    httplib::Server server;
    server.Get(R"(/(\w+))", [](const httplib::Request& request, httplib::Response& response) {
        response.set_content("<p>" + request.matches[1].str() + "</p>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string site = "http://127.0.0.1:" + std::to_string(port);

    EngineHarness harness;
    auto panel = harness.create_window(html_window("<p>panel</p>"));
    WindowOptions hidden;
    hidden.title = "hidden";
    hidden.url = site + "/first";
    hidden.hidden = true;
    auto waiting = harness.create_window(hidden);
    auto replaced = harness.create_window(hidden);
    harness.run([&] {
        replaced->load_url(site + "/second");
        EXPECT_TRUE(EngineHarness::wait_until(*waiting, "document.body && document.body.textContent === 'first'"));
        EXPECT_TRUE(EngineHarness::wait_until(*replaced, "document.body && document.body.textContent === 'second'"));
        std::this_thread::sleep_for(std::chrono::seconds(4));  // past the longest hold
        EXPECT_EQ(replaced->run_script("document.body.textContent"), json("second"));
    });
    server.stop();
    serving.join();
}

// The engine's processes killed under both windows: each window's handler hears of it on the loop
// thread; the page made from HTML text comes back with a working bridge, and the window made from a
// URL loads again when told to.
TEST(Toolkit, WhenAPageProcessEndsTheWindowSaysSoAndItsOwnPageComesBack) {
    TestBridge bridge;
    httplib::Server server;
    server.Get("/site", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>site</p>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string site = "http://127.0.0.1:" + std::to_string(port) + "/site";

    EngineHarness harness;
    auto panel = harness.create_window(html_window("<p id='p'>panel</p>", &bridge));
    WindowOptions options;
    options.title = "worker";
    options.url = site;
    auto worker = harness.create_window(options);
    std::atomic<int> panel_told{0};
    std::atomic<int> worker_told{0};
    std::atomic<int> told_off_loop{0};
    const auto loop_thread = std::this_thread::get_id();
    panel->set_process_ended_handler([&](PageEnd reason) {
        EXPECT_EQ(reason, PageEnd::crashed);
        ++panel_told;
        told_off_loop += std::this_thread::get_id() != loop_thread ? 1 : 0;
    });
    worker->set_process_ended_handler([&](PageEnd reason) {
        EXPECT_EQ(reason, PageEnd::crashed);
        ++worker_told;
        told_off_loop += std::this_thread::get_id() != loop_thread ? 1 : 0;
    });
    harness.run([&] {
        // Starting an engine process takes a while on a busy machine; how long is not what this tests.
        const auto start_limit = std::chrono::seconds(30);
        ASSERT_TRUE(EngineHarness::wait_until(*panel, "window.lumbrake && window.lumbrake.ready === true", start_limit));
        ASSERT_TRUE(EngineHarness::wait_until(*worker, "document.body && document.body.textContent === 'site'", start_limit));
        panel->run_script("window.mark = 'old page'; 1");
        const auto before = web_processes();
        ASSERT_FALSE(before.empty());

        ASSERT_FALSE(kill_web_processes().empty());
        const auto deadline = std::chrono::steady_clock::now() + start_limit;
        while ((panel_told == 0 || worker_told == 0) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(panel_told, 1);
        EXPECT_EQ(worker_told, 1);
        EXPECT_EQ(told_off_loop, 0);

        // The panel's page is loaded again, in a new process, and reaches its bridge as before.
        ASSERT_TRUE(EngineHarness::wait_until(*panel, "window.lumbrake && window.lumbrake.ready === true &&"
                                                      " document.getElementById('p') !== null", start_limit));
        EXPECT_EQ(panel->run_script("typeof window.mark"), json("undefined"));
        EXPECT_EQ(call_from_page(*panel, "window.lumbrake.api.echo(7)"), json::parse(R"({"ok":true,"value":[7]})"));
        for (const pid_t pid : web_processes()) {
            EXPECT_EQ(std::count(before.begin(), before.end(), pid), 0) << "a killed process is still listed";
        }
        // The other one is its owner's to load again.
        worker->load_url(site);
        EXPECT_TRUE(EngineHarness::wait_until(*worker, "document.body && document.body.textContent === 'site'", start_limit));
    });
    server.stop();
    serving.join();
}

// A call of the panel's page still running when the page's process dies: the page is loaded again,
// and its first call has the same number as the old page's. The old answer, which comes later, settles
// nothing in the new page; the new call gets its own answer.
TEST(Toolkit, AnAnswerToAnEarlierPageLoadSettlesNoCallOfTheNewOne) {
    OrderedBridge bridge;
    EngineHarness harness;
    auto panel = harness.create_window(html_window("<p id='p'>panel</p>", &bridge));
    harness.run([&] {
        const auto start_limit = std::chrono::seconds(30);
        ASSERT_TRUE(EngineHarness::wait_until(*panel, "window.lumbrake && window.lumbrake.ready === true", start_limit));
        // Call number 1 of the first page load; the host holds it.
        panel->run_script("window.lumbrake.api.record(0); true");
        ASSERT_TRUE(bridge.wait_for_first());

        ASSERT_FALSE(kill_web_processes().empty());
        ASSERT_TRUE(EngineHarness::wait_until(*panel, "window.lumbrake && window.lumbrake.ready === true &&"
                                                      " document.getElementById('p') !== null", start_limit));
        // Call number 1 of the new page load, in order behind the held one.
        panel->run_script("window.answers = []; window.lumbrake.api.record(1).then(function (v) {"
                          " window.answers.push(v); }); true");
        bridge.release();
        ASSERT_TRUE(EngineHarness::wait_until(*panel, "window.answers.length > 0"));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // room for a wrong second answer
        EXPECT_EQ(panel->run_script("window.answers"), json::array({1}));
        EXPECT_EQ(bridge.recorded(), (std::vector<int>{0, 1}));
    });
}

// A page loaded in a new process: the old process ends, the process-ended handler (there for crashes)
// does not hear of it, and scripts run from the moment of the load on are answered promptly, first by
// whichever page is there and then by the new one, every time round.
TEST(Toolkit, APageLoadedInANewProcessEndsTheOldOneQuietly) {
    LoopbackServer server;  // each path is a page that shows its name
    server.set_get_handler([](const ReceivedRequest& request) {
        return Reply{200, "<p>" + request.path.substr(1) + "</p>", "text/html"};
    });
    const std::string site = server.base_url() + "/";

    EngineHarness harness;
    WindowOptions options;
    options.title = "worker";
    options.url = site + "first";
    auto worker = harness.create_window(options);
    std::atomic<int> told{0};
    worker->set_process_ended_handler([&](PageEnd) { ++told; });
    harness.run([&] {
        const auto start_limit = std::chrono::seconds(30);
        ASSERT_TRUE(EngineHarness::wait_until(*worker, "document.body && document.body.textContent === 'first'", start_limit));
        for (const std::string name : {"second", "third", "fourth"}) {
            SCOPED_TRACE(name);
            const auto before = web_processes();
            ASSERT_EQ(before.size(), 1u);
            worker->load_url_in_new_process(site + name);
            // Asked at once and again and again until the new page answers: no call waits long.
            const auto deadline = std::chrono::steady_clock::now() + start_limit;
            bool arrived = false;
            while (!arrived && std::chrono::steady_clock::now() < deadline) {
                const auto asked = std::chrono::steady_clock::now();
                try {
                    const auto text = worker->run_script("document.body ? document.body.textContent : ''");
                    arrived = text == nlohmann::json(name);
                } catch (const WindowError&) {
                    // the old page's process ended under the script
                }
                EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10)) << "a script hung";
            }
            ASSERT_TRUE(arrived);
            // The old process is reaped a moment after it was ended.
            auto after = web_processes();
            while (std::count(after.begin(), after.end(), before.front()) > 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                after = web_processes();
            }
            EXPECT_EQ(std::count(after.begin(), after.end(), before.front()), 0) << "the old page's process lives on";
            EXPECT_EQ(after.size(), 1u);
        }
        EXPECT_EQ(told, 0);
    });
}

TEST(Toolkit, TheClosingHandlerCanCancelAClose) {
    EngineHarness harness;
    auto panel = harness.create_window(html_window("<p>panel</p>"));
    auto worker = harness.create_window(html_window("<p>worker</p>"));
    std::atomic<int> asked{0};
    panel->set_closing_handler([&] {
        ++asked;
        panel->hide();
        return false;
    });
    harness.run([&] {
        auto* gtk_panel = dynamic_cast<platform::gtk::GtkWebWindow*>(panel.get());
        auto* gtk_worker = dynamic_cast<platform::gtk::GtkWebWindow*>(worker.get());
        ASSERT_NE(gtk_panel, nullptr);
        // The close is delivered by the loop a moment later: wait for the handler.
        gtk_panel->request_close();
        ASSERT_TRUE(eventually([&] { return asked == 1; })) << "the closing handler was not asked";
        EXPECT_TRUE(EngineHarness::wait_until(*panel, "document.visibilityState === 'hidden'"));
        EXPECT_EQ(panel->run_script("1"), json(1));  // still there, only hidden
        EXPECT_EQ(asked, 1);
        // Without a handler the window closes for good.
        gtk_worker->request_close();
        EXPECT_TRUE(eventually([&] {
            try {
                worker->run_script("1");
                return false;
            } catch (const WindowError&) {
                return true;
            }
        })) << "the window without a handler stayed";
    });
}

TEST(Toolkit, TheLoopReturnsOnceEveryWindowIsDestroyed) {
    auto storage = std::make_unique<TempFolder>();
    platform::gtk::GtkToolkit toolkit(storage->path());
    auto first = toolkit.create_window(html_window("<p>1</p>"));
    auto second = toolkit.create_window(html_window("<p>2</p>"));
    std::thread closer([&] {
        first->destroy();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        second->destroy();
    });
    toolkit.run({});  // returns only because both windows are gone
    closer.join();
    EXPECT_THROW(first->show(), WindowError);
}

TEST(Toolkit, CookiesSurviveARestartOfTheStore) {
    httplib::Server server;
    server.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("<p>site</p>", "text/html");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const std::string site = "http://127.0.0.1:" + std::to_string(port) + "/";
    TempFolder storage;
    WindowOptions options;
    options.title = "site";
    options.url = site;
    {
        EngineHarness first_run(storage.path());
        auto window = first_run.create_window(options);
        first_run.run([&] {
            ASSERT_TRUE(EngineHarness::wait_until(*window, "document.body && document.body.textContent === 'site'"));
            window->run_script("document.cookie = 'auth-token=abc123; max-age=86400; path=/'; 1");
            EXPECT_EQ(window->run_script("document.cookie"), json("auth-token=abc123"));
            std::this_thread::sleep_for(std::chrono::seconds(1));  // let the store write it down
        });
    }
    {
        EngineHarness second_run(storage.path());
        auto window = second_run.create_window(options);
        second_run.run([&] {
            ASSERT_TRUE(EngineHarness::wait_until(*window, "document.body && document.body.textContent === 'site'"));
            EXPECT_EQ(window->run_script("document.cookie"), json("auth-token=abc123"));
        });
    }
    server.stop();
    serving.join();
}

std::filesystem::perms mode_of(const std::filesystem::path& path) {
    return std::filesystem::symlink_status(path).permissions();
}

// The sign-in's cookies sit in the storage folder: whatever a former version or the user left there
// is made readable by the owner only at the next start; what links point to stays as it was.
TEST(Toolkit, TheStorageIsMadePrivateAtEveryStart) {
    using std::filesystem::perms;
    TempFolder home;
    const auto storage = home / "webview";
    const auto outside_file = home / "notes.txt";
    const auto outside_folder = home / "shared";
    std::filesystem::create_directories(storage / "data" / "sub");
    std::filesystem::create_directories(outside_folder);
    write_file(storage / "cookies.sqlite", "");
    write_file(storage / "data" / "sub" / "store", "x");
    write_file(outside_file, "mine");
    std::filesystem::create_symlink(outside_file, storage / "link-to-file");
    std::filesystem::create_symlink(outside_folder, storage / "data" / "link-to-folder");
    const auto open_folder = static_cast<perms>(0755);
    const auto open_file = static_cast<perms>(0644);
    for (const auto& folder : {storage, storage / "data", storage / "data" / "sub", outside_folder}) {
        std::filesystem::permissions(folder, open_folder);
    }
    for (const auto& file : {storage / "cookies.sqlite", outside_file}) std::filesystem::permissions(file, open_file);
    std::filesystem::permissions(storage / "data" / "sub" / "store", static_cast<perms>(0666));

    platform::gtk::GtkToolkit toolkit(storage);

    const auto private_folder = static_cast<perms>(0700);
    const struct {
        std::filesystem::path path;
        perms expected;
    } rows[] = {
        {storage, private_folder},
        {storage / "data", private_folder},
        {storage / "data" / "sub", private_folder},
        {storage / "cache", private_folder},
        {storage / "cookies.sqlite", static_cast<perms>(0600)},
        {storage / "data" / "sub" / "store", static_cast<perms>(0600)},
        {outside_file, open_file},
        {outside_folder, open_folder},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(mode_of(row.path), row.expected) << row.path;
    }
}

}  // namespace
}  // namespace lumbrake::testing
