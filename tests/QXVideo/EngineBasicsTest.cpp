/*
 * Checks the engine's log and clock through replaceable process-wide hooks. The log tests install
 * a sink that collects finished lines, log through it and compare the text, with printf's own
 * output as the yardstick for formatting. One test runs in a child process, because it has to end
 * that process to see a line logged during exit. The clock test swaps in a fixed time source and
 * then returns to wall time. Sink, detail switch and clock source outlive a single test, so each
 * is put back after use.
 */
#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace cohost;

TEST(EngineLog, LinesReachTheInstalledSinkWithoutTheirNewline)
{
    std::vector<std::string> lines;
    // The sink holds a reference to the local vector, so it has to be removed before the test
    // returns.
    SetEngineLogSink([&](const std::string& s) { lines.push_back(s); });
    EngineLog("CUDP::SentTo %s\n", "失败 连接没有打开");
    SetEngineLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "CUDP::SentTo 失败 连接没有打开");
}

TEST(EngineLog, DetailLinesReachTheSinkOnlyWhileDetailIsOn)
{
    std::vector<std::string> lines;
    SetEngineLogSink([&](const std::string& s) { lines.push_back(s); });
    // The detail switch is process-wide; its earlier state is kept so that later tests find it
    // unchanged.
    const bool before = EngineLogDetailOn();
    SetEngineLogDetail(false);
    EngineLogDetail("detail %d", 1);
    EngineLog("plain %d", 2);
    SetEngineLogDetail(true);
    EngineLogDetail("detail %s", "3");
    SetEngineLogDetail(before);
    SetEngineLogSink({});
    EXPECT_EQ(lines, (std::vector<std::string>{"plain 2", "detail 3"}));
}

// Each line reads as printf would have written it, whether its conversions
// take the receive path's shortcut (%s, %d, %u) or printf's own road.
#define EXPECT_LINE_AS_PRINTF(...)                                      \
    do {                                                                \
        std::string expected(2048, '\0');                               \
        std::snprintf(expected.data(), expected.size(), __VA_ARGS__);   \
        expected.resize(std::strlen(expected.c_str()));                 \
        lines.clear();                                                  \
        EngineLog(__VA_ARGS__);                                         \
        ASSERT_EQ(lines.size(), 1u);                                    \
        EXPECT_EQ(lines[0], expected);                                  \
    } while (0)

TEST(EngineLog, LinesReadAsPrintfWritesThem)
{
    std::vector<std::string> lines;
    SetEngineLogSink([&](const std::string& s) { lines.push_back(s); });
    EXPECT_LINE_AS_PRINTF("RTP数据处理函数 OnRecvRtpData aszpPeerAddress-%s,port-%d，apRtpDataFrame：%d", "10.0.0.2",
                          40000, 65535);
    // INT_MIN has no positive int counterpart, so a formatter that simply negates negative numbers
    // would fail here.
    EXPECT_LINE_AS_PRINTF("%d %d %d %u %u", INT_MIN, -1, 0, 0u, UINT_MAX);
    EXPECT_LINE_AS_PRINTF("100%% of %s%s", "", "done");
    EXPECT_LINE_AS_PRINTF("%5d|%-3s|%x|%zu|%.2f", 42, "a", 255u, size_t{7}, 1.5);
    // The 2048-byte buffer keeps one byte for the terminator: 2047 x's remain and the " 1" is
    // lost.
    EXPECT_LINE_AS_PRINTF("%s %d", std::string(3000, 'x').c_str(), 1); // cut at 2047 bytes
    // Here the cut falls inside the second conversion: the 7 and 2046 y's remain.
    EXPECT_LINE_AS_PRINTF("%d%s", 7, std::string(2100, 'y').c_str());
    SetEngineLogSink({});
}

// The engine's process-wide objects log as the process ends, after each
// thread's own storage has gone (a thread's storage goes first at exit): a
// line then still reaches the sink, and nothing already freed is written.
TEST(EngineLog, ALineLoggedAsTheProcessEndsReachesTheSink)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SetEngineLogSink([](const std::string& s) {
                // The sink also receives the earlier line; only the one from the exit handler may
                // print the text the test matches.
                if (s == "at the end")
                    std::fputs("the last line reached the sink\n", stderr);
            });
            EngineLog("on the main thread");
            std::atexit([] { EngineLog("at the end"); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "the last line reached the sink");
}

TEST(EngineClock, WallClockUnlessAVirtualSourceIsInstalled)
{
    // Whole seconds round down, and the 1000 ms added below allows for a clock slightly behind.
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr)) * 1000u;
    EXPECT_GE(EngineClock::NowMs() + 1000, before);
    // 123456 ms gives 123 s, the remaining 456 ms being dropped.
    EngineClock::SetSource([] { return uint64_t{123456}; });
    EXPECT_EQ(EngineClock::NowMs(), 123456u);
    EXPECT_EQ(EngineClock::NowSeconds(), 123);
    EngineClock::SetSource({});
    EXPECT_GE(EngineClock::NowMs() + 1000, before);
}
