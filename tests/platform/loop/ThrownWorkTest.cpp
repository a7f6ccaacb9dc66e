// Work that throws inside a loop is logged and dropped by the program, and
// fails the running case of a test program; a case that means it to throw
// says so and counts what came.
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "support/LogCapture.h"
#include "support/ThrownWork.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using platform::MainLoop;
using platform::Notification;
using platform::NotificationCenter;
using platform::OperationQueue;

TEST(ThrownWork, WorkThatThrowsInALoopFailsTheRunningCase)
{
    MainLoop loop;
    loop.post(platform::sessionFree([] { throw std::runtime_error("boom"); }));
    EXPECT_NONFATAL_FAILURE(loop.drain(), "main loop work threw: boom");

    NotificationCenter center;
    center.addObserver("T", nullptr, [](const Notification&) { throw 42; });
    EXPECT_NONFATAL_FAILURE(center.post("T"), "observer of T threw a non-standard exception");

    OperationQueue queue("test.thrown", OperationQueue::kSerial);
    EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
        {
            queue.addOperation([] { throw std::runtime_error("bad"); });
            queue.waitUntilAllOperationsAreFinished();
        },
        "queue test.thrown: operation threw: bad");
}

TEST(ThrownWork, ExpectedThrowsAreLoggedAndCounted)
{
    test_support::LogCapture log;
    test_support::ThrowsExpected expected;
    MainLoop loop;
    bool after = false;
    loop.post(platform::sessionFree([] { throw std::runtime_error("boom"); }));
    loop.post(platform::sessionFree([] { throw 42; }));
    loop.post(platform::sessionFree([&] { after = true; }));
    loop.drain();
    EXPECT_TRUE(after);
    EXPECT_EQ(expected.caught(), 2u);
    EXPECT_TRUE(log.contains("main loop work threw: boom")) << log.text();
    EXPECT_TRUE(log.contains("main loop work threw a non-standard exception")) << log.text();
}

} // namespace
