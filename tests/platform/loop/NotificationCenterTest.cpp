/*
 * Checks a notification center by registering callbacks under names, posting, and comparing what
 * the callbacks recorded in locals they capture by reference. Registration takes a name, an owner
 * pointer and a callback, and returns a token; removal goes by token, by owner, or by owner and
 * name. Each case makes its own center except the one that uses the process-wide default center,
 * which has to take its observer out again. The later cases cover delivery through the main loop,
 * concurrent use, and the call a poster gets when a name gains its first observer.
 */
#include "platform/NotificationCenter.h"

#include "platform/MainLoop.h"
#include "support/ThrownWork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using platform::Notification;
using platform::NotificationCenter;

TEST(NotificationCenter, PostReachesObserversOfTheNameWithObjectAndUserInfo)
{
    NotificationCenter center;
    int owner = 0;
    std::vector<std::string> calls;
    int sender = 5;
    center.addObserver("Login", &owner, [&](const Notification& n) {
        calls.push_back("login:" + n.userInfo.value("uid", std::string()));
        // The cast throws unless the any holds exactly an int*, so this checks the type passed to
        // post as well as the address.
        EXPECT_EQ(std::any_cast<int*>(n.object), &sender);
    });
    center.addObserver("Logout", &owner, [&](const Notification&) { calls.push_back("logout"); });
    // An empty name observes every name, so this one hears "Other" too, which nobody registered
    // for.
    center.addObserver("", nullptr, [&](const Notification& n) { calls.push_back("all:" + n.name); });

    center.post("Login", &sender, {{"uid", "1001"}});
    center.post("Other");
    // The order counts here: for "Login" the named observer was added first and must be called
    // before the one for every name.
    EXPECT_EQ(calls, (std::vector<std::string>{"login:1001", "all:Login", "all:Other"}));
}

TEST(NotificationCenter, PostWithoutUserInfoGivesNull)
{
    NotificationCenter center;
    // Both flags start opposite to what is expected, so a callback that never ran fails the case.
    bool wasNull = false, hadObject = true;
    center.addObserver("N", nullptr, [&](const Notification& n) {
        wasNull = n.userInfo.is_null();
        hadObject = n.object.has_value();
    });
    center.post("N");
    EXPECT_TRUE(wasNull);
    EXPECT_FALSE(hadObject);
}

