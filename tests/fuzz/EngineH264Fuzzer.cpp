// Fuzz target of the co-host engine's H.264 decoder: arbitrary access units,
// each led by its length in two bytes (big-endian), into one decoder opened
// for the input, as a mic's video channel feeds it. Each picture is taken at
// the size the decoder answers for, as the channel sizes its buffer, up to a
// full-HD picture. A unit the decoder refuses is dropped and the next one read.
#include "QXVideo/EngineLog.h"
#include "QXVideo/codec/CCodec.h"
#include "QXVideo/codec/CX264CodecNew.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {
// The largest picture the channel meets, 1920 x 1088, in 24-bit RGB.
constexpr int32_t kLargestPictureBytes = 1920 * 1088 * 3;
constexpr int kMostUnits = 16;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    static const bool quiet = [] {
        cohost::SetEngineLogSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    cohost::CX264CodecNew codec;
    if (!codec.Open(cohost::CCodec::MODE_DECODER))
        __builtin_trap();
    codec.SetFrameSize(176, 144, 24);
    std::vector<uint8_t> picture;
    size_t at = 0;
    for (int unit = 0; unit < kMostUnits && at + 2 <= size; ++unit) {
        const size_t length = std::min<size_t>((size_t(data[at]) << 8) | data[at + 1], size - at - 2);
        at += 2;
        int32_t wanted = 0;
        codec.DeCodec(nullptr, 0, nullptr, 0, wanted, 0);
        picture.resize(size_t(std::clamp(wanted, 0, kLargestPictureBytes)));
        int32_t written = 0;
        if (codec.DeCodec(data + at, int32_t(length), picture.data(), int32_t(picture.size()), written, 0) &&
            (written < 0 || size_t(written) > picture.size()))
            __builtin_trap();
        at += length;
    }
    return 0;
}
