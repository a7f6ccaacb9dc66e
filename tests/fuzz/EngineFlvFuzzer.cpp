// Fuzz target of the engine's RTMP pull parsing. The first byte picks what
// the rest is: 0 a raw FLV byte stream, 1 FLV tags behind a valid file header,
// 2 an AVC configuration record, 3 an AAC frame for the decoder. FLV input is
// handed over in pieces whose size the second byte sets, as librtmp's reads
// would, into a receiver with small rings and a small read buffer so that
// full rings and oversized tags are reached. Built by scripts/fuzz.sh.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "QXVideo/EngineLog.h"
#include "QXVideo/codec/CAACCodec.h"
#include "QXVideo/rtmp_recv/CAVCDecoderConfigurationRecord.h"
#include "QXVideo/rtmp_recv/CRtmp_Recv.h"

using namespace cohost;

namespace {

void DrainRings(CRtmp_Recv& recv)
{
    static std::vector<uint8_t> buffer(4096);
    STRU_RTMP_FRAME frame;
    frame.buf = buffer.data();
    frame.capacity = uint32_t(buffer.size());
    for (int i = 0; i < 64 && recv.GetVideoData(frame) == 0; ++i) {}
    for (int i = 0; i < 64 && recv.GetAudioData(frame) == 0; ++i) {}
}

void FeedFlv(const uint8_t* data, size_t size, uint8_t chunkByte, bool withHeader)
{
    CRtmp_Recv recv(1 << 16, 8192);
    std::vector<uint8_t> stream;
    if (withHeader) stream = { 'F', 'L', 'V', 1, 5, 0, 0, 0, 9 };
    stream.insert(stream.end(), data, data + size);
    const size_t chunk = size_t(chunkByte % 128) * 16 + 1;
    for (size_t at = 0; at < stream.size(); at += chunk) {
        const size_t n = std::min(chunk, stream.size() - at);
        if (recv.OnReadBytes(stream.data() + at, int32_t(n)) < 0) break;
        DrainRings(recv);
    }
}

CAACCodec& Decoder()
{
    static CAACCodec* s_pCodec = [] {
        auto* pCodec = new CAACCodec();
        pCodec->SetFormatInfo(64, 44100, 2, 16);
        pCodec->Open(CCodec::MODE_DECODER);
        return pCodec;
    }();
    return *s_pCodec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool s_bQuiet = [] {
        SetEngineLogSink([](const std::string&) {});
        return true;
    }();
    (void)s_bQuiet;
    if (size < 2) return 0;
    const uint8_t mode = data[0] % 4;
    const uint8_t chunk = data[1];
    data += 2;
    size -= 2;
    switch (mode) {
    case 0: FeedFlv(data, size, chunk, false); break;
    case 1: FeedFlv(data, size, chunk, true); break;
    case 2: {
        CAVCDecoderConfigurationRecord record;
        std::vector<uint8_t> copy(data, data + size); // exactly the bytes given
        record.OnData(copy.empty() ? nullptr : copy.data(), uint32_t(copy.size()));
        break;
    }
    default: {
        std::vector<uint8_t> copy(data, data + size);
        std::vector<uint8_t> pcm(8192);
        int32_t len = 0;
        Decoder().DeCodec(copy.data(), int32_t(copy.size()), pcm.data(), int32_t(pcm.size()), len, 1);
        break;
    }
    }
    return 0;
}
