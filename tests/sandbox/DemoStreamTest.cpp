// The sandbox's demo stream is a real RTMP stream that a player can pull while
// the client sits in the room whose pull address names it.
#include "SandboxFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

namespace {

// A scripted client enters room 80001, its log is polled for the entry line, and only then does
// ffprobe open the demo URL. The script's 30 second wait outlasts the 15 seconds the probe may
// take, so the client should still be inside for the last checks.
TEST(DemoStream, FfprobePullsTheDemoStreamWhileTheClientIsInTheRoom)
{
    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const std::string url = sandbox.demoStreamUrl();
    ASSERT_NE(url, "") << sandbox.sandboxOutput();

    peers::ChildProcess client;
    const auto clientLog = sandbox.folder() / "client.out";
    const auto script = sandbox.folder() / "watch.txt";
    // The unnamed stream closes at the end of this statement, so the script is fully written
    // before the client starts.
    std::ofstream(script) << "enter 80001\nwait 30\nquit\n";
    sandbox.startClient(client, {"--script", script.string()}, clientLog);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (linesWith(SandboxFixture::readFile(clientLog), {"enter", "in the room 80001"}).empty()) {
        ASSERT_TRUE(client.running()) << SandboxFixture::readFile(clientLog);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << SandboxFixture::readFile(clientLog);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    peers::ChildProcess probe;
    const auto probeLog = sandbox.folder() / "ffprobe.out";
    // The timeout is in microseconds: 10000000 is 10 seconds, so a stalled read gives up before
    // the 15 second wait below. Compact output puts each stream on one line, so codec and size can
    // be matched together.
    ASSERT_TRUE(probe.start({"ffprobe", "-v", "error", "-rw_timeout", "10000000", "-show_entries",
                             "stream=codec_type,codec_name,width,height,sample_rate", "-of", "compact", url},
                            probeLog));
    ASSERT_TRUE(probe.wait(std::chrono::seconds(15))) << SandboxFixture::readFile(probeLog);
    const std::string streams = SandboxFixture::readFile(probeLog);
    EXPECT_EQ(probe.exitStatus(), 0) << streams;
    EXPECT_EQ(linesWith(streams, {"codec_name=h264", "codec_type=video", "width=320", "height=240"}).size(), 1u)
        << streams;
    EXPECT_EQ(linesWith(streams, {"codec_name=aac", "codec_type=audio", "sample_rate=44100"}).size(), 1u) << streams;

    // The client was in the room the whole time.
    EXPECT_TRUE(client.running());
    // A running process could still have left the room, so both sides' output is searched.
    EXPECT_TRUE(linesWith(SandboxFixture::readFile(clientLog), {"leave"}).empty());
    EXPECT_TRUE(linesWith(sandbox.sandboxOutput(), {"left room"}).empty());
    client.stop();
}

} // namespace
