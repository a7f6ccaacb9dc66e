#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

using namespace cohost;

TEST(EngineLog, LinesReachTheInstalledSinkWithoutTheirNewline)
{
    std::vector<std::string> lines;
    SetEngineLogSink([&](const std::string& s) { lines.push_back(s); });
    EngineLog("CUDP::SentTo %s\n", "失败 连接没有打开");
    SetEngineLogSink({});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "CUDP::SentTo 失败 连接没有打开");
}

TEST(EngineClock, WallClockUnlessAVirtualSourceIsInstalled)
{
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr)) * 1000u;
    EXPECT_GE(EngineClock::NowMs() + 1000, before);
    EngineClock::SetSource([] { return uint64_t{123456}; });
    EXPECT_EQ(EngineClock::NowMs(), 123456u);
    EXPECT_EQ(EngineClock::NowSeconds(), 123);
    EngineClock::SetSource({});
    EXPECT_GE(EngineClock::NowMs() + 1000, before);
}
