// AAC-LC encoding of interleaved 16-bit PCM with FFmpeg's native encoder
// (Debian ships no HE-AAC encoder). Takes buffers of any length and gives
// raw AAC frames of 1024 samples each, stamped in milliseconds from the
// capture time of their first sample. One thread at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform {

class AacEncoder {
public:
    struct Frame {
        std::vector<uint8_t> data;  // raw access unit, no ADTS header
        uint64_t timeMs = 0;
    };

    AacEncoder();
    ~AacEncoder();
    AacEncoder(const AacEncoder&) = delete;
    AacEncoder& operator=(const AacEncoder&) = delete;

    bool open(int32_t sampleRate, int32_t channels, int32_t bitRate);
    bool isOpen() const { return m_ctx != nullptr; }
    void close();

    // samples: frames x channels interleaved; timeMs: capture time of the first.
    bool encode(const int16_t* samples, size_t frames, uint64_t timeMs, std::vector<Frame>& out);

    // The AudioSpecificConfig the encoder announces (2 bytes for AAC-LC).
    std::vector<uint8_t> audioSpecificConfig() const;
    int32_t sampleRate() const { return m_rate; }
    int32_t channels() const { return m_channels; }
    const std::string& error() const { return m_error; }

    // The 7-byte ADTS header of one raw frame of payloadSize bytes.
    static std::vector<uint8_t> adtsHeader(size_t payloadSize, int32_t sampleRate, int32_t channels);
    // The 2-byte AudioSpecificConfig of object type, rate and channels.
    static std::vector<uint8_t> makeAudioSpecificConfig(int objectType, int32_t sampleRate, int32_t channels);
    static int sampleRateIndex(int32_t sampleRate);

private:
    bool drain(std::vector<Frame>& out);

    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    int32_t m_rate = 44100;
    int32_t m_channels = 2;
    std::vector<int16_t> m_pending;  // interleaved samples not yet a full frame
    uint64_t m_pendingTimeMs = 0;    // capture time of m_pending's first frame
    int64_t m_nextPts = 0;           // in samples
    std::deque<uint64_t> m_frameTimes;
    std::string m_error;
};

} // namespace platform
