#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RoomKernel/base/ThreadGroup/CEvent.h"
#include "RoomKernel/base/ThreadGroup/KernelClock.h"
#include "RoomKernel/base/ThreadGroup/ThreadGroup.h"

namespace {

constexpr int32_t kWaitMs = 10000;  // bound for waits that must succeed

// The group's threads are detached, so nothing joins them: a waiter can see
// their report and end its test while a thread is still inside Set on the
// test's own objects. The last thing such a thread does is to count itself
// out, and the objects are not freed before every started thread has.
struct ThreadsOut {
    std::atomic<int> started { 0 };
    std::atomic<int> out { 0 };
    int32_t Add(int32_t aiStarted)
    {
        started += aiStarted;
        return aiStarted;
    }
    ~ThreadsOut()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (out.load() < started.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
    }
};

// What started threads report back to the test.
struct Started {
    std::mutex mutex;
    std::vector<STRU_THREAD_INFO> records;
    std::vector<void*> firstFields;
    CEvent event;
    std::atomic<int> count { 0 };
    ThreadsOut threads;  // last member: waits before the others are destroyed
};

void* RecordingThread(void* apRecord)
{
    auto* pRecord = static_cast<STRU_THREAD_INFO*>(apRecord);
    // The user argument is the first field: a kernel loop reads it this way.
    void* pUserArg = *static_cast<void**>(apRecord);
    auto* pStarted = static_cast<Started*>(pUserArg);
    {
        std::lock_guard<std::mutex> lock(pStarted->mutex);
        pStarted->records.push_back(*pRecord);
        pStarted->firstFields.push_back(pUserArg);
    }
    pStarted->count++;
    pStarted->event.Set();
    pStarted->threads.out++;
    return nullptr;
}

bool WaitForCount(Started& started, int n)
{
    return started.event.WaitFor([&] { return started.count.load() >= n; }, kWaitMs);
}

TEST(ThreadGroup, NamesIndexThenGb18030MarkThenName)
{
    Started started;
    started.event.Init();
    ThreadGroup group;
    const int64_t before = GetTimeMillis();
    ASSERT_EQ(started.threads.Add(group.Start(RecordingThread, &started, 1, "NetWorkThread", 7)), 1);
    ASSERT_TRUE(WaitForCount(started, 1));

    std::lock_guard<std::mutex> lock(started.mutex);
    const STRU_THREAD_INFO& record = started.records.at(0);
    const char expected[] = "0\xBA\xC5NetWorkThread";
    EXPECT_EQ(std::string(record.szName), std::string(expected));
    EXPECT_EQ(std::strlen(record.szName), 16u);
    EXPECT_EQ(record.iIndex, 0u);
    EXPECT_EQ(record.iValue, 7);
    EXPECT_EQ(record.pThreadGroup, &group);
    EXPECT_EQ(started.firstFields.at(0), &started);
    const int64_t startMs = int64_t(record.tStartTime.time) * 1000 + record.tStartTime.millitm;
    EXPECT_GE(startMs, before);
    EXPECT_LE(startMs, GetTimeMillis());
}

TEST(ThreadGroup, StartsEveryThreadWithItsIndex)
{
    Started started;
    started.event.Init();
    ThreadGroup group;
    ASSERT_EQ(started.threads.Add(group.Start(RecordingThread, &started, 3, "Worker", 0)), 3);
    ASSERT_TRUE(WaitForCount(started, 3));

    std::lock_guard<std::mutex> lock(started.mutex);
    std::vector<std::string> names;
    for (const auto& record : started.records) names.push_back(record.szName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> { "0\xBA\xC5Worker", "1\xBA\xC5Worker", "2\xBA\xC5Worker" }));
}

TEST(ThreadGroup, UnnamedThreadHasEmptyNameAndLongNameIsCut)
{
    Started started;
    started.event.Init();
    ThreadGroup group;
    ASSERT_EQ(started.threads.Add(group.Start(RecordingThread, &started, 1, nullptr, 0)), 1);
    const std::string longName(100, 'x');
    ASSERT_EQ(started.threads.Add(group.Start(RecordingThread, &started, 1, longName.c_str(), 0)), 1);
    ASSERT_TRUE(WaitForCount(started, 2));

    std::lock_guard<std::mutex> lock(started.mutex);
    std::vector<std::string> names;
    for (const auto& record : started.records) names.push_back(record.szName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names.at(0), "");
    EXPECT_EQ(names.at(1).size(), 71u);
    EXPECT_EQ(names.at(1).substr(0, 3), "0\xBA\xC5");
}

