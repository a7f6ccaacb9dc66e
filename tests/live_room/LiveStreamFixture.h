// A real live stream for the room's player tests: Debian's nginx with its
// RTMP module on a free loopback port, and Debian's ffmpeg publishing lavfi's
// test picture (432 x 768 at 15 fps, a key frame every second) with a 440 Hz
// tone in AAC, in real time. start() waits, bounded, until nginx has taken the
// publish; stopPublisher() ends the broadcast while nginx stays up; nginx()
// kills, freezes and restarts the server, and publish() starts the broadcast
// again on it. Test thread only.
#pragma once

#include "LiveRoomFixture.h"

#include "peers/ChildProcess.h"
#include "peers/NginxRtmpServer.h"
#include "platform/UserDefaults.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace live_room_test {

class LiveStream {
public:
    LiveStream() : m_nginx(options()) {}
    ~LiveStream() { m_ffmpeg.stop(); }

    // Empty once the stream is up; otherwise why not (the caller skips).
    std::string start(const std::string& name = "room")
    {
        if (!peers::programInPath("ffmpeg"))
            return "ffmpeg is not installed";
        if (!m_nginx.start())
            return "nginx-rtmp: " + m_nginx.error();
        m_name = name;
        m_url = m_nginx.url(name);
        return publish();
    }
    // The broadcast (again), waited for until nginx has taken it; empty once
    // it has, otherwise why not.
    std::string publish()
    {
        m_ffmpeg.stop();
        const std::string name = m_name;
        const auto log = m_nginx.folder() / "publisher.log";
        if (!m_ffmpeg.start({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                             "testsrc=size=432x768:rate=15", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=44100", "-c:v", "libx264", "-preset", "ultrafast",
                             "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "flv",
                             m_url},
                            log))
            return "ffmpeg: " + m_ffmpeg.error();
        // nginx tells of a publish only in its log, which a restarted nginx
        // goes on writing.
        const std::string mark = "publish: name='" + name + "'";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (marks(mark) < m_publishes + 1) {
            if (!m_ffmpeg.running() || std::chrono::steady_clock::now() >= deadline) {
                std::ifstream in(log);
                std::ostringstream text;
                text << in.rdbuf();
                m_ffmpeg.stop();
                return "the publisher did not start: " + text.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ++m_publishes;
        return {};
    }
    void stopPublisher() { m_ffmpeg.stop(); }
    const std::string& url() const { return m_url; }
    peers::NginxRtmpServer& nginx() { return m_nginx; }

private:
    static peers::NginxRtmpServer::Options options()
    {
        peers::NginxRtmpServer::Options options;
        options.record = false;
        return options;
    }

    size_t marks(const std::string& mark) const
    {
        const std::string log = m_nginx.errorLog();
        size_t count = 0;
        for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1))
            ++count;
        return count;
    }

    peers::NginxRtmpServer m_nginx;
    peers::ChildProcess m_ffmpeg;
    std::string m_name;
    std::string m_url;
    size_t m_publishes = 0;
};

// The room's tests on a real broadcast of stream "room42": the real player on
// the main loop's real clock, its sound taken by the null sink at the pace
// it would play; skipped where nginx-rtmp or ffmpeg is missing. A derived
// fixture lets go of its views before this TearDown.
class LiveStreamTest : public LiveRoomTest {
protected:
    void SetUp() override
    {
        LiveRoomTest::SetUp();
        platform::FakeMediaPlayer::uninstall();
        loop().useVirtualClock(false);
        platform::UserDefaults::standard().set("PlayerAudioOutput", "null");
        if (const auto why = stream.start("room42"); !why.empty())
            GTEST_SKIP() << why;
    }
    void TearDown() override
    {
        stream.stopPublisher();
        loop().drain();
        loop().useVirtualClock(true);
        LiveRoomTest::TearDown();
    }

    LiveStream stream;
};

} // namespace live_room_test
