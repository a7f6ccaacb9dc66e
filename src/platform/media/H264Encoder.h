// H.264 encoding of I420 pictures with x264 (through libavcodec's libx264
// encoder): the capture session's encoder and the stand-in of the phone's
// hardware encoder. One thread at a time; the owner serialises its calls.
// Output is Annex-B, one access unit per picture, parameter sets in front of
// every IDR picture, no B-frames (decode order is presentation order).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace platform {

class H264Encoder {
public:
    enum class Profile { ConstrainedBaseline, Baseline, Main, High };

    struct Settings {
        int32_t width = 432;
        int32_t height = 768;
        int32_t framesPerSecond = 16;
        int32_t bitRate = 1126400;   // bit/s; 0 = constant quality
        int32_t maxBitRate = 0;      // VBV ceiling, 0 = none
        int32_t keyFrameInterval = 16;
        Profile profile = Profile::Baseline;
        std::string preset = "veryfast";
        bool zeroLatency = true;
    };

    struct AccessUnit {
        std::vector<uint8_t> data;  // Annex-B
        int64_t pts = 0;            // in frames
        bool keyFrame = false;
    };

    H264Encoder();
    ~H264Encoder();
    H264Encoder(const H264Encoder&) = delete;
    H264Encoder& operator=(const H264Encoder&) = delete;

    // False with error() when libx264 refuses the settings.
    bool open(const Settings& settings);
    bool isOpen() const { return m_ctx != nullptr; }
    void close();

    // Encodes one I420 picture of the opened size (planes packed, no padding)
    // with presentation time pts (frames); appends what the encoder gives back.
    bool encode(const uint8_t* i420, int64_t pts, std::vector<AccessUnit>& out);
    // Drains the encoder at the end of a stream.
    bool flush(std::vector<AccessUnit>& out);
    // Changes the average bit rate of an open encoder and limits it to that
    // many bits in any second; false without an encoder or for a rate of 0
    // or less. An encoder opened without a limit starts afresh (a key frame).
    bool setBitRate(int32_t bitRate);

    const Settings& settings() const { return m_settings; }
    const std::string& error() const { return m_error; }

private:
    bool receive(std::vector<AccessUnit>& out);

    Settings m_settings;
    AVCodecContext* m_ctx = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    std::string m_error;
};

// The NAL units of an Annex-B buffer (start codes removed), in order.
std::vector<std::pair<const uint8_t*, size_t>> splitAnnexB(const uint8_t* data, size_t size);

} // namespace platform
