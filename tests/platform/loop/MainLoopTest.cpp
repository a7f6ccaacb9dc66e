#include "platform/MainLoop.h"
#include "platform/CallbackScope.h"
#include "platform/UserSession.h"
#include "support/ThrownWork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

using namespace std::chrono_literals;
using platform::MainLoop;

namespace {

// A loop of its own per test, on the virtual clock, driven by the test thread.
class VirtualLoop : public ::testing::Test {
protected:
    void SetUp() override { loop.useVirtualClock(true); }
    std::chrono::milliseconds elapsed() const { return loop.now() - start; }

    MainLoop loop;
    std::chrono::milliseconds start{0};
    std::vector<std::string> fired;

    void begin() { start = loop.now(); }
    // Records name and the virtual time (since begin) it fired at.
    auto record(std::string name)
    {
        return platform::sessionFree([this, name] { fired.push_back(name + "@" + std::to_string(elapsed().count())); });
    }
};

} // namespace

TEST(MainLoop, PostsFromEightThreadsAllRunOnTheLoopInOrder)
{
    MainLoop loop;
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    std::vector<std::vector<int>> seen(kThreads);
    int total = 0;
    bool allOnMain = true;
    loop.bindToCurrentThread();

    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i)
                loop.post(platform::sessionFree([&, t, i] {
                    allOnMain = allOnMain && loop.isMainThread();
                    seen[t].push_back(i);
                    ++total;
                }));
        });
    go = true;
    bool done = loop.runUntil([&] { return total == kThreads * kPerThread; }, 30s);
    for (auto& thread : threads)
        thread.join();
    loop.drain();

    ASSERT_TRUE(done) << "ran " << total;
    EXPECT_EQ(total, kThreads * kPerThread) << "work ran twice";
    EXPECT_TRUE(allOnMain);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kPerThread)) << "thread " << t;
        for (int i = 0; i < kPerThread; ++i)
            ASSERT_EQ(seen[t][i], i) << "thread " << t << " out of order";
    }
}

TEST(MainLoop, IsMainThreadOnlyOnTheThreadThatRunsIt)
{
    MainLoop loop;
    EXPECT_FALSE(loop.isMainThread());
    loop.drain();
    EXPECT_TRUE(loop.isMainThread());
    bool elsewhere = true;
    std::thread([&] { elsewhere = loop.isMainThread(); }).join();
    EXPECT_FALSE(elsewhere);
}

TEST(MainLoop, RunUntilStopOnAThreadOfItsOwn)
{
    MainLoop loop;
    std::atomic<bool> ranOnLoopThread{false};
    std::thread::id loopThreadId;
    std::thread runner([&] {
        loopThreadId = std::this_thread::get_id();
        loop.run();
    });
    loop.post(platform::sessionFree([&] {
        ranOnLoopThread = loop.isMainThread();
        loop.stop();
    }));
    runner.join();
    EXPECT_TRUE(ranOnLoopThread);
    EXPECT_FALSE(loop.isMainThread());
}

TEST(MainLoop, StopBeforeRunReturnsAtOnce)
{
    MainLoop loop;
    loop.stop();
    loop.run();
    SUCCEED();
}

