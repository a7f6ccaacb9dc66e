// The engine's H.264 codec (codec type 29): x264 encodes 24-bit RGB pictures
// (bottom row first) into Annex-B access units; FFmpeg's H.264 decoder turns
// access units back into such pictures. One device thread uses it at a time.
// A decoded picture whose size differs from the codec's is not delivered: the
// codec takes the new size, and the next picture of that size is.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <x264.h>

#include "QXVideo/codec/CCodec.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace cohost {

// x264's preset and rate factor for a frame width.
struct X264PresetChoice {
    const char* pszPreset;
    float fRateFactor;
};
X264PresetChoice ChooseX264Preset(int32_t aiWidth);

// The full encoder settings for a live mic stream at aiBitRateKbps; answers 0
// when x264 refuses them (an unknown preset, a frame rate of 0).
int32_t MakeX264Params(int32_t aiWidth, int32_t aiHeight, int32_t aiFps, int32_t aiBitRateKbps,
                       x264_param_t& arParams);

class CX264CodecNew : public CCodec {
public:
    CX264CodecNew();
    ~CX264CodecNew() override;

    int32_t Initialize(int32_t aiMode);
    // aiBitRate in kbit/s, as the formats carry it.
    int32_t SetEncoderParams(int32_t aiWidth, int32_t aiHeight, int32_t aiFps, int32_t aiBitRate);
    void SetFrameSize(int32_t aiWidth, int32_t aiHeight, int32_t aiBitCount);

    int32_t Open(int32_t aiMode) override;
    int32_t Close() override;
    int32_t EnCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity, int32_t& aiOutLen,
                    int32_t& arKeyFlag) override;
    int32_t DeCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity, int32_t& aiOutLen,
                    int32_t aiFlag) override;
    int32_t GetFrameSize(int32_t& aiWidth, int32_t& aiHeight, int32_t& aiBitCount) override;

    // The parameters the open encoder actually took (valid after Open(1)).
    const x264_param_t* GetEncoderParams() const;

private:
    struct EncoderState;
    struct DecoderState;

    int32_t DecodeH264(const uint8_t* apIn, int32_t aiInLen);
    void CopyPlanes();

    std::unique_ptr<EncoderState> enc_info;
    std::unique_ptr<DecoderState> mpDecoder;
    std::vector<uint8_t> mpBuffer; // the I420 picture, width × height × 3 / 2
    int32_t miWidth = 0;
    int32_t miHeight = 0;
    int32_t miBitCount = 24;
};

} // namespace cohost
