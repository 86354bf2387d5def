// The program's one way to run background work: jobs now, jobs later on the worker's clock.
#include "platform/thread_executor.h"

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/system_clock.h"
#include "tests/support/fake_clock.h"

namespace lumbrake {
namespace {

using namespace std::chrono_literals;

// An upper limit for a failing test. The waits end as soon as their condition holds, so a passing
// test does not spend it.
constexpr auto DEADLINE = 10s;

// What the jobs did, in the order they did it; the test waits for it with an end.
class Journal {
public:
    // Called on the executor's threads. The lock is released before the notification, so the woken
    // test does not run straight into a held mutex.
    void add(const std::string& entry) {
        {
            std::lock_guard lock(mutex_);
            entries_.push_back(entry);
        }
        changed_.notify_all();
    }
    // True once there are `count` entries, false when the deadline passes first.
    bool wait_for(std::size_t count, std::chrono::milliseconds limit = DEADLINE) {
        std::unique_lock lock(mutex_);
        // The condition is looked at before sleeping, so entries added earlier count and a wake-up
        // without a new entry does no harm.
        return changed_.wait_for(lock, limit, [&] { return entries_.size() >= count; });
    }
    // Returns a copy made under the lock, as jobs may still be adding entries while the test
    // reads.
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
};

struct ExecutorOnTheSystemClock {
    std::shared_ptr<platform::SystemClock> clock = std::make_shared<platform::SystemClock>();
    Journal journal;
    // Declared last and so destroyed first: its end waits for running jobs, which still write to
    // the journal.
    platform::ThreadExecutor executor{clock};

