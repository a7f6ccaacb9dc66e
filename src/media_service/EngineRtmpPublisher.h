// The co-host engine's RTMP publisher: the video kit's publisher, which the
// engine may not reach itself, behind the engine's publisher interface.
// Install() hands the engine a factory of these; the host calls it once
// before it opens the engine. Threads: as the video kit's publisher (every
// call keeps its writes whole).
#pragma once

#include "QXVideo/RTPSession/IRtmpPublisher.h"
#include "platform/media/RtmpPublisher.h"

namespace media {

class EngineRtmpPublisher : public cohost::IRtmpPublisher {
public:
    explicit EngineRtmpPublisher(const std::string& url);

    // Makes the engine publish through this class from now on.
    static void Install();

    int Connect() override;
    bool IsConnected() const override;
    void Stop() override;
    bool GetConfigSent() const override;
    void SetConfigSent(bool sent) override;
    int SendAudioSpecificConfig(const std::vector<uint8_t>& config) override;
    int SendAacRaw(const uint8_t* data, size_t size, uint32_t timestampMs) override;
    int SendH264(const uint8_t* data, size_t size) override;

private:
    platform::RtmpPublisher m_publisher;
};

} // namespace media
