// The allocator over a long run: freed memory given back to the system, on the program's schedule,
// and one arena for all threads.
#include <malloc.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/system_parts.h"
#include "platform/linux/system_clock.h"
#include "platform/memory.h"
#include "platform/thread_executor.h"

namespace lumbrake {
namespace {

using namespace std::chrono_literals;

// The process's anonymous resident memory, in kB.
long resident_anonymous_kb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("RssAnon:", 0) == 0) return std::stol(line.substr(8));
    }
    return -1;
}

TEST(FreeMemory, FreedBlocksBetweenKeptOnesGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator keeps freed memory its own way";
#endif
    // The pattern of a long run: many blocks made and freed, a few kept among them, so that no free
    // memory lies at the top of the heap where freeing alone would return it. On a thread of its own,
    // as the program's work runs (threads get heaps of their own).
    long freed_kb = 0;
    std::thread([&] {
        constexpr std::size_t BLOCKS = 40000, BLOCK = 1000, KEEP_EVERY = 64;
        std::vector<char*> blocks;
        blocks.reserve(BLOCKS);
        for (std::size_t i = 0; i < BLOCKS; ++i) {
            blocks.push_back(new char[BLOCK]);
            std::memset(blocks.back(), 1, BLOCK);
        }
        for (std::size_t i = 0; i + 1 < BLOCKS; ++i) {
            if (i % KEEP_EVERY != 0) {
                delete[] blocks[i];
                blocks[i] = nullptr;
            }
        }
        const long before = resident_anonymous_kb();
        platform::return_free_memory();
        freed_kb = before - resident_anonymous_kb();
        for (char* block : blocks) delete[] block;
    }).join();
    // About 38 MB were freed; most of their pages hold no kept block.
    EXPECT_GT(freed_kb, 16 * 1024);
}

// How many arenas the allocator has made so far (malloc_info lists one <heap> each).
int allocator_arenas() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (out == nullptr) return -1;
    malloc_info(0, out);
    std::fclose(out);
    int arenas = 0;
    for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++arenas;
    std::free(text);
    return arenas;
}

TEST(FreeMemory, ThreadsAllocateFromOneSharedArena) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator has no arenas of glibc's";
#endif
    platform::use_one_allocator_arena();
    const int before = allocator_arenas();
    ASSERT_GT(before, 0);
    // Threads that allocate at the same time, as the worker, the executor and the toolkit's do.
    constexpr int THREADS = 4;
    std::mutex mutex;
    std::condition_variable changed;
    int holding = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < THREADS; ++i) {
        threads.emplace_back([&] {
            std::vector<char> block(64 * 1024, 1);
            std::unique_lock lock(mutex);
            ++holding;
            changed.notify_all();
            changed.wait_for(lock, 10s, [&] { return holding == THREADS; });
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(holding, THREADS);
    EXPECT_EQ(allocator_arenas(), before);
}

TEST(FreeMemory, GivenBackOnTheClockUntilItIsInterrupted) {
    auto clock = std::make_shared<platform::SystemClock>();
    const BackgroundWork work{clock, std::make_shared<platform::ThreadExecutor>(clock)};
    std::mutex mutex;
    std::condition_variable changed;
    int runs = 0;
    keep_returning_free_memory(work, 0.01, [&] {
        {
            std::lock_guard lock(mutex);
            ++runs;
        }
        changed.notify_all();
    });
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return runs >= 3; })) << "ran " << runs << " times";
    lock.unlock();

    clock->interrupt();
    // A run under way when the clock stops may still finish; after it nothing more runs (an executor
    // whose clock is interrupted waits no more, so going on would spin).
    std::this_thread::sleep_for(50ms);
    lock.lock();
    const int at_stop = runs;
    lock.unlock();
    std::this_thread::sleep_for(200ms);
    lock.lock();
    EXPECT_EQ(runs, at_stop);
}

}  // namespace
}  // namespace lumbrake
