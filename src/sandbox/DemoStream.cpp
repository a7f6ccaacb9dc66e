/*
 * Starts ffmpeg to push a generated picture and tone to the RTMP server, then holds the
 * constructor until nginx's log shows the publish. A failure leaves its reason in m_error, which
 * ok() and error() report.
 */
#include "DemoStream.h"

#include <fstream>
#include <sstream>
#include <thread>

DemoStream::DemoStream(const peers::NginxRtmpServer& server, std::string name, std::chrono::milliseconds timeout)
    : m_url(server.url(name))
{
    const auto log = server.folder() / "demo-stream.log";
    // "-re" paces the source at real time. At 15 frames a second, "-g 15" gives a keyframe each
    // second, so a joining player can start soon.
    if (!m_ffmpeg.start({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re",
                         "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=15",
                         "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                         "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-pix_fmt", "yuv420p",
                         "-g", "15", "-c:a", "aac", "-b:a", "64k", "-f", "flv", m_url},
                        log)) {
        m_error = "ffmpeg could not be started: " + m_ffmpeg.error();
        return;
    }
    // nginx tells of a publish only in its log: read it again shortly until
    // the stream is there.
    const std::string mark = "publish: name='" + name + "'";
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (server.errorLog().find(mark) == std::string::npos) {
        // An ffmpeg that has exited ends the wait early, and its log supplies the reason.
        if (!m_ffmpeg.running() || std::chrono::steady_clock::now() >= deadline) {
            std::ifstream in(log);
            std::ostringstream text;
            text << in.rdbuf();
            m_error = "the demo stream did not start: " + text.str();
            m_ffmpeg.stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
