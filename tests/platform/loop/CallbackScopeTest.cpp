// An owner's scope runs what it bound only while the owner lives and, unless
// it outlives sessions, while the session it was bound in runs; what a bound
// call hands on keeps that session; an owner that goes while another thread is
// inside one of its calls waits for the call.
#include "platform/CallbackScope.h"
#include "platform/UserSession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using platform::CallbackScope;
using platform::UserSession;

struct ScopeRow {
    bool ownerGone;
    bool sessionEnded;
    bool outlivesSessions;
    bool boundOnAnotherThread;
    bool expectRuns;
};

std::string describe(const ScopeRow& r)
{
    return std::string(r.ownerGone ? "owner gone" : "owner alive") + ", " +
           (r.sessionEnded ? "session ended" : "session running") + ", " +
           (r.outlivesSessions ? "outlives sessions" : "ends with sessions") + ", " +
           (r.boundOnAnotherThread ? "bound on another thread" : "bound here");
}

TEST(CallbackScope, RunsOnlyWhileItsOwnerLivesAndItsSessionRuns)
{
    const ScopeRow rows[] = {
        // owner   session  outlives other thread  runs
        {false, false, false, false, true},
        {false, false, false, true, true},
        {false, false, true, false, true},
        {false, false, true, true, true},
        {false, true, false, false, false},
        {false, true, false, true, false},
        {false, true, true, false, true},
        {false, true, true, true, true},
        {true, false, false, false, false},
        {true, false, false, true, false},
        {true, false, true, false, false},
        {true, false, true, true, false},
        {true, true, false, false, false},
        {true, true, false, true, false},
        {true, true, true, false, false},
        {true, true, true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(describe(row));
        auto owner = row.outlivesSessions ? std::make_unique<CallbackScope>(CallbackScope::outlivesSessions)
                                          : std::make_unique<CallbackScope>();
        int got = 0;
        std::string text;
        std::function<void(int, const std::string&)> call;
        auto bindIt = [&] { call = owner->bind([&](int n, const std::string& s) { got = n, text = s; }); };
        if (row.boundOnAnotherThread)
            std::thread(bindIt).join();
        else
            bindIt();
        if (row.sessionEnded)
            UserSession::end();
        if (row.ownerGone)
            owner.reset();
        call(7, "seven");
        EXPECT_EQ(got == 7 && text == "seven", row.expectRuns);
    }
}

// The session's work, handed on from inside a bound call (a post, a request, a
// retry), belongs to the session the call was bound in even when that session
// ends while the call runs, on whatever thread the call runs.
TEST(CallbackScope, WorkHandedOnFromABoundCallKeepsItsSession)
{
    for (bool onAnotherThread : {false, true}) {
        SCOPED_TRACE(onAnotherThread ? "run on another thread" : "run here");
        CallbackScope owner;
        CallbackScope other;
        std::function<void()> handedOnByOwner, handedOnBySession;
        std::optional<UserSession::Generation> seen;
        bool ranOwner = false, ranSession = false;
        auto step = owner.bind([&] {
            const auto mine = UserSession::ofThisWork();
            UserSession::end(); // the log-out, between the call's check and its handing on
            seen = UserSession::ofThisWork();
            EXPECT_EQ(*seen, mine);
            handedOnByOwner = other.bind([&] { ranOwner = true; });
            handedOnBySession = UserSession::bound([&] { ranSession = true; });
        });
        if (onAnotherThread)
            std::thread(step).join();
        else
            step();
        ASSERT_TRUE(seen);
        handedOnByOwner();
        handedOnBySession();
        EXPECT_FALSE(ranOwner);
        EXPECT_FALSE(ranSession);
        // The call over, the thread's work is the running session's again.
        EXPECT_EQ(UserSession::ofThisWork(), UserSession::current());
    }

    // An owner that outlives sessions hands on work of the session running
    // when it runs: a log-out inside it does not keep that session.
    CallbackScope app(CallbackScope::outlivesSessions);
    const auto before = UserSession::current();
    std::function<void()> handedOn;
    bool ran = false;
    app.bind([&] { handedOn = UserSession::bound([&] { ran = true; }); })();
    EXPECT_EQ(UserSession::current(), before);
    handedOn();
    EXPECT_TRUE(ran);
}

TEST(CallbackScope, InvalidateDropsWhatWasBoundAndNotWhatIsBoundAfter)
{
    CallbackScope owner;
    int runs = 0;
    auto first = owner.bind([&] { ++runs; });
    auto copy = first;
    owner.invalidate();
    first();
    copy();
    EXPECT_EQ(runs, 0);
    auto second = owner.bind([&] { ++runs; });
    second();
    EXPECT_EQ(runs, 1);

    // An empty function bound is a call that does nothing.
    owner.bind(std::function<void(int)>{})(3);
}

// A member of the owner that says its end to a flag outside the owner: read
// there, the end is seen in any build, where a read through the freed owner
// may still find its bytes whole.
struct Probe {
    explicit Probe(std::atomic<bool>& flag) : whole(flag) { whole = true; }
    ~Probe() { whole = false; }
    std::atomic<bool>& whole;
};

// The owner destroyed on one thread while another is inside its bound call:
// the destructor waits for the call, so the members the call uses (destroyed
// after the scope) are whole until it returns, and nothing bound runs after.
TEST(CallbackScope, AnOwnerGoingWhileAnotherThreadIsInItsCallWaitsForTheCall)
{
    std::atomic<bool> membersWhole{false};
    struct Owner {
        explicit Owner(std::atomic<bool>& flag) : probe(flag) {}
        Probe probe;
        CallbackScope scope; // last: goes first
    };
    auto owner = std::make_unique<Owner>(membersWhole);
    Owner* raw = owner.get();
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, destroyed = false;
    std::atomic<bool> probeWholeAtEnd{false};
    std::atomic<int> ranAfter{0};
    auto check = raw->scope.bind([&] { ++ranAfter; });
    auto call = raw->scope.bind([&] {
        {
            std::lock_guard lk(m);
            entered = true;
        }
        cv.notify_all();
        // Until the destroyer is inside the scope's destructor: then the
        // scope's other callables no longer run.
        for (int before = ranAfter.load();; before = ranAfter.load()) {
            check();
            if (ranAfter.load() == before)
                break;
            std::this_thread::yield();
        }
        // Had the destructor not waited, the owner would be gone before this
        // wait ends (it is bounded: in the sound case nothing ends it).
        {
            std::unique_lock lk(m);
            cv.wait_for(lk, std::chrono::milliseconds(200), [&] { return destroyed; });
        }
        probeWholeAtEnd = membersWhole.load();
    });
    std::thread worker(call);
    {
        std::unique_lock lk(m);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(10), [&] { return entered; }));
    }
    owner.reset();
    {
        std::lock_guard lk(m);
        destroyed = true;
    }
    cv.notify_all();
    worker.join();
    EXPECT_TRUE(probeWholeAtEnd);
    const int ranBefore = ranAfter.load();
    check();
    call();
    EXPECT_EQ(ranAfter.load(), ranBefore);
}

