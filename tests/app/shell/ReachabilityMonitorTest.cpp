// The live reachability monitor: the kernel's link and address events wake
// it, it reads its status source again on the main loop and posts the change.
// The events come from a private network namespace the test owns, whose
// loopback link it brings up and down; the route table the status is read
// from is the test's own.
#include "app/shell/AppReachability.h"
#include "platform/MainLoop.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

const char* kHeader = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

} // namespace

TEST(ReachabilityMonitor, RouteTablesReadAsStatuses)
{
    const auto folder = std::filesystem::temp_directory_path() / ("velmora-net-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "wlan0");
    std::filesystem::create_directories(folder / "wwan0");
    struct Case {
        std::string table;
        int status;
    } cases[] = {
        {std::string(kHeader) + "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", 2},
        {std::string(kHeader) + "wwan0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n", 1},
        {std::string(kHeader) + "wlan0\t0000A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", 0}, // no default route
        {kHeader, 0},
        {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppReachability::statusFromRoutes(c.table, folder), c.status) << c.table;
    std::filesystem::remove_all(folder);
}

TEST(ReachabilityMonitor, KernelLinkEventsChangeTheStatusOnTheMainLoop)
{
    auto& loop = platform::MainLoop::main();
    loop.bindToCurrentThread();
    std::atomic<int> routes{0};  // what the route table says
    int changes = 0;
    platform::NotificationCenter::defaultCenter().addObserver(
        "kReachabilityChangedNotification", &changes, [&](const platform::Notification&) { ++changes; });
    {
        AppReachability monitor;
        monitor.setStatusSource([&] { return routes.load(); });
        std::promise<void> seenUp;
        std::atomic<int> started{-1};
        // The watcher's socket and the events live in the namespace of the
        // thread that starts it; the rest of the process keeps its network.
        std::thread events([&] {
            if (::unshare(CLONE_NEWNET) != 0) {
                started = -2;
                loop.wake();
                return;
            }
            started = monitor.startNotifier() ? 1 : 0;
            loop.wake();
            if (started != 1)
                return;
            routes = 2;
            std::system("ip link set lo up");
            seenUp.get_future().wait_for(std::chrono::seconds(10));
            routes = 0;
            std::system("ip link set lo down");
        });
        ASSERT_TRUE(loop.runUntil([&] { return started != -1; }, std::chrono::seconds(10)));
        if (started == -2) {
            events.join();
            GTEST_SKIP() << "no private network namespace here";
        }
        ASSERT_EQ(started, 1);
        EXPECT_TRUE(loop.runUntil([&] { return changes == 1; }, std::chrono::seconds(10)));
        EXPECT_EQ(monitor.currentStatus(), 2);
        seenUp.set_value();
        EXPECT_TRUE(loop.runUntil([&] { return changes == 2; }, std::chrono::seconds(10)));
        EXPECT_EQ(monitor.currentStatus(), 0);
        events.join();
        monitor.stopNotifier();
        loop.drain();
    }
    platform::NotificationCenter::defaultCenter().removeObserver(&changes);
}

TEST(ReachabilityMonitor, WithoutASourceItIsTheScriptedStandIn)
{
    AppReachability stub;
    EXPECT_TRUE(stub.startNotifier());
    EXPECT_EQ(stub.currentStatus(), 2);
    stub.setStatus(0);
    EXPECT_EQ(stub.currentStatus(), 0);
}
