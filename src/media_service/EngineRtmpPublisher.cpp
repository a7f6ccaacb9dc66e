/*
 * Adapts platform::RtmpPublisher to the engine's IRtmpPublisher interface. Each instance owns one
 * publisher for one URL, and its methods forward to it, passing arguments and results through
 * unchanged.
 */
#include "media_service/EngineRtmpPublisher.h"

#include "QXVideo/CEngineSetting.h"

namespace media {

EngineRtmpPublisher::EngineRtmpPublisher(const std::string& url)
    : m_publisher(url)
{
}

void EngineRtmpPublisher::Install()
{
    // The factory builds a new object on every call, so publishers share no connection or
    // config-sent flag. It does not connect; that takes a call to Connect.
    cohost::CEngineSetting::SetRtmpPublisherFactory(
        [](const std::string& url) { return std::make_shared<EngineRtmpPublisher>(url); });
}

int EngineRtmpPublisher::Connect() { return m_publisher.connect(); }
bool EngineRtmpPublisher::IsConnected() const { return m_publisher.connected(); }
void EngineRtmpPublisher::Stop() { m_publisher.disconnect(); }
bool EngineRtmpPublisher::GetConfigSent() const { return m_publisher.configSent(); }
void EngineRtmpPublisher::SetConfigSent(bool sent) { m_publisher.setConfigSent(sent); }

int EngineRtmpPublisher::SendAudioSpecificConfig(const std::vector<uint8_t>& config)
{
    return m_publisher.sendAudioSpecificConfig(config);
}

int EngineRtmpPublisher::SendAacRaw(const uint8_t* data, size_t size, uint32_t timestampMs)
{
    return m_publisher.sendAacRaw(data, size, timestampMs);
}

int EngineRtmpPublisher::SendH264(const uint8_t* data, size_t size) { return m_publisher.sendH264(data, size); }

} // namespace media