TEST(NotificationCenter, RemoveByTokenOwnerAndOwnerWithName)
{
    // Only the addresses of these two matter, as owner identities.
    int a = 0, b = 0;
    struct Case {
        const char* what;
        std::function<void(NotificationCenter&, NotificationCenter::Token)> remove;
        std::vector<std::string> expected;
    };
    std::vector<Case> cases = {
        {"token", [](NotificationCenter& c, NotificationCenter::Token t) { c.removeObserver(t); },
         {"a/Y", "b/X"}},
        {"owner", [&](NotificationCenter& c, NotificationCenter::Token) { c.removeObserver(&a); }, {"b/X"}},
        {"owner+name", [&](NotificationCenter& c, NotificationCenter::Token) { c.removeObserver(&a, "Y"); },
         {"a/X", "b/X"}},
        {"unknown token", [](NotificationCenter& c, NotificationCenter::Token) { c.removeObserver(999u); },
         {"a/X", "a/Y", "b/X"}},
    };
    for (auto& c : cases) {
        NotificationCenter center;
        std::vector<std::string> got;
        auto first = center.addObserver("X", &a, [&](const Notification&) { got.push_back("a/X"); });
        center.addObserver("Y", &a, [&](const Notification&) { got.push_back("a/Y"); });
        center.addObserver("X", &b, [&](const Notification&) { got.push_back("b/X"); });
        // The first token of a new center is the one most likely to be 0 if numbering started
        // there.
        EXPECT_NE(first, 0u);
        c.remove(center, first);
        center.post("X");
        center.post("Y");
        // The posts call a/X, b/X, then a/Y; the expected lists are written in sorted order, so
        // the order of calls is not checked here.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(NotificationCenter, ObserverMayRemoveItselfAndOthersDuringAPost)
{
    NotificationCenter center;
    int self = 0, other = 0;
    int selfCalls = 0, otherCalls = 0, laterCalls = 0, addedCalls = 0;
    center.addObserver("E", &self, [&](const Notification&) {
        ++selfCalls;
        // The callback goes on using its captures after removing itself, so the center must keep
        // the callable alive until it returns.
        center.removeObserver(&self);
        center.removeObserver(&other);
        center.addObserver("E", nullptr, [&](const Notification&) { ++addedCalls; });
    });
    center.addObserver("E", &other, [&](const Notification&) { ++otherCalls; });
    center.addObserver("E", nullptr, [&](const Notification&) { ++laterCalls; });

    center.post("E");
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(otherCalls, 0) << "removed during the post, still called";
    EXPECT_EQ(laterCalls, 1);
    EXPECT_EQ(addedCalls, 0) << "added during the post, called by it";

    // The first post reached self and later; this one reaches later again and, for the first time,
    // the observer added meanwhile, while self stays at 1.
    center.post("E");
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(laterCalls, 2);
    EXPECT_EQ(addedCalls, 1);
}

TEST(NotificationCenter, ObserverPostingInsideItsCallbackDoesNotDeadlock)
{
    NotificationCenter center;
    std::vector<std::string> got;
    center.addObserver("Outer", nullptr, [&](const Notification&) {
        got.push_back("outer");
        // This post starts while "Outer" is still being delivered, so a center holding a
        // non-recursive lock around its callbacks would hang here.
        center.post("Inner");
    });
    center.addObserver("Inner", nullptr, [&](const Notification&) { got.push_back("inner"); });
    center.post("Outer");
    EXPECT_EQ(got, (std::vector<std::string>{"outer", "inner"}));
}

TEST(NotificationCenter, ThrowingObserverDoesNotStopTheOthers)
{
    // Must exist before the post: without it, a throwing observer fails the running case.
    test_support::ThrowsExpected expected;
    NotificationCenter center;
    bool second = false;
    center.addObserver("T", nullptr, [](const Notification&) { throw std::runtime_error("x"); });
    // Added after the throwing observer, so the flag is set only if delivery goes on past the
    // exception.
    center.addObserver("T", nullptr, [&](const Notification&) { second = true; });
    center.post("T");
    EXPECT_TRUE(second);
    EXPECT_EQ(expected.caught(), 1u);
}

TEST(NotificationCenter, PostRunsOnThePostingThread)
{
    NotificationCenter center;
    std::thread::id seen;
    center.addObserver("P", nullptr, [&](const Notification&) { seen = std::this_thread::get_id(); });
    std::thread::id poster;
    std::thread t([&] {
        poster = std::this_thread::get_id();
        center.post("P");
    });
    // Joining first makes it sound to read both ids here, as they were written on the other
    // thread.
    t.join();
    EXPECT_EQ(seen, poster);
}

TEST(NotificationCenter, PostOnMainDeliversOnTheMainLoop)
{
    auto& center = NotificationCenter::defaultCenter();
    EXPECT_EQ(&center, &NotificationCenter::defaultCenter());
    int owner = 0;
    std::vector<int> values;
    // Combined with each delivery by "and", so a single one off the main thread leaves it false.
    bool onMain = true;
    center.addObserver("MainPost", &owner, [&](const Notification& n) {
        onMain = onMain && platform::isMainThread();
        values.push_back(n.userInfo.at("v").get<int>());
    });
    platform::MainLoop::main().bindToCurrentThread();
    // The thread is joined before the loop runs, so all five posts have been made by the time the
    // values are found empty.
    std::thread([&] {
        for (int i = 0; i < 5; ++i)
            center.postOnMain("MainPost", {}, {{"v", i}});
    }).join();
    EXPECT_TRUE(values.empty()) << "delivered before the main loop ran";
    EXPECT_TRUE(platform::MainLoop::main().runUntil([&] { return values.size() == 5; }, 10s));
    EXPECT_TRUE(onMain);
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 4}));
    // The default center outlives this case, and the observer refers to locals that are about to
    // go.
    center.removeObserver(&owner);
}

// What a thread posts on main to a center that goes before the loop's turn
// reaches nobody: not even a center made since in the same place, which the
// post once took for its own.
TEST(NotificationCenter, APostOnMainToACenterGoneBeforeTheLoopsTurnReachesNobody)
{
    platform::MainLoop::main().bindToCurrentThread();
    // An optional keeps its value inside itself, so after reset and emplace the new center has the
    // old one's address; a queued post that knew its center by address alone would reach it.
    std::optional<NotificationCenter> center(std::in_place);
    std::thread([&] { center->postOnMain("Gone"); }).join();
    center.reset();
    center.emplace();
    int heard = 0;
    center->addObserver("Gone", nullptr, [&](const Notification&) { ++heard; });
    platform::MainLoop::main().drain();
    EXPECT_EQ(heard, 0);
}

