// Publishes FLV-tagged H.264 and AAC to an RTMP server with librtmp (the
// publisher of the phone's video kit). Made with the push URL; connect() opens
// the publishing connection, then audio configuration and frames go out as
// FLV tags. Every member may be called from any thread: one lock keeps the
// connection's writes whole (audio and video come from different threads).
// Not a player: reading streams is the RTMP pull's job.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct RTMP;

namespace platform {

class RtmpPublisher {
public:
    // connect() answers
    static constexpr int kOk = 0;
    static constexpr int kNoClient = -1;        // librtmp could not make a client
    static constexpr int kBadUrl = 254;         // the URL is not an RTMP URL
    static constexpr int kConnectFailed = 253;  // TCP connect or RTMP handshake failed
    static constexpr int kStreamFailed = 252;   // the server refused to let us publish
    static constexpr int kUnverifiable = 251;   // rtmps: librtmp's TLS checks no certificate

    explicit RtmpPublisher(std::string url);
    ~RtmpPublisher();
    RtmpPublisher(const RtmpPublisher&) = delete;
    RtmpPublisher& operator=(const RtmpPublisher&) = delete;

    // Socket time-out 2 s, TCP connect bounded by 1500 ms, then the publish
    // handshake. A connected publisher is closed and opened again.
    int connect();
    bool connected() const;
    void disconnect();
    // Set by the caller once it sent the audio configuration; connect() clears it.
    bool configSent() const;
    void setConfigSent(bool sent);

    // onMetaData: the stream's size, frame rate and codecs (so that players
    // and recorders know them before the first frame).
    int sendMetadata(int32_t width, int32_t height, double frameRate, int32_t videoKbps, int32_t sampleRate,
                     int32_t channels, int32_t audioKbps);
    // One audio tag 0xAF 0x00 + the AudioSpecificConfig of these values.
    int sendAudioSpecificConfig(int objectType, int32_t sampleRate, int32_t channels);
    // The same with the encoder's own AudioSpecificConfig bytes.
    int sendAudioSpecificConfig(const std::vector<uint8_t>& config);
    // ADTS frames (at most 100 per call), each sent raw, stamped with the
    // milliseconds since the first AAC frame this publisher sent.
    int sendAac(const uint8_t* data, size_t size);
    // One raw AAC frame at an explicit time stamp (ms).
    int sendAacRaw(const uint8_t* data, size_t size, uint32_t timestampMs);
    // One Annex-B access unit. The AVC sequence header goes out once the first
    // SPS and PPS are known; until then the answer is -1 and nothing is sent.
    // Stamped with the audio timeline, or the wall clock once that has not
    // moved for more than 50 video frames.
    int sendH264(const uint8_t* data, size_t size);
    // The same at an explicit time stamp (ms).
    int sendH264(const uint8_t* data, size_t size, uint32_t timestampMs);

    const std::string& url() const { return m_url; }
    uint64_t framesSent() const;

private:
    int sendPacketLocked(uint8_t type, int channel, uint32_t timestamp, const std::vector<uint8_t>& body);
    int sendH264Locked(const uint8_t* data, size_t size, uint32_t timestampMs);
    void closeLocked();
    uint32_t wallClockLocked();

    const std::string m_url;
    mutable std::mutex m_lock;
    RTMP* m_rtmp = nullptr;
    std::vector<char> m_urlBuffer;  // librtmp keeps pointers into it
    bool m_connected = false;
    bool m_configSent = false;
    std::vector<uint8_t> m_sps;
    std::vector<uint8_t> m_pps;
    bool m_sequenceHeaderSent = false;
    std::optional<uint64_t> m_firstAacMs;  // wall clock of the first AAC frame
    std::optional<uint64_t> m_epochMs;     // wall clock of the first frame of any kind
    uint32_t m_audioTimestamp = 0;
    uint32_t m_lastSeenAudioTimestamp = 0;
    int m_videoFramesSinceAudioMoved = 0;
    uint64_t m_framesSent = 0;
};

} // namespace platform
