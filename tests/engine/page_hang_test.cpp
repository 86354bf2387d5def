// A page whose engine process stops answering, in the real engine: script runs fail at once instead of
// waiting out their limit, and the window ends the page's process and says so; a page that is only
// busy for a while, or that the program ends itself, is left alone.
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>

#include "platform/gtk/page_answer_watch.h"
#include "tests/support/engine_harness.h"
#include "tests/support/engine_processes.h"
#include "tests/support/loopback_server.h"

namespace lumbrake::testing {
namespace {

using nlohmann::json;
using platform::PageEnd;
using platform::WindowError;
using platform::WindowOptions;
using platform::gtk::PageAnswerWatch;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Starting an engine process takes a while on a busy machine; how long is not what these test.
constexpr seconds START_LIMIT{30};
// An end for a wait on the window's ending of a hung page: the limit itself and a generous margin.
constexpr seconds HUNG_END_LIMIT{90};

// A page of the site whose own script gets stuck for good 20 s after it runs, and says when.
constexpr const char* HANGING_PAGE =
    "<script>window.hangsAt = Date.now() + 20000;"
    " setTimeout(function () { for (;;) {} }, 20000);</script><p>hanging</p>";

// A bridge that counts its page's ready events (the page calls `ready` on each).
class ReadyBridge : public platform::BridgeObject {
public:
    nlohmann::ordered_json call_operation(const std::string& name, const nlohmann::ordered_json&) override {
        if (name != "ready") throw platform::BridgeError("unknown operation: " + name);
        ++readies;
        return true;
    }
    std::atomic<int> readies{0};
};

constexpr const char* PANEL_PAGE =
    "<script>window.addEventListener('lumbrakeready', function () { window.lumbrake.api.ready(); });</script>"
    "<p id='p'>panel</p>";

WindowOptions html_window(const std::string& html, platform::BridgeObject* bridge) {
    WindowOptions options;
    options.title = "panel";
    options.html = html;
    options.bridge = bridge;
    options.width = 400;
    options.height = 300;
    return options;
}

WindowOptions url_window(const std::string& url) {
    WindowOptions options;
    options.title = "worker";
    options.url = url;
    options.width = 400;
    options.height = 300;
    return options;
}

// Polls `condition` every 20 ms until it holds; false when `timeout` passes first.
bool eventually(const std::function<bool()>& condition, milliseconds timeout) {
    const auto deadline = steady_clock::now() + timeout;
    while (!condition()) {
        if (steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

// How a script run went: its value, or the message it failed with, and how long it took.
struct RunOutcome {
    std::optional<json> value;
    std::optional<std::string> failure;
    milliseconds took{0};
};

RunOutcome timed(const std::function<std::optional<json>()>& run) {
    RunOutcome outcome;
    const auto started = steady_clock::now();
    try {
        outcome.value = run();
    } catch (const WindowError& error) {
        outcome.failure = error.what();
    }
    outcome.took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - started);
    return outcome;
}

bool says_not_answering(const RunOutcome& outcome) {
    return outcome.failure && outcome.failure->find("not answering") != std::string::npos;
}

// Starts `run` on the loop thread (the harness's event loop), whose answer then arrives through the
// returned future. The call waits for its script there, as a caller on the loop thread does.
std::future<RunOutcome> run_on_loop(std::function<std::optional<json>()> run) {
    struct Call {
        std::function<std::optional<json>()> run;
        std::promise<RunOutcome> done;
        // GLib hands the call over under locks that ThreadSanitizer does not see.
        std::atomic<bool> handed_over{false};
    };
    auto* call = new Call{std::move(run), {}, {}};
    auto done = call->done.get_future();
    call->handed_over.store(true, std::memory_order_release);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* received = static_cast<Call*>(data);
            (void)received->handed_over.load(std::memory_order_acquire);
            received->done.set_value(timed(received->run));
            return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<Call*>(data); });
    return done;
}

// What a window's process-ended handler heard.
struct Ends {
    std::mutex mutex;
    std::vector<PageEnd> reasons;
    int off_loop = 0;
    std::optional<steady_clock::time_point> first_at;