TEST(NotificationCenter, ConcurrentAddRemoveAndPost)
{
    NotificationCenter center;
    // Atomic because callbacks run on several posting threads at once. Four threads post 300 times
    // each with their own observer in place, which gives the floor of 1200; overlapping posts only
    // add to it.
    std::atomic<int> delivered{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                auto token = center.addObserver("C", &threads, [&](const Notification&) { ++delivered; });
                center.post("C", t, {{"i", i}});
                center.removeObserver(token);
            }
        });
    std::thread poster([&] {
        while (!stop)
            center.post("C");
    });
    for (auto& th : threads)
        th.join();
    // Set only after the four threads are joined, so the poster overlaps their whole run; its loop
    // ends on nothing else.
    stop = true;
    poster.join();
    // Each thread's own post sees at least its own observer.
    EXPECT_GE(delivered.load(), 1200);
    // Finds nothing left to remove if the threads' removals by token all worked.
    center.removeObserver(&threads);
}

TEST(NotificationCenter, APosterLearnsWhetherItsNameIsObservedAndWhenItGainsAnObserver)
{
    NotificationCenter center;
    int owner = 0, other = 0;
    int firsts = 0;
    // The handler's token goes to the same removeObserver as an observer's, as the last step
    // shows.
    const auto handler = center.onFirstObserver("Tick", [&] {
        ++firsts;
        // Asks the center from inside its own call, so it must not hold a non-recursive lock while
        // telling.
        EXPECT_TRUE(center.hasObservers("Tick")) << "told once the observer is in place";
    });
    // The two expectations hold after act has run. Steps build on one another and firsts is a
    // running total, so their order matters.
    struct Step {
        const char* what;
        std::function<void()> act;
        bool observed;
        int firsts;
    };
    // Filled by one step and read by the next, which is why the steps capture it by reference.
    NotificationCenter::Token all = 0;
    // The total rises only when "Tick" goes from unobserved to observed: to 1 with the first
    // observer, not with the second, to 2 after both have gone and one returns, and to 3 for an
    // observer of every name. In the last step the handler is gone, so it stays 3.
    const Step steps[] = {
        {"nothing yet", [] {}, false, 0},
        {"another name", [&] { center.addObserver("Tock", &other, [](const Notification&) {}); }, false, 0},
        {"the first observer", [&] { center.addObserver("Tick", &owner, [](const Notification&) {}); }, true, 1},
        {"a second one", [&] { center.addObserver("Tick", &other, [](const Notification&) {}); }, true, 1},
        {"one of two goes", [&] { center.removeObserver(&owner, "Tick"); }, true, 1},
        {"the last goes", [&] { center.removeObserver(&other); }, false, 1},
        {"a new first one", [&] { center.addObserver("Tick", &owner, [](const Notification&) {}); }, true, 2},
        {"it goes", [&] { center.removeObserver(&owner); }, false, 2},
        {"an observer of every name",
         [&] { all = center.addObserver("", nullptr, [](const Notification&) {}); }, true, 3},
        {"it goes too", [&] { center.removeObserver(all); }, false, 3},
        {"no more telling", [&] {
             center.removeObserver(handler);
             center.addObserver("Tick", &owner, [](const Notification&) {});
         }, true, 3},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(center.hasObservers("Tick"), step.observed) << step.what;
        EXPECT_EQ(firsts, step.firsts) << step.what;
    }
    center.removeObserver(&owner);
}

TEST(NotificationCenter, ObserversAddedAtOnceOnManyThreadsTellTheFirstOnce)
{
    // Each center can gain its first observer from this race just once, so every round needs a new
    // one.
    for (int round = 0; round < 20; ++round) {
        NotificationCenter center;
        std::atomic<int> firsts{0};
        center.onFirstObserver("N", [&] { ++firsts; });
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                // Spinning until all eight threads exist brings their addObserver calls as close
                // together as possible.
                while (!go)
                    std::this_thread::yield();
                center.addObserver("N", nullptr, [](const Notification&) {});
            });
        go = true;
        for (auto& th : threads)
            th.join();
        EXPECT_EQ(firsts.load(), 1) << round;
    }
}
