// The AAC decoder of the audio codec: one raw AAC frame in (or an ADTS frame),
// interleaved signed 16-bit stereo out. FFmpeg's AAC decoder does the work;
// mono is written to both channels. Called on the owning output device's
// thread only. Not an encoder and not a resampler: the output keeps the
// stream's own rate.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace cohost {

class CAacPlusDecoder {
public:
    // Larger inputs are refused: no AAC frame of a mic is this long.
    static constexpr int32_t MAX_INPUT_BYTES = 1024;

    CAacPlusDecoder() = default;
    ~CAacPlusDecoder();
    CAacPlusDecoder(const CAacPlusDecoder&) = delete;
    CAacPlusDecoder& operator=(const CAacPlusDecoder&) = delete;

    void SetFormatInfo(uint32_t awBandWidth, uint32_t adwSamplesPerSec, uint16_t awChannels,
                       uint16_t awBitsPerSample);
    int32_t Open();
    // Out length = samples per channel × 4; answers 0 when the frame does not
    // decode or its PCM would not fit in aiOutCapacity.
    int32_t Decode(const uint8_t* apIn, int32_t aiInLen, int32_t aiFlag, uint8_t* apOut, int32_t aiOutCapacity,
                   int32_t& aiOutLen);
    void Close();

    uint32_t GetCoreSampleRate() const { return mdwCoreSamplesPerSec; }

private:
    AVCodecContext* mpContext = nullptr;
    AVFrame* mpFrame = nullptr;
    AVPacket* mpPacket = nullptr;
    uint32_t mdwSamplesPerSec = 44100;
    uint32_t mdwCoreSamplesPerSec = 22050;
    uint16_t awChannels = 2;
    uint32_t awBandWidth = 0;
};

// The two-byte AudioSpecificConfig of an AAC-LC stream of this rate and
// channel count (ISO 14496-3 1.6.2.1); empty when the rate has no index.
std::vector<uint8_t> MakeAacLcAudioSpecificConfig(uint32_t auSamplesPerSec, uint16_t awChannels);

} // namespace cohost