    std::function<void(PageEnd)> handler(std::thread::id loop_thread) {
        return [this, loop_thread](PageEnd reason) {
            std::lock_guard lock(mutex);
            reasons.push_back(reason);
            off_loop += std::this_thread::get_id() != loop_thread ? 1 : 0;
            if (!first_at) first_at = steady_clock::now();
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return reasons.size();
    }
};

// Both kinds of window at once, sharing the wait: the worker's page (made from an address, as the
// worker's is) gets stuck in a script of its own, the panel's (made from HTML text, with the bridge)
// in one the test starts at the same moment, and then gets no script run. Script runs made in the
// worker's meanwhile, from the loop thread and from another, fail long before the script limit;
// both windows' handlers hear PageEnd::hung once,
// not before the limit has passed; the panel gets its own page back, and the worker loads and
// answers again.
TEST(PageHang, AHungPageFailsScriptsAtOnceIsEndedAndItsWindowWorksAgain) {
    LoopbackServer server;
    server.set_get_handler([](const ReceivedRequest& request) {
        if (request.path == "/hang") return Reply{200, HANGING_PAGE, "text/html"};
        return Reply{200, "<p>" + request.path.substr(1) + "</p>", "text/html"};
    });
    ReadyBridge bridge;
    EngineHarness harness;
    auto worker = harness.create_window(url_window(server.base_url() + "/hang"));
    auto panel = harness.create_window(html_window(PANEL_PAGE, &bridge));
    const auto loop_thread = std::this_thread::get_id();
    Ends worker_ends;
    Ends panel_ends;
    worker->set_process_ended_handler(worker_ends.handler(loop_thread));
    panel->set_process_ended_handler(panel_ends.handler(loop_thread));
    harness.run(
        [&] {
            ASSERT_TRUE(EngineHarness::wait_until(*worker, "document.body && document.body.textContent === 'hanging'",
                                                  START_LIMIT));
            ASSERT_TRUE(eventually([&] { return bridge.readies == 1; }, START_LIMIT));
            const auto hangs_at = worker->run_script("window.hangsAt");
            ASSERT_TRUE(hangs_at && hangs_at->is_number());
            const auto now_ms = std::chrono::duration_cast<milliseconds>(
                std::chrono::system_clock::now().time_since_epoch());
            const auto hang_start = steady_clock::now() + (milliseconds(hangs_at->get<long long>()) - now_ms);
            ASSERT_GT(hang_start, steady_clock::now()) << "the page hung before the test could see it";
            std::this_thread::sleep_until(hang_start + milliseconds(300));
            const auto panel_hang_start = steady_clock::now();
            panel->run_script("setTimeout(function () { for (;;) {} }, 0); true");

            // Waiting when the page stops answering: the call from the loop thread and the one from
            // here fail then, at the latest a few seconds after the page got stuck.
            auto on_loop = run_on_loop([&] { return worker->run_script("1"); });
            const auto waited = timed([&] { return worker->run_script("1"); });
            EXPECT_TRUE(says_not_answering(waited)) << waited.failure.value_or("it answered");
            EXPECT_LT(waited.took, seconds(15));
            ASSERT_EQ(on_loop.wait_for(seconds(30)), std::future_status::ready);
            const auto waited_on_loop = on_loop.get();
            EXPECT_TRUE(says_not_answering(waited_on_loop)) << waited_on_loop.failure.value_or("it answered");
            EXPECT_LT(waited_on_loop.took, seconds(15));

            // Known not to answer: every kind of run fails at once.
            const std::vector<std::pair<std::string, std::function<std::optional<json>()>>> runs = {
                {"worker script", [&] { return worker->run_script("1"); }},
                {"worker async", [&] { return worker->run_async_script("return 1;"); }},
                {"worker isolated async", [&] { return worker->run_isolated_async_script("return 1;"); }},
            };
            for (const auto& [name, run] : runs) {
                SCOPED_TRACE(name);
                const auto outcome = timed(run);
                EXPECT_TRUE(says_not_answering(outcome)) << outcome.failure.value_or("it answered");
                EXPECT_LT(outcome.took, seconds(15));
            }
            EXPECT_EQ(worker_ends.count(), 0u) << "ended before the limit";
            // The panel's page gets only posted scripts, as it mostly does: the window's own probe
            // finds it stuck.
            panel->post_script("window.posted = true;");

            // The window ends it once it has not answered for the limit.
            ASSERT_TRUE(eventually([&] { return worker_ends.count() > 0 && panel_ends.count() > 0; },
                                   std::chrono::duration_cast<milliseconds>(
                                       HUNG_END_LIMIT - (steady_clock::now() - hang_start))))
                << "the hung pages were not ended";
            for (auto* ends : {&worker_ends, &panel_ends}) {
                std::lock_guard lock(ends->mutex);
                EXPECT_EQ(ends->reasons, std::vector<PageEnd>{PageEnd::hung});
                EXPECT_EQ(ends->off_loop, 0);
            }
            // Not before it has gone unanswered for the limit (a second for the clocks' skew).
            EXPECT_GE(*worker_ends.first_at - hang_start, platform::UNANSWERED_PAGE_LIMIT - seconds(1));
            EXPECT_GE(*panel_ends.first_at - panel_hang_start, platform::UNANSWERED_PAGE_LIMIT - seconds(1));

            // The panel's page is back, in a new process, and reaches its bridge again.
            EXPECT_TRUE(eventually([&] { return bridge.readies == 2; }, START_LIMIT)) << "the panel's page did not come back";
            EXPECT_TRUE(EngineHarness::wait_until(*panel, "document.getElementById('p') !== null", START_LIMIT));
            EXPECT_EQ(panel->run_script("typeof window.lumbrake.api.ready"), json("function"));
            // The worker's window loads what it is told and answers.
            worker->load_url(server.base_url() + "/fine");
            EXPECT_TRUE(EngineHarness::wait_until(*worker, "document.body && document.body.textContent === 'fine'",
                                                  START_LIMIT));
            EXPECT_EQ(worker->run_script("1 + 1"), json(2));
            EXPECT_EQ(worker_ends.count(), 1u);
            EXPECT_EQ(panel_ends.count(), 1u);
        },
        seconds(170));
}

// A page busy for a while is not taken for a hung one. Busy for less than the answer delay, the
// script that keeps it busy gets its answer; busy for longer, that script and those run meanwhile
// fail (a posted one is dropped), and the page answers again once it is free, the same page. An
// async script that waits longer than the answer delay for the network gets its answer. Ending a
// page on purpose (an ended page, a page in a new process) is no news for the handler either.
TEST(PageHang, ABusyPageAndPagesEndedOnPurposeAreNotTakenForHungOnes) {
    LoopbackServer server;
    const auto slow = std::chrono::duration_cast<milliseconds>(PageAnswerWatch::ANSWER_DELAY) + milliseconds(2000);
    server.set_get_handler([slow](const ReceivedRequest& request) {
        Reply reply{200, "<p>" + request.path.substr(1) + "</p>", "text/html"};
        if (request.path == "/slow") reply.delay = slow;
        return reply;
    });
    ReadyBridge bridge;
    EngineHarness harness;
    auto worker = harness.create_window(url_window(server.base_url() + "/first"));
    auto panel = harness.create_window(html_window(PANEL_PAGE, &bridge));
    const auto loop_thread = std::this_thread::get_id();
    Ends worker_ends;
    Ends panel_ends;
    worker->set_process_ended_handler(worker_ends.handler(loop_thread));
    panel->set_process_ended_handler(panel_ends.handler(loop_thread));
    harness.run(
        [&] {
            ASSERT_TRUE(EngineHarness::wait_until(*worker, "document.body && document.body.textContent === 'first'",
                                                  START_LIMIT));
            ASSERT_TRUE(eventually([&] { return bridge.readies == 1; }, START_LIMIT));
            worker->run_script("window.mark = 'kept'; true");

            const auto answer_delay = std::chrono::duration_cast<milliseconds>(PageAnswerWatch::ANSWER_DELAY);
            struct Busy {
                const char* name;
                milliseconds length;
                bool answered;  // whether the script that keeps the page busy gets its answer
            };
            for (const Busy& busy : {Busy{"shorter than the answer delay", milliseconds(3000), true},
                                     Busy{"longer than the answer delay", answer_delay + milliseconds(3000), false}}) {
                SCOPED_TRACE(busy.name);
                const auto kept_busy = timed([&] {
                    return worker->run_script("(function () { var t = Date.now(); while (Date.now() - t < " +
                                              std::to_string(busy.length.count()) + ") {} return window.mark; })()");
                });
                if (busy.answered) {
                    EXPECT_EQ(kept_busy.value, json("kept")) << kept_busy.failure.value_or("");
                    continue;
                }
                EXPECT_TRUE(says_not_answering(kept_busy)) << kept_busy.failure.value_or("it answered");
                EXPECT_LT(kept_busy.took, busy.length);
                worker->post_script("window.posted = true;");
                const auto meanwhile = timed([&] { return worker->run_script("window.mark"); });
                EXPECT_TRUE(says_not_answering(meanwhile)) << meanwhile.failure.value_or("it answered");
                ASSERT_TRUE(eventually([&] { return timed([&] { return worker->run_script("window.mark"); }).value == json("kept"); },
                                       START_LIMIT))
                    << "the page did not answer again";
                EXPECT_EQ(worker->run_script("typeof window.posted"), json("undefined"));
            }
            const auto fetched = timed([&] {
                return worker->run_isolated_async_script("const answer = await fetch('/slow');\n"
                                                         "return await answer.text();");
            });
            EXPECT_EQ(fetched.value, json("<p>slow</p>")) << fetched.failure.value_or("");
            EXPECT_GE(fetched.took, slow);
            EXPECT_EQ(worker->run_script("window.mark"), json("kept"));

            panel->end_page();
            // An ended page keeps no process, also once the watch's probe period has passed.
            std::this_thread::sleep_for(PageAnswerWatch::PROBE_PERIOD + seconds(1));
            EXPECT_EQ(web_processes().size(), 1u) << "only the worker's page has a process";
            panel->restore_page();
            EXPECT_TRUE(eventually([&] { return bridge.readies == 2; }, START_LIMIT));

            worker->load_url_in_new_process(server.base_url() + "/second");
            EXPECT_TRUE(EngineHarness::wait_until(*worker, "document.body && document.body.textContent === 'second'",
                                                  START_LIMIT));
            EXPECT_EQ(worker_ends.count(), 0u);
            EXPECT_EQ(panel_ends.count(), 0u);
        },
        seconds(150));
}

}  // namespace
}  // namespace lumbrake::testing