TEST(MainLoop, RealClockDelayedCallAndTimeout)
{
    MainLoop loop;
    bool fired = false;
    auto started = std::chrono::steady_clock::now();
    loop.postDelayed(30ms, platform::sessionFree([&] { fired = true; }));
    EXPECT_TRUE(loop.runUntil([&] { return fired; }, 10s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);

    started = std::chrono::steady_clock::now();
    EXPECT_FALSE(loop.runUntil([] { return false; }, 40ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 40ms);
}

TEST(MainLoop, RealClockRepeatingTimer)
{
    MainLoop loop;
    int count = 0;
    MainLoop::Handle h = loop.addTimer(5ms, platform::sessionFree([&] { ++count; }));
    EXPECT_TRUE(loop.runUntil([&] { return count >= 3; }, 10s));
    loop.cancel(h);
    int after = count;
    loop.runUntil([] { return false; }, 30ms);
    EXPECT_EQ(count, after);
}

TEST(MainLoop, RunUntilSeesStateAnotherThreadAnnouncesWithAWake)
{
    MainLoop loop;
    std::atomic<bool> flag{false};
    std::thread setter([&] {
        flag = true;
        loop.wake();
    });
    EXPECT_TRUE(loop.runUntil([&] { return flag.load(); }, 10s));
    setter.join();
}

TEST(MainLoop, NoWakeIsLostWhereverItMeetsTheWait)
{
    // The setter's wake lands, by turns, before runUntil begins, between its
    // look at the predicate and its sleep, or during the sleep. A lost one
    // would hold runUntil until its time-out; the predicate is true by then,
    // so only the time spent tells.
    MainLoop loop;
    constexpr auto kLimit = 2s;
    constexpr int kRounds = 1000;
    std::atomic<int> go{0}, done{0};
    std::thread setter([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (go.load() < round) {
            }
            for (volatile int spin = 0; spin < (round % 40) * 50;) {
                spin = spin + 1;
            }
            done = round;
            loop.wake();
        }
    });
    int lost = 0;
    for (int round = 1; round <= kRounds && lost == 0; ++round) {
        go = round;
        const auto started = std::chrono::steady_clock::now();
        loop.runUntil([&] { return done.load() >= round; }, kLimit);
        if (std::chrono::steady_clock::now() - started >= kLimit)
            lost = round;
    }
    go = kRounds;  // lets the setter finish when a round failed
    setter.join();
    EXPECT_EQ(lost, 0) << "the wake of this round was lost";
}

TEST(MainLoop, NoPostIsLostWhereverItMeetsTheWaitOrAnotherPost)
{
    // As above with posts, two per round: the loop is told once per sleep,
    // so the second post of a round finds it already told, and a round's
    // first post may meet the loop between its look and its sleep.
    MainLoop loop;
    loop.bindToCurrentThread();
    constexpr auto kLimit = 2s;
    constexpr int kRounds = 1000;
    std::atomic<int> go{0};
    int ran = 0;  // main thread only
    std::thread poster([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (go.load() < round) {
            }
            for (volatile int spin = 0; spin < (round % 40) * 50;) {
                spin = spin + 1;
            }
            loop.post(platform::sessionFree([&] { ++ran; }));
            loop.post(platform::sessionFree([&] { ++ran; }));
        }
    });
    int lost = 0;
    for (int round = 1; round <= kRounds && lost == 0; ++round) {
        go = round;
        const auto started = std::chrono::steady_clock::now();
        loop.runUntil([&] { return ran >= 2 * round; }, kLimit);
        if (std::chrono::steady_clock::now() - started >= kLimit)
            lost = round;
    }
    go = kRounds;
    poster.join();
    loop.drain();
    EXPECT_EQ(lost, 0) << "a post of this round was not seen";
}

TEST(MainLoop, AnIdleRunUntilSleepsInsteadOfPolling)
{
    // With nothing posted, scheduled or woken the predicate is looked at once
    // on entry and once when the time is up, however long that is.
    MainLoop loop;
    int looks = 0;
    EXPECT_FALSE(loop.runUntil([&] { ++looks; return false; }, 300ms));
    EXPECT_LE(looks, 2);

    // A delayed call wakes it once more, at its time.
    looks = 0;
    bool fired = false;
    loop.postDelayed(20ms, platform::sessionFree([&] { fired = true; }));
    EXPECT_TRUE(loop.runUntil([&] { ++looks; return fired; }, 10s));
    EXPECT_LE(looks, 3);
}

TEST(MainLoop, BeforeWaitingObserversRunOncePerWakeAndTheirWorkRunsFirst)
{
    MainLoop loop;
    std::vector<std::string> order;
    bool posted = false;
    const auto h = loop.addBeforeWaitingObserver([&] {
        order.push_back("observer");
        // Work the observer posts runs before the loop sleeps.
        if (!posted) {
            posted = true;
            loop.post(platform::sessionFree([&] { order.push_back("posted by observer"); }));
        }
    });
    loop.post(platform::sessionFree([&] { order.push_back("work"); }));
    EXPECT_FALSE(loop.runUntil([] { return false; }, 200ms));
    // Once after the first work, once after the work it posted, once after
    // the time-out's wake: never on a tick while idle.
    const std::vector<std::string> expected{"work", "observer", "posted by observer", "observer"};
    ASSERT_GE(order.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4), expected);
    EXPECT_LE(order.size(), 5U);

    // run() calls them too; a removed observer is not called again.
    std::thread stopper([&] { loop.post(platform::sessionFree([&] { loop.stop(); })); });
    stopper.join();
    loop.removeBeforeWaitingObserver(h);
    const size_t before = order.size();
    loop.post(platform::sessionFree([&] { order.push_back("last"); }));
    loop.run();
    EXPECT_EQ(order.size(), before + 1);
}

