// Late callbacks: once their object has gone they do nothing.
#include "platform/lifetime_guard.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/bridge/api.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_toolkit.h"
#include "tests/support/temp_folder.h"

namespace lumbrake {
namespace {

using namespace std::chrono_literals;
using platform::LifetimeGuard;
using platform::LifetimeToken;

TEST(LifetimeGuard, ACallAfterTheOwnerHasGoneDoesNothing) {
    int calls = 0;
    // Declared outside the block so that the token outlives the guard it came from.
    std::optional<LifetimeToken> token;
    {
        LifetimeGuard guard;
        token = guard.token();
        EXPECT_TRUE(token->alive());
        EXPECT_TRUE(token->run([&] { ++calls; }));
    }
    EXPECT_FALSE(token->alive());
    // The result of run tells whether the call was made, so false goes with a counter that stays
    // at 1.
    EXPECT_FALSE(token->run([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(LifetimeToken().alive()) << "a token of nothing";
    EXPECT_FALSE(LifetimeToken().run([&] { ++calls; }));
    EXPECT_EQ(calls, 1);
}

// Two promises fix the order: `inside` reports that the call has begun, and `release` holds it
// there until the test has seen end() wait.
TEST(LifetimeGuard, EndingWaitsForACallRunningOnAnotherThread) {
    auto guard = std::make_unique<LifetimeGuard>();
    const LifetimeToken token = guard->token();
    std::promise<void> inside;
    std::promise<void> release;
    // A plain bool is enough, because end() returns only after the call has read it. If end() came
    // back early, `seen` could pick up false.
    bool object_there = true;  // what the call uses; goes with the owner
    bool seen = false;
    std::thread caller([&, go = release.get_future()] {
        token.run([&] {
            inside.set_value();
            go.wait();
            seen = object_there;
        });
    });
    ASSERT_EQ(inside.get_future().wait_for(10s), std::future_status::ready);
    auto ending = std::async(std::launch::async, [&] {
        guard->end();
        object_there = false;
    });
    // A timeout is the expected result here: the call is still held, so end() must not have
    // returned after 100 ms.
    EXPECT_EQ(ending.wait_for(100ms), std::future_status::timeout) << "ended under a running call";
    release.set_value();
    EXPECT_EQ(ending.wait_for(10s), std::future_status::ready);
    caller.join();
    EXPECT_TRUE(seen);
    // The guard object still exists at this point; it is end(), not only destruction, that stops
    // later calls.
    EXPECT_FALSE(token.run([] {}));
}

TEST(LifetimeGuard, ACallMayEndItsOwnOwner) {
    LifetimeGuard guard;
    bool ended_inside = false;
    // Here end() runs on the thread that is inside the call. Waiting for that call, as it does for
    // another thread's, would never finish.
    EXPECT_TRUE(guard.token().run([&] { ended_inside = guard.end(); }));
    EXPECT_TRUE(ended_inside);
    EXPECT_FALSE(guard.end()) << "only the first end counts";
    EXPECT_FALSE(guard.alive());
}

// The worker's timers: one that fires after the worker has gone touches nothing of it.
TEST(LifetimeGuard, AWorkerTimerThatFiresAfterTheWorkerHasGoneDoesNothing) {
    testing::TempFolder home;
    // Declared before the Api, so it is destroyed after it; the timer hook below keeps a reference
    // to it.
    std::vector<std::function<void()>> timers;
    ApiContext context;
    context.folders = {home / "data", home / "temp", home / "res", home / "web", home / "autostart"};
    context.autostart = {home / "autostart", "/opt/lumbrake/lumbrake"};
    context.worker.endpoints = {"http://127.0.0.1:9/gql", "http://127.0.0.1:9"};
    context.worker.clock = std::make_shared<testing::FakeClock>();
    // Tasks are only stored and the delay is ignored, so the test decides when each one fires,
    // even after the worker is gone.
    context.worker.start_timer = [&timers](double, std::function<void()> task) { timers.push_back(std::move(task)); };
    context.worker.random_index = [](std::size_t) { return std::size_t{0}; };
    auto api = std::make_unique<Api>(std::move(context));
    auto window = std::make_shared<testing::FakeWebWindow>();
    api->browser_thread().set_worker_window(window);

    // The page's process ends twice: the first reload runs while the worker is there.
    api->browser_thread().page_process_ended();
    api->browser_thread().page_process_ended();
    ASSERT_EQ(timers.size(), 2u);
    timers[0]();
    // No channel has been chosen yet, so the reload goes to the /404 page.
    EXPECT_EQ(window->loads(), std::vector<std::string>{"http://127.0.0.1:9/404"});

    api.reset();
    timers[1]();
    // The test shares ownership of the window, so its record can still be read after the Api is
    // gone. A late reload would add a second entry.
    EXPECT_EQ(window->loads(), std::vector<std::string>{"http://127.0.0.1:9/404"}) << "the gone worker reloaded";
}

}  // namespace
}  // namespace lumbrake
