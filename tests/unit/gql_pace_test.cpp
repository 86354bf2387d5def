// The common GraphQL pace, with real threads asking at once: on virtual time (the fake clock) for the
// window, and on the system's clock where a wait must end in real time.
#include "model/worker/twitch/gql_pace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/system_clock.h"
#include "tests/support/fake_clock.h"

namespace lumbrake {
namespace {

constexpr auto DEADLINE = std::chrono::seconds(20);

// The fake clock whose waits tell its interrupt as the system's clock does (the plain fake's waits
// always report that they went on).
class InterruptibleClock : public testing::FakeClock {
public:
    bool wait(double seconds, std::stop_token also_ends) override {
        if (!interrupted() && !also_ends.stop_requested()) sleep(seconds);
        return !interrupted();
    }
};

const std::vector<std::string> FIVE_ACCOUNTS = {"main", "a1", "a2", "a3", "a4"};

// Takes a turn of `account` and ends it at once.
void take_and_end(GqlPace& pace, const std::string& account, std::stop_token also_ends = {}) {
    const GqlPace::Turn turn = pace.take_turn(account, std::move(also_ends));
}

// Waits for every one of `work` within the deadline. When one does not end in time, the clock is
// interrupted so that every wait in the pace ends and the threads can be joined.
void finish(std::vector<std::future<void>>& work, platform::Clock& clock) {
    const auto end = std::chrono::steady_clock::now() + DEADLINE;
    for (auto& done : work) {
        if (done.wait_until(end) != std::future_status::ready) {
            clock.interrupt();
            FAIL() << "a thread did not end in time";
        }
    }
    for (auto& done : work) done.get();
}

TEST(GqlPace, FiveAccountsAskingAtOnceNeverBeginMoreThanFiveTurnsInAnySecond) {
    auto clock = std::make_shared<InterruptibleClock>();
    GqlPace pace(clock);
    constexpr int EACH = 40;
    std::mutex mutex;
    std::vector<double> began;
    std::vector<std::future<void>> work;
    for (const std::string& account : FIVE_ACCOUNTS) {
        work.push_back(std::async(std::launch::async, [&, account] {
            for (int i = 0; i < EACH; ++i) {
                const GqlPace::Turn turn = pace.take_turn(account);
                std::lock_guard lock(mutex);
                began.push_back(turn.began());
            }
        }));
    }
    finish(work, *clock);

    ASSERT_EQ(began.size(), FIVE_ACCOUNTS.size() * EACH);
    std::sort(began.begin(), began.end());
    for (std::size_t i = 0; i + GqlPace::REQUESTS_PER_WINDOW < began.size(); ++i) {
        ASSERT_GE(began[i + GqlPace::REQUESTS_PER_WINDOW] - began[i], GqlPace::WINDOW_SECONDS)
            << "six turns began within one second, from turn " << i;
    }
    // And the pace gives the five a second that Twitch allows, not fewer: 200 turns in 40 seconds.
    EXPECT_LE(began.back() - began.front(), 40.0);
}

TEST(GqlPace, TwoRequestsOfOneAccountNeverOverlapWhileOtherAccountsGoOn) {
    auto clock = std::make_shared<InterruptibleClock>();
    GqlPace pace(clock);
    const std::vector<std::string> accounts = {"main", "a1", "a2"};
    constexpr int THREADS_EACH = 3;
    constexpr int TURNS = 30;
    std::map<std::string, std::atomic<int>> in_flight;
    for (const std::string& account : accounts) in_flight[account] = 0;
    std::atomic<int> overlaps{0};
    std::vector<std::future<void>> work;
    for (const std::string& account : accounts) {
        for (int t = 0; t < THREADS_EACH; ++t) {
            work.push_back(std::async(std::launch::async, [&, account] {
                for (int i = 0; i < TURNS; ++i) {
                    const GqlPace::Turn turn = pace.take_turn(account);
                    if (++in_flight.at(account) > 1) ++overlaps;
                    // The request takes a while, in real time.
                    std::this_thread::sleep_for(std::chrono::microseconds(300));
                    --in_flight.at(account);
                }
            }));
        }
    }
    finish(work, *clock);
    EXPECT_EQ(overlaps, 0);

    // One account's turn held, another account's is given at once; the account's own next turn waits
    // for it.
    std::optional<GqlPace::Turn> held(pace.take_turn("main"));
    auto other = std::async(std::launch::async, [&] { take_and_end(pace, "a1"); });
    ASSERT_EQ(other.wait_for(DEADLINE), std::future_status::ready) << "another account waited for main's turn";
    std::atomic<bool> given{false};
    auto same = std::async(std::launch::async, [&] {
        const GqlPace::Turn turn = pace.take_turn("main");
        given = true;
    });
    EXPECT_EQ(same.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    EXPECT_FALSE(given) << "main's second turn was given while its first was held";
    held.reset();
    ASSERT_EQ(same.wait_for(DEADLINE), std::future_status::ready) << "main's second turn never came";
    EXPECT_TRUE(given);
}

TEST(GqlPace, AnEndedTurnFreesItsAccountOnceMovedOrEndedEarly) {
    auto clock = std::make_shared<InterruptibleClock>();
    GqlPace pace(clock);
    GqlPace::Turn first = pace.take_turn("main");
    GqlPace::Turn moved = std::move(first);
    first.end();  // a moved-from turn holds nothing
    auto waiting = std::async(std::launch::async, [&] { take_and_end(pace, "main"); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    moved.end();
    ASSERT_EQ(waiting.wait_for(DEADLINE), std::future_status::ready);
    moved.end();  // once only: nothing of the next turn is touched
    const GqlPace::Turn again = pace.take_turn("main");
}

// What a turn waits for when its wait is ended.
enum class Waits { window, account };
// What ends it.
enum class Ends { clock_interrupt, own_stop };

TEST(GqlPace, AWaitEndsWhenTheClockIsInterruptedOrTheCallerStops) {
    struct Case {
        const char* label;
        bool system_clock;  // the system's clock rather than the fake one
        Waits waits;
        Ends ends;
    };
    const Case cases[] = {
        {"the window, interrupted", false, Waits::window, Ends::clock_interrupt},
        {"its account's turn, interrupted", false, Waits::account, Ends::clock_interrupt},
        {"its account's turn, interrupted, real time", true, Waits::account, Ends::clock_interrupt},
        {"the window, stopped", false, Waits::window, Ends::own_stop},
        {"its account's turn, stopped", false, Waits::account, Ends::own_stop},
        {"its account's turn, stopped, real time", true, Waits::account, Ends::own_stop},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::shared_ptr<platform::Clock> clock;
        std::shared_ptr<InterruptibleClock> fake;
        if (c.system_clock) {
            clock = std::make_shared<platform::SystemClock>();
        } else {
            fake = std::make_shared<InterruptibleClock>();
            clock = fake;
        }
        GqlPace pace(clock);
        std::stop_source stop;
        const auto end_it = [&] {
            if (c.ends == Ends::clock_interrupt) {
                clock->interrupt();
            } else {
                stop.request_stop();
            }
        };

        std::optional<GqlPace::Turn> held;
        if (c.waits == Waits::window) {
            // Five turns began just now; the sixth waits on the clock, which ends the wait while it sleeps.
            for (const std::string& account : FIVE_ACCOUNTS) take_and_end(pace, account);
            fake->set_after_sleep([&](double) { end_it(); });
        } else {
            held.emplace(pace.take_turn("main"));
        }
        auto waiting = std::async(std::launch::async, [&] {
            try {
                take_and_end(pace, "main", stop.get_token());
                return false;
            } catch (const TurnRefused&) {
                return true;
            }
        });
        if (c.waits == Waits::account) {
            // Whether the wait has begun or not, the turn is refused.
            EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
            end_it();
        }
        if (waiting.wait_for(DEADLINE) != std::future_status::ready) {
            // Everything that could end the wait, so that the thread can be joined.
            stop.request_stop();
            clock->interrupt();
            held.reset();
            FAIL() << "the wait did not end";
        }
        EXPECT_TRUE(waiting.get()) << "the turn was given";
        if (fake) fake->set_after_sleep(nullptr);
        held.reset();

        if (c.ends == Ends::clock_interrupt) {
            // Every later turn is refused at once.
            EXPECT_THROW(take_and_end(pace, "a1"), TurnRefused);
        } else {
            // The caller's stop was its own: the account's next turn comes as usual.
            const GqlPace::Turn next = pace.take_turn("main");
        }
    }
}

}  // namespace
}  // namespace lumbrake