TEST(MainLoop, RunUntilAsksItsPredicateAgainAfterTheObservers)
{
    // A frame drawn by an observer ends the wait at once, not at the
    // time-out (which returns true as well, so the time tells).
    MainLoop loop;
    int frames = 0;
    loop.addBeforeWaitingObserver([&] { ++frames; });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(loop.runUntil([&] { return frames > 0; }, 5s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
}

TEST(MainLoop, AnObserverMayRemoveItselfAndRunStopsWhileObserved)
{
    MainLoop loop;
    int calls = 0;
    MainLoop::Handle h = 0;
    h = loop.addBeforeWaitingObserver([&] {
        ++calls;
        loop.removeBeforeWaitingObserver(h);
        loop.stop();
    });
    loop.run();
    loop.post(platform::sessionFree([] {}));
    EXPECT_FALSE(loop.runUntil([] { return false; }, 20ms));
    EXPECT_EQ(calls, 1);
}

TEST(MainLoop, ThrowingWorkDoesNotStopTheLoop)
{
    test_support::ThrowsExpected expected;
    MainLoop loop;
    bool after = false;
    loop.post(platform::sessionFree([] { throw std::runtime_error("boom"); }));
    loop.post(platform::sessionFree([&] { after = true; }));
    loop.drain();
    EXPECT_TRUE(after);
    EXPECT_EQ(expected.caught(), 1u);
}

TEST_F(VirtualLoop, DelayedCallsFireInTimeOrderAndCancelledOnesNever)
{
    begin();
    loop.postDelayed(300ms, record("c"));
    loop.postDelayed(100ms, record("a1"));
    auto doomed = loop.postDelayed(200ms, record("doomed"));
    loop.postDelayed(100ms, record("a2"));
    loop.postDelayed(200ms, record("b"));
    loop.cancel(doomed);

    loop.advance(99ms);
    EXPECT_TRUE(fired.empty());
    loop.advance(101ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"a1@100", "a2@100", "b@200"}));
    EXPECT_EQ(elapsed(), 200ms);
    loop.advance(1000ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"a1@100", "a2@100", "b@200", "c@300"}));
    EXPECT_EQ(elapsed(), 1200ms);
    loop.cancel(doomed);  // spent handles are harmless
}

TEST_F(VirtualLoop, PostedWorkIsDrainedBetweenFirings)
{
    begin();
    loop.postDelayed(100ms, platform::sessionFree([this] {
        fired.push_back("first");
        loop.post(record("posted-by-first"));
        loop.postDelayed(0ms, record("zero-delay"));
        loop.postDelayed(50ms, record("chained"));
    }));
    loop.postDelayed(100ms, record("second"));
    loop.postDelayed(120ms, record("third"));
    loop.advance(500ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"first", "posted-by-first@100", "second@100", "zero-delay@100",
                                               "third@120", "chained@150"}));
}

TEST_F(VirtualLoop, PostsFromOtherThreadsRunInAdvance)
{
    std::thread([this] { loop.post(record("from-thread")); }).join();
    loop.advance(0ms);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_TRUE(loop.isMainThread());
}

TEST_F(VirtualLoop, CancelPreviousByTargetAndKey)
{
    int a = 0, b = 0;
    struct Case {
        const char* name;
        std::function<void(MainLoop&)> cancel;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {"nothing", [](MainLoop&) {}, {"A/x", "A/y", "A/x2", "B/x", "none"}},
        {"target", [&](MainLoop& l) { l.cancelPrevious(&a); }, {"B/x", "none"}},
        {"target+key", [&](MainLoop& l) { l.cancelPrevious(&a, "x"); }, {"A/y", "B/x", "none"}},
        {"other target", [&](MainLoop& l) { l.cancelPrevious(&b, "x"); }, {"A/x", "A/y", "A/x2", "none"}},
        {"unknown key", [&](MainLoop& l) { l.cancelPrevious(&a, "z"); }, {"A/x", "A/y", "A/x2", "B/x", "none"}},
    };
    for (auto& c : cases) {
        MainLoop local;
        local.useVirtualClock(true);
        std::vector<std::string> got;
        auto add = [&](int at, const void* target, std::string key, std::string label) {
            local.postDelayed(std::chrono::milliseconds(at), platform::sessionFree([&got, label] { got.push_back(label); }),
                              target, key);
        };
        add(10, &a, "x", "A/x");
        add(20, &a, "y", "A/y");
        add(30, &a, "x", "A/x2");
        add(40, &b, "x", "B/x");
        add(50, nullptr, "", "none");
        auto timer = local.addTimer(15ms, platform::sessionFree([&got] { got.push_back("timer"); }), false, &a);
        c.cancel(local);
        local.advance(100ms);
        // The timer of target a survives: cancelPrevious is for delayed calls only.
        auto it = std::find(got.begin(), got.end(), "timer");
        ASSERT_NE(it, got.end()) << c.name;
        got.erase(it);
        EXPECT_EQ(got, c.expected) << c.name;
        local.cancel(timer);
    }
}

