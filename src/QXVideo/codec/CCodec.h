// The one interface of the engine's codecs. Every channel owns one codec; its
// input device encodes through it and its output device decodes through it,
// each on its own thread (a codec is never shared between two threads at once).
// Answers: 1 success, 0 failure.
#pragma once

#include <cstdint>

namespace cohost {

class CCodec {
public:
    enum { MODE_DECODER = 0, MODE_ENCODER = 1 };
    // Kind bits: which wrapper this is.
    enum : uint64_t { KIND_X264 = 1u << 0, KIND_X264_NEW = 1u << 1 };

    virtual ~CCodec() = default;

    virtual int32_t Open(int32_t aiMode) = 0;
    virtual int32_t Close() = 0;
    // Decodes one unit of apIn into apOut (at most aiOutCapacity bytes).
    // aiOutLen 0 with answer 1 means "nothing to deliver for this unit".
    virtual int32_t DeCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity,
                            int32_t& aiOutLen, int32_t aiFlag) = 0;
    // Encodes one unit. arFlag carries the audio marker in and the video key flag out.
    virtual int32_t EnCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity,
                            int32_t& aiOutLen, int32_t& arFlag) = 0;
    virtual int32_t GetFrameSize(int32_t& aiWidth, int32_t& aiHeight, int32_t& aiBitCount)
    {
        return 0;
    }

    uint64_t mu64Kind = 0;
};

} // namespace cohost