TEST(ThreadGroup, CountZeroStartsNothing)
{
    Started started;
    started.event.Init();
    ThreadGroup group;
    EXPECT_EQ(started.threads.Add(group.Start(RecordingThread, &started, 0, "NetWorkThread", 0)), 0);
    // The first start initialises the group's event even when it starts nothing.
    EXPECT_TRUE(group.GetEvent().IsInit());
    EXPECT_EQ(started.threads.Add(group.Start(RecordingThread, &started, 0, "NetWorkThread", 0)), 0);
    EXPECT_EQ(started.count.load(), 0);
}

TEST(ThreadGroupDeathTest, NullThreadFunctionStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadGroup group;
    EXPECT_DEATH(group.Start(nullptr, nullptr, 1, "x", 0), "apThreadFunc.*ThreadGroup");
}

// A thread that reads its record only after its group is gone.
struct LateReader {
    CEvent go;
    CEvent done;
    std::atomic<bool> released { false };
    std::atomic<bool> finished { false };
    std::string name;
    ThreadsOut threads;  // last member: waits before the others are destroyed
};

void* LateReadingThread(void* apRecord)
{
    auto* pRecord = static_cast<STRU_THREAD_INFO*>(apRecord);
    auto* pReader = static_cast<LateReader*>(pRecord->pUserArg);
    pReader->go.WaitFor([&] { return pReader->released.load(); });
    pReader->name = pRecord->szName;
    pReader->finished = true;
    pReader->done.Set();
    pReader->threads.out++;
    return nullptr;
}

TEST(ThreadGroup, RecordOutlivesTheGroupWhileItsThreadRuns)
{
    LateReader reader;
    reader.go.Init();
    reader.done.Init();
    {
        ThreadGroup group;
        ASSERT_EQ(reader.threads.Add(group.Start(LateReadingThread, &reader, 1, "Late", 0)), 1);
    }
    reader.released = true;
    reader.go.Set();
    ASSERT_TRUE(reader.done.WaitFor([&] { return reader.finished.load(); }, kWaitMs));
    EXPECT_EQ(reader.name, "0\xBA\xC5Late");
}

TEST(CEvent, UninitialisedEventFailsWaits)
{
    CEvent event;
    EXPECT_EQ(event.Wait(0), CEvent::WAIT_FAILED);
    EXPECT_FALSE(event.WaitFor([] { return true; }, 0));
    event.Set();  // harmless
    event.Destroy();
}

TEST(CEvent, AutoEventForgetsASetWithoutWaiter)
{
    CEvent event;
    ASSERT_TRUE(event.Init());
    event.Set();
    EXPECT_EQ(event.Wait(20), CEvent::WAIT_TIMEOUT);
}

TEST(CEvent, ManualEventStaysSetUntilReset)
{
    CEvent event;
    ASSERT_TRUE(event.Init(true));
    event.Set();
    EXPECT_EQ(event.Wait(0), CEvent::WAIT_SIGNALED);
    EXPECT_EQ(event.Wait(-1), CEvent::WAIT_SIGNALED);
    event.Reset();
    EXPECT_EQ(event.Wait(20), CEvent::WAIT_TIMEOUT);
}

TEST(CEvent, SetWakesEveryWaiter)
{
    CEvent event;
    ASSERT_TRUE(event.Init());
    std::atomic<int> waiting { 0 };
    std::atomic<int> woken { 0 };
    CEvent report;
    report.Init();
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            // Announce under the event's own wait so the Set below cannot
            // come between the announcement and the wait.
            event.WaitFor([&] {
                static thread_local bool announced = false;
                if (!announced) {
                    announced = true;
                    waiting++;
                    report.Set();
                    return false;
                }
                return true;
            });
            woken++;
            report.Set();
        });
    }
    ASSERT_TRUE(report.WaitFor([&] { return waiting.load() == 3; }, kWaitMs));
    event.Set();
    ASSERT_TRUE(report.WaitFor([&] { return woken.load() == 3; }, kWaitMs));
    for (auto& t : threads) t.join();
}

TEST(CEvent, PredicateWaitKeepsAWakeUpSentBeforeTheWait)
{
    // The kernel loop's case: the condition changes and the event is set
    // while the loop is not yet waiting.
    CEvent event;
    ASSERT_TRUE(event.Init());
    std::atomic<bool> registered { false };
    for (int round = 0; round < 200; ++round) {
        registered = false;
        std::thread setter([&] {
            registered = true;
            event.Set();
        });
        EXPECT_TRUE(event.WaitFor([&] { return registered.load(); }, kWaitMs));
        setter.join();
    }
}

TEST(KernelClock, MillisecondsSince1970)
{
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch()).count();
    const int64_t ms = GetTimeMillis();
    EXPECT_LE(std::llabs(ms - now), 1000);
}

} // namespace