TEST_F(VirtualLoop, CancelPreviousFromInsideACallbackDropsTheRest)
{
    int owner = 0;
    begin();
    loop.postDelayed(10ms, platform::sessionFree([&] { loop.cancelPrevious(&owner, "retry"); }), &owner, "retry");
    loop.postDelayed(20ms, record("retry2"), &owner, "retry");
    loop.postDelayed(30ms, record("other"), &owner, "other");
    loop.advance(100ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"other@30"}));
}

TEST_F(VirtualLoop, RepeatingTimerFiresEachIntervalUntilCancelled)
{
    begin();
    MainLoop::Handle h = loop.addTimer(100ms, record("tick"));
    loop.advance(350ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"tick@100", "tick@200", "tick@300"}));
    loop.advance(50ms);
    EXPECT_EQ(fired.size(), 4u);
    loop.cancel(h);
    loop.advance(1000ms);
    EXPECT_EQ(fired.size(), 4u);
}

TEST_F(VirtualLoop, TimerCancellingItselfAndOneShotTimer)
{
    begin();
    int ticks = 0;
    MainLoop::Handle h = 0;
    h = loop.addTimer(10ms, platform::sessionFree([&] {
        if (++ticks == 3)
            loop.cancel(h);
    }));
    loop.addTimer(25ms, record("once"), false);
    loop.advance(200ms);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(fired, (std::vector<std::string>{"once@25"}));
}

TEST_F(VirtualLoop, TimersAndDelayedCallsShareOneTimeline)
{
    int owner = 0;
    begin();
    loop.addTimer(40ms, record("timer"), true, &owner);
    loop.postDelayed(30ms, record("call30"));
    loop.postDelayed(80ms, record("call80"));
    loop.advance(100ms);
    // At equal times the order of scheduling holds: the 80 ms tick was
    // scheduled when the 40 ms one fired, after call80.
    EXPECT_EQ(fired, (std::vector<std::string>{"call30@30", "timer@40", "call80@80", "timer@80"}));
    loop.cancelTimers(&owner);
    loop.advance(100ms);
    EXPECT_EQ(fired.size(), 4u);
}

TEST_F(VirtualLoop, HasTimersSeesOnlyTheOwnersPendingTimers)
{
    int owner = 0, other = 0;
    begin();
    EXPECT_FALSE(loop.hasTimers(&owner));
    loop.postDelayed(50ms, record("call"), &owner);
    EXPECT_FALSE(loop.hasTimers(&owner)) << "a delayed call is not a timer";
    loop.addTimer(10ms, record("once"), false, &owner);
    loop.addTimer(10ms, record("other"), true, &other);
    EXPECT_TRUE(loop.hasTimers(&owner));
    loop.advance(20ms);
    EXPECT_FALSE(loop.hasTimers(&owner)) << "a one-shot timer that fired is spent";
    EXPECT_TRUE(loop.hasTimers(&other));
    const MainLoop::Handle h = loop.addTimer(10ms, record("tick"), true, &owner);
    EXPECT_TRUE(loop.hasTimers(&owner));
    loop.cancel(h);
    EXPECT_FALSE(loop.hasTimers(&owner));
    loop.cancelTimers(&other);
    EXPECT_FALSE(loop.hasTimers(&other));
}

TEST(MainLoop, TheProgramLoopIsOneObject)
{
    EXPECT_EQ(&MainLoop::main(), &MainLoop::main());
    std::atomic<bool> ran{false};
    std::thread([&] { MainLoop::main().post(platform::sessionFree([&] { ran = platform::isMainThread(); })); }).join();
    MainLoop::main().drain();
    EXPECT_TRUE(ran);
}

