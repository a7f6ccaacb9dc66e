// Work of a session hands on work of its own (a queue's step that posts to the
// main thread, a retry that schedules the next): what it hands on belongs to
// the session the first step was started in, even when that session ends
// while the step runs, on whatever thread.
#include "platform/UserSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

namespace {

using platform::UserSession;

// Each row: where the first step runs and when the session ends.
struct Row {
    const char* why;
    bool onAnotherThread;
    bool endBeforeHandingOn;
    bool expectHandedOnRuns;
};

TEST(UserSession, WhatAStepHandsOnBelongsToTheStepsSession)
{
    const Row rows[] = {
        {"the session ends while the step runs, before it hands on", false, true, false},
        {"the same, the step on a queue's thread", true, true, false},
        {"the session goes on", false, false, true},
        {"the session goes on, the step on a queue's thread", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        std::function<void()> handedOn;
        bool ran = false;
        auto step = UserSession::bound([&] {
            // The log-out on the main thread, between the step's own check
            // and what it hands on.
            if (row.endBeforeHandingOn)
                UserSession::end();
            handedOn = UserSession::bound([&] { ran = true; });
        });
        if (row.onAnotherThread)
            std::thread(step).join();
        else
            step();
        ASSERT_TRUE(handedOn);
        handedOn();
        EXPECT_EQ(ran, row.expectHandedOnRuns);
    }
}

// Outside a step, work belongs to the session that runs when it is made: the
// step's session does not stay with its thread once the step is over.
TEST(UserSession, AThreadForgetsTheStepsSessionWhenTheStepIsOver)
{
    auto step = UserSession::bound([] {});
    bool ran = false;
    std::thread([&] {
        step();
        UserSession::end();
        // Made on the step's thread after the step: the new session's.
        UserSession::bound([&] { ran = true; })();
    }).join();
    EXPECT_TRUE(ran);

    // A step of an ended session neither runs nor leaves its session behind.
    auto old = UserSession::bound([] {});
    UserSession::end();
    old();
    bool ranAfter = false;
    UserSession::bound([&] { ranAfter = true; })();
    EXPECT_TRUE(ranAfter);
}

} // namespace