    // The job keeps a pointer to this object, so the object must stay where it is while jobs can
    // run.
    auto note(std::string entry) {
        return [this, entry = std::move(entry)] { journal.add(entry); };
    }
};

TEST(ThreadExecutor, JobsStartAtOnceAndWaitingOnesInTheOrderTheyFallDue) {
    ExecutorOnTheSystemClock f;
    // Posted out of order on purpose, so running them in the order of posting would fail.
    f.executor.post_after(0.6, f.note("after 0.6 s"));
    f.executor.post_after(0.2, f.note("after 0.2 s"));
    f.executor.post_after(0.4, f.note("after 0.4 s"));
    f.executor.post(f.note("now"));
    f.executor.post_after(0, f.note("no wait"));
    ASSERT_TRUE(f.journal.wait_for(5)) << "a job never ran";
    const auto entries = f.journal.entries();
    // The first two entries are "now" and "no wait". They may run on different threads, so their
    // order is left open and they are skipped.
    const std::vector<std::string> waited(entries.begin() + 2, entries.end());
    EXPECT_EQ(waited, (std::vector<std::string>{"after 0.2 s", "after 0.4 s", "after 0.6 s"}));
}

TEST(ThreadExecutor, AJobThatHoldsItsThreadDoesNotHoldUpTheOthers) {
    ExecutorOnTheSystemClock f;
    std::promise<void> release;
    // A shared future can be copied, so the job holds its own.
    auto released = release.get_future().share();
    // A loop that lasts, as the tray's or the worker's.
    f.executor.post([&f, released] {
        f.journal.add("long job started");
        released.wait();
    });
    // Makes sure the long job has its thread before the others are posted.
    ASSERT_TRUE(f.journal.wait_for(1));
    f.executor.post(f.note("short job"));
    f.executor.post_after(0.05, f.note("timer"));
    EXPECT_TRUE(f.journal.wait_for(3)) << "the other jobs waited for the long one";
    // Lets the long job end, since the executor waits for it when f goes out of scope.
    release.set_value();
}

TEST(ThreadExecutor, AnEarlierJobCutsTheWaitForALaterOne) {
    ExecutorOnTheSystemClock f;
    f.executor.post_after(3600, f.note("in an hour"));
    std::this_thread::sleep_for(50ms);  // the time keeper is most likely asleep towards the hour by now
    f.executor.post_after(0.05, f.note("soon"));
    ASSERT_TRUE(f.journal.wait_for(1));
    // The job due in an hour has not run, and it is dropped when the executor ends.
    EXPECT_EQ(f.journal.entries(), std::vector<std::string>{"soon"});
}

TEST(ThreadExecutor, InterruptingTheClockEndsEveryWaitNowAndLater) {
    ExecutorOnTheSystemClock f;
    f.executor.post_after(3600, f.note("pending"));
    std::this_thread::sleep_for(50ms);
    f.clock->interrupt();  // as stopping the worker does
    // An interrupted wait counts as over: the job runs now and is not dropped.
    ASSERT_TRUE(f.journal.wait_for(1)) << "the pending wait went on";
    // The interruption lasts, so a wait begun after it ends at once as well.
    f.executor.post_after(3600, f.note("later"));
    ASSERT_TRUE(f.journal.wait_for(2)) << "a later wait went on";
    EXPECT_EQ(f.journal.entries(), (std::vector<std::string>{"pending", "later"}));
}

TEST(ThreadExecutor, AFailingJobEndsOnlyItselfWithOneLine) {
    ExecutorOnTheSystemClock f;
    ::testing::internal::CaptureStderr();
    f.executor.post([] { throw std::runtime_error("the job failed"); });
    // An int is no std::exception, so catching that type alone would let it out of the thread and
    // end the whole program.
    f.executor.post_after(0.01, [] { throw 7; });
    // Due after both failures, so its entry shows that the executor still works and gives their
    // lines time to be written.
    f.executor.post_after(0.05, f.note("after the failures"));
    // The result is kept and checked after the capture has ended; a fatal check here would leave
    // stderr captured.
    const bool ran = f.journal.wait_for(1);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << "the executor stopped after a failing job";
    EXPECT_NE(errors.find("Exception in background thread: the job failed\n"), std::string::npos) << errors;
    EXPECT_NE(errors.find("Exception in background thread: a failure that is not a standard exception\n"),
              std::string::npos)
        << errors;
}

TEST(ThreadExecutor, WaitsGoByTheClockItIsGiven) {
    // A test's clock sleeps at once and moves its time on by the asked time.
    auto clock = std::make_shared<testing::FakeClock>();
    const double start = clock->monotonic();
    Journal journal;
    platform::ThreadExecutor executor(clock);
    executor.post_after(1800, [&] { journal.add("half an hour"); });
    ASSERT_TRUE(journal.wait_for(1));
    // Half an hour passes on the fake clock alone. Had the executor waited on real time, the wait
    // for the journal would have failed first.
    EXPECT_GE(clock->monotonic() - start, 1800);
}

TEST(ThreadExecutor, EndingDropsWhatHasNotStartedAndWaitsForWhatRuns) {
    Journal journal;
    std::promise<void> started;
    {
        // The inner block is there to end the executor before the journal is read.
        platform::ThreadExecutor executor(std::make_shared<platform::SystemClock>());
        executor.post([&] {
            started.set_value();
            std::this_thread::sleep_for(100ms);
            journal.add("running job finished");
        });
        executor.post_after(3600, [&] { journal.add("waiting job ran"); });
        // Without this wait the block could end before the first job began, and the job would be
        // dropped like the one due in an hour.
        ASSERT_EQ(started.get_future().wait_for(DEADLINE), std::future_status::ready);
    }
    // No job is left by now, so the list is final.
    EXPECT_EQ(journal.entries(), std::vector<std::string>{"running job finished"});
}

TEST(ThreadExecutor, CanBeEndedFromWithinItsOwnJob) {
    auto executor = std::make_shared<platform::ThreadExecutor>(std::make_shared<platform::SystemClock>());
    std::promise<void> posted;
    std::promise<void> ended;
    auto done = ended.get_future();
    executor->post([&executor, &ended, go = posted.get_future().share()] {
        // Holds the job until post() has returned in the test's thread; otherwise the executor
        // could be destroyed in the middle of that call.
        go.wait();
        // The destructor runs on a thread that it would normally wait for, and a thread cannot
        // join itself.
        executor.reset();  // the last owner lets go, from the executor's own thread
        // The captures are still used after the executor is gone, so the running job must not be
        // destroyed along with it.
        ended.set_value();
    });
    posted.set_value();
    EXPECT_EQ(done.wait_for(DEADLINE), std::future_status::ready);
}

}  // namespace
}  // namespace lumbrake