namespace {

// The loop runs a delayed call or a timer as its maker bound it and adds no
// rule of its own: a session's call due after that session ended does
// nothing, and so does a scope's whose owner went; a session-free one still
// fires; and a call bound inside a step of an ended session is that
// session's even though the step checked before the end.
TEST_F(VirtualLoop, ADelayedCallOrTimerKeepsItsMakersRule)
{
    begin();
    auto mark = [this](std::string name) {
        return [this, name] { fired.push_back(name + "@" + std::to_string(elapsed().count())); };
    };
    std::optional<platform::CallbackScope> owner(std::in_place, platform::CallbackScope::outlivesSessions);
    loop.postDelayed(100ms, platform::UserSession::bound(mark("session's")));
    loop.postDelayed(100ms, record("free"));
    loop.postDelayed(100ms, owner->bind(mark("owner's")));
    const auto freeTimer = loop.addTimer(100ms, record("timer"));
    const auto sessionTimer = loop.addTimer(100ms, platform::UserSession::bound(mark("session's timer")));
    platform::UserSession::bound([this, &mark] {
        platform::UserSession::end();
        loop.postDelayed(100ms, platform::UserSession::bound(mark("handed on")));
    })();
    loop.postDelayed(100ms, platform::UserSession::bound(mark("next session's")));
    owner.reset();
    loop.advance(250ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"free@100", "timer@100", "next session's@100", "timer@200"}));
    loop.cancel(freeTimer);
    loop.cancel(sessionTimer);
}

// Posted work is a bound call as a delayed one is: a plain lambda or
// std::function is not taken, so a post site cannot leave its rule unsaid.
using PlainWork = decltype([] {});
using Post = decltype(&MainLoop::post);
static_assert(!std::is_invocable_v<Post, MainLoop&, PlainWork>, "a plain lambda is not posted");
static_assert(!std::is_invocable_v<Post, MainLoop&, std::function<void()>>, "nor is a std::function");
static_assert(std::is_invocable_v<Post, MainLoop&, decltype(platform::sessionFree(PlainWork{}))>);
static_assert(std::is_invocable_v<Post, MainLoop&, decltype(platform::UserSession::bound(PlainWork{}))>);

// The loop runs posted work as its maker bound it, as it does delayed calls:
// a session's does nothing once that session has ended, a scope's once its
// owner has gone (bound on the main thread or on a worker), a session-free
// one always runs, and one handed on from a step of an ended session is
// that session's.
TEST_F(VirtualLoop, PostedWorkKeepsItsMakersRule)
{
    auto mark = [this](std::string name) { return [this, name] { fired.push_back(name); }; };
    std::optional<platform::CallbackScope> owner(std::in_place, platform::CallbackScope::outlivesSessions);
    platform::CallbackScope staying(platform::CallbackScope::outlivesSessions);
    loop.post(platform::UserSession::bound(mark("session's")));
    loop.post(platform::sessionFree(mark("free")));
    loop.post(owner->bind(mark("owner's")));
    std::thread([&] { loop.post(owner->bind(mark("worker's"))); }).join();
    std::thread([&] { loop.post(staying.bind(mark("staying"))); }).join();
    platform::UserSession::bound([this, &mark] {
        platform::UserSession::end();
        loop.post(platform::UserSession::bound(mark("handed on")));
    })();
    loop.post(platform::UserSession::bound(mark("next session's")));
    owner.reset();
    loop.drain();
    EXPECT_EQ(fired, (std::vector<std::string>{"free", "staying", "next session's"}));
}

// An owner that a worker reports to through the main loop, and that goes
// between the post and the loop's turn: its report must touch nothing of it.
class Reporter {
public:
    explicit Reporter(std::vector<int>& heard) : m_heard(heard), m_mine(std::make_unique<int>(7)) {}
    void reportFromWorker(MainLoop& loop)
    {
        std::thread([this, &loop] { loop.post(m_scope.bind([this] { m_heard.push_back(*m_mine); })); }).join();
    }

private:
    std::vector<int>& m_heard;
    std::unique_ptr<int> m_mine;
    platform::CallbackScope m_scope;
};

TEST_F(VirtualLoop, AWorkersReportToAnOwnerGoneBeforeTheLoopsTurnDoesNothing)
{
    std::vector<int> heard;
    auto kept = std::make_unique<Reporter>(heard);
    auto gone = std::make_unique<Reporter>(heard);
    kept->reportFromWorker(loop);
    gone->reportFromWorker(loop);
    gone.reset();
    loop.drain();
    EXPECT_EQ(heard, (std::vector<int>{7}));
}

} // namespace
