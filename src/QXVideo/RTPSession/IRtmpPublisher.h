// The RTMP publisher as the engine's send channels see it. The publisher
// itself is the host's (the video kit's, which the engine may not reach); the
// host installs a factory with CEngineSetting::SetRtmpPublisherFactory. The
// send channels call it under the session's send-channel lock; the session's
// reconnect worker calls Connect on its own thread, so an implementation
// must keep its own calls whole across threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cohost {

class IRtmpPublisher {
public:
    virtual ~IRtmpPublisher() = default;

    // 0 connected; -1 no client, 254 URL refused, 253 connection failed,
    // 252 publishing refused. Clears the configuration-sent flag.
    virtual int Connect() = 0;
    virtual bool IsConnected() const = 0;
    virtual void Stop() = 0;
    virtual bool GetConfigSent() const = 0;
    virtual void SetConfigSent(bool abSent) = 0;
    // One FLV audio tag 0xAF 0x00 followed by these AudioSpecificConfig bytes.
    virtual int SendAudioSpecificConfig(const std::vector<uint8_t>& avecConfig) = 0;
    // One raw AAC access unit (no ADTS header) at its time stamp in ms.
    virtual int SendAacRaw(const uint8_t* apData, size_t auSize, uint32_t auTimestampMs) = 0;
    // One Annex-B access unit, stamped on the audio timeline; -1 and nothing
    // sent until the stream's first SPS and PPS were seen.
    virtual int SendH264(const uint8_t* apData, size_t auSize) = 0;
};

using RtmpPublisherFactory = std::function<std::shared_ptr<IRtmpPublisher>(const std::string& astrUrl)>;

} // namespace cohost
