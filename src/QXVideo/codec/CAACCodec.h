// The engine's AAC codec: AAC-LC through FFmpeg, both ways. Encoded frames
// carry the engine's 8-byte private header (bytes 6C 67, the payload length,
// four zero bytes, numbers in host order); decoding skips that header when it
// is there and takes the input whole otherwise (frames of an RTMP pull).
// Used by one channel's device thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "QXVideo/codec/CAacPlusDecoder.h"
#include "QXVideo/codec/CAudioCodec.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace cohost {

class CAACCodec : public CAudioCodec {
public:
    static constexpr uint16_t PRIVATE_MAGIC = 0x676C;
    static constexpr int32_t PRIVATE_HEADER_LEN = 8;

    CAACCodec() = default;
    ~CAACCodec() override;

    void SetFormatInfo(uint32_t auBitRate, uint32_t auSamplesPerSec, uint16_t awChannels,
                       uint16_t awBitsPerSample) override;
    int32_t Open(int32_t aiMode) override;
    int32_t Close() override;
    int32_t DeCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity, int32_t& aiOutLen,
                    int32_t aiFlag) override;
    // Takes interleaved 16-bit PCM of any whole number of sample frames and
    // gives every AAC frame the encoder has completed, each behind its own
    // private header; the encoder's priming delay makes the first call give none.
    int32_t EnCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity, int32_t& aiOutLen,
                    int32_t& arFlag) override;

    uint64_t GetBandWidth() const { return mwBandWidth; }
    uint64_t GetSamplesPerSec() const { return mdwSamplePerSec; }
    // Samples per channel in one encoded frame (the encoder's frame size; 0 before Open(1)).
    int32_t GetEncoderFrameSize() const;
    // The encoder's AudioSpecificConfig (its extradata); empty before Open(1).
    std::vector<uint8_t> GetAudioSpecificConfig() const;

private:
    int32_t OpenEncoder();
    int32_t EncodeOneFrame(const int16_t* apPcm);
    int32_t DrainPackets(uint8_t* apOut, int32_t aiOutCapacity, int32_t& aiOutLen);

    std::unique_ptr<CAacPlusDecoder> mpDecoder;
    AVCodecContext* mpEncoder = nullptr;
    AVFrame* mpEncodeFrame = nullptr;
    AVPacket* mpEncodePacket = nullptr;
    std::vector<int16_t> mvecPendingPcm; // interleaved samples not yet a whole frame
    int64_t miNextPts = 0;
    uint64_t muMode = 0;
    uint64_t mwBandWidth = 64000;
    uint64_t mdwSamplePerSec = 44100;
    uint16_t mwChannels = 2;
    uint16_t mwBitsPerSample = 16;
};

} // namespace cohost
