// The sandbox's demo stream: a synthetic source (moving test pattern and a
// 440 Hz tone, H.264 and AAC from Debian's ffmpeg) published into the
// sandbox's nginx-rtmp, as an anchor's broadcast would be. Started and
// stopped by the sandbox's main thread; ffmpeg ends with it.
#pragma once

#include "peers/ChildProcess.h"
#include "peers/NginxRtmpServer.h"

#include <chrono>
#include <string>

class DemoStream {
public:
    // Publishes under `name` and waits, bounded, until nginx has taken the
    // stream; error() says why not.
    DemoStream(const peers::NginxRtmpServer& server, std::string name,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(15000));
    ~DemoStream() { m_ffmpeg.stop(); }

    const std::string& error() const { return m_error; }
    bool ok() const { return m_error.empty(); }
    const std::string& url() const { return m_url; }

private:
    std::string m_url;
    std::string m_error;
    peers::ChildProcess m_ffmpeg;
};