// A bound call that destroys its own owner, on its own thread (a callback
// that closes its screen), is not waited for and ends normally.
TEST(CallbackScope, ABoundCallMayDestroyItsOwner)
{
    auto owner = std::make_unique<CallbackScope>();
    std::function<void()> held;
    bool ran = false;
    held = owner->bind([&] {
        owner.reset();
        held = nullptr; // the callable itself goes too
        ran = true;
    });
    held();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(owner);
}

// Many threads binding and running while the owner goes: no call runs after
// the destructor returned.
TEST(CallbackScope, CallsOnManyThreadsEndWithTheOwner)
{
    struct Owner {
        std::atomic<int> calls{0};
        CallbackScope scope;
    };
    auto owner = std::make_unique<Owner>();
    std::atomic<bool> gone{false};
    std::atomic<int> afterGone{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::vector<std::function<void()>> calls(4);
    for (auto& c : calls) {
        Owner* raw = owner.get();
        c = raw->scope.bind([raw, &gone, &afterGone] {
            if (gone.load())
                ++afterGone;
            ++raw->calls;
        });
    }
    for (auto& c : calls)
        threads.emplace_back([&stop, c] {
            while (!stop.load())
                c();
        });
    while (owner->calls.load() < 1000)
        std::this_thread::yield();
    owner.reset();
    gone = true;
    stop = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(afterGone.load(), 0);
}

} // namespace
