/*
 * Decodes AAC one unit per call through libavcodec and writes the result as interleaved 16-bit
 * stereo. The format stored beforehand becomes a two-byte configuration that Open places in the
 * codec context. Open also allocates one frame and one packet, and Decode reuses these for each
 * call until Close frees all three. A format set while the decoder is open only takes effect after
 * a Close and a new Open.
 */
#include "QXVideo/codec/CAacPlusDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
}

#include "QXVideo/EngineLog.h"

namespace cohost {

namespace {

constexpr uint32_t kSampleRates[] = { 96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000, 7350 };

// Scales to the 16-bit range, rounds, then clamps before the cast. For example, 0.5 becomes 16384,
// while 1.0 scales to 32768, which int16_t cannot hold, and is limited to 32767.
int16_t ClampSample(float afValue)
{
    const float fScaled = std::nearbyint(afValue * 32768.0f);
    return int16_t(std::clamp(fScaled, -32768.0f, 32767.0f));
}

// One sample of channel aiChannel at index aiIndex, whatever the decoder's layout.
int16_t SampleAt(const AVFrame* apFrame, int32_t aiChannel, int32_t aiIndex)
{
    const int32_t iChannels = apFrame->ch_layout.nb_channels;
    // Planar formats hold each channel in a plane of its own, while packed ones interleave them
    // all in plane 0. With 2 channels, index 3 of channel 1 is element 3 * 2 + 1 = 7. Any other
    // format reads as silence.
    switch (apFrame->format) {
    case AV_SAMPLE_FMT_FLTP: return ClampSample(reinterpret_cast<const float*>(apFrame->extended_data[aiChannel])[aiIndex]);
    case AV_SAMPLE_FMT_FLT: return ClampSample(reinterpret_cast<const float*>(apFrame->data[0])[aiIndex * iChannels + aiChannel]);
    case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(apFrame->extended_data[aiChannel])[aiIndex];
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(apFrame->data[0])[aiIndex * iChannels + aiChannel];
    default: return 0;
    }
}

} // namespace

std::vector<uint8_t> MakeAacLcAudioSpecificConfig(uint32_t auSamplesPerSec, uint16_t awChannels)
{
    const auto* pEnd = std::end(kSampleRates);
    const auto* pRate = std::find(std::begin(kSampleRates), pEnd, auSamplesPerSec);
    // The rate must match a table entry exactly. The empty result makes Open leave extradata unset
    // rather than fail.
    if (pRate == pEnd || awChannels == 0 || awChannels > 7) return {};
    const uint32_t uIndex = uint32_t(pRate - std::begin(kSampleRates));
    const uint32_t uObjectType = 2; // AAC-LC
    // Five bits of object type, four of rate index and four of channels, then three zero bits; the
    // rate index straddles the two bytes. For 48000 Hz stereo the index is 3, which gives 0x11 and
    // 0x90.
    return { uint8_t((uObjectType << 3) | (uIndex >> 1)), uint8_t(((uIndex & 1) << 7) | (awChannels << 3)) };
}

CAacPlusDecoder::~CAacPlusDecoder() { Close(); }

void CAacPlusDecoder::SetFormatInfo(uint32_t auBandWidth, uint32_t adwSamplesPerSec, uint16_t awChannelsIn,
                                    uint16_t awBitsPerSample)
{
    mdwSamplesPerSec = adwSamplesPerSec;
    // The core rate of an SBR stream; with AAC-LC the decoder runs at the full rate.
    mdwCoreSamplesPerSec = adwSamplesPerSec / 2;
    awChannels = awChannelsIn;
    awBandWidth = auBandWidth;
    EngineLog("CAacPlusDecoder::SetFormatInfo awBandWidth:%d adwSamplesPerSec:%d  awChannels:%d awBitsPerSample:%d\n",
          int(auBandWidth), int(adwSamplesPerSec), int(awChannelsIn), int(awBitsPerSample));
}

int32_t CAacPlusDecoder::Open()
{
    if (mpContext) return 1;
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* pCodec = avcodec_find_decoder(AV_CODEC_ID_AAC);
    if (!pCodec) return 0;
    mpContext = avcodec_alloc_context3(pCodec);
    mpFrame = av_frame_alloc();
    mpPacket = av_packet_alloc();
    if (!mpContext || !mpFrame || !mpPacket) {
        // Close copes with any mix of allocated and null pointers and nulls them all, so a later
        // Open starts afresh.
        Close();
        return 0;
    }
    // Raw frames need the stream's configuration; the mic's format gives it
    // (the pull's own sequence header is not handed to the decoder).
    const auto asc = MakeAacLcAudioSpecificConfig(mdwSamplesPerSec, awChannels ? awChannels : 2);
    if (!asc.empty()) {
        // The context owns extradata and frees it with av_free, so it has to come from FFmpeg's
        // allocator. The zeroed padding is there because bitstream readers may read past the last
        // byte.
        mpContext->extradata = static_cast<uint8_t*>(av_mallocz(asc.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!mpContext->extradata) {
            Close();
            return 0;
        }
        memcpy(mpContext->extradata, asc.data(), asc.size());
        mpContext->extradata_size = int(asc.size());
    }
    mpContext->sample_rate = int(mdwSamplesPerSec);
    av_channel_layout_default(&mpContext->ch_layout, awChannels ? awChannels : 2);
    if (avcodec_open2(mpContext, pCodec, nullptr) < 0) {
        Close();
        return 0;
    }
    return 1;
}

int32_t CAacPlusDecoder::Decode(const uint8_t* apIn, int32_t aiInLen, int32_t aiFlag, uint8_t* apOut,
                                int32_t aiOutCapacity, int32_t& aiOutLen)
{
    aiOutLen = 0;
    // The upper bound is exclusive: 1023 bytes pass, 1024 do not.
    if (!mpContext || !apIn || aiInLen <= 0 || aiInLen >= MAX_INPUT_BYTES) return 0;
    if (av_new_packet(mpPacket, aiInLen) < 0) return 0;
    memcpy(mpPacket->data, apIn, size_t(aiInLen));
    const int iSent = avcodec_send_packet(mpContext, mpPacket);
    // Drops this side's reference on success and failure alike, so the one packet can be filled
    // again by the next call.
    av_packet_unref(mpPacket);
    if (iSent < 0) {
        // A broken frame must not spoil the next one.
        avcodec_flush_buffers(mpContext);
        return 0;
    }
    // Also taken when the decoder accepted the packet but has no frame ready yet, so 0 with
    // aiOutLen 0 does not always mean a broken input.
    if (avcodec_receive_frame(mpContext, mpFrame) < 0) return 0;

    const int32_t iSamples = mpFrame->nb_samples;
    const int32_t iChannels = mpFrame->ch_layout.nb_channels;
    // Output is two channels of two bytes whatever the source has, so 1024 samples need 4096
    // bytes.
    const int64_t iNeeded = int64_t(iSamples) * 4;
    if (iChannels <= 0 || iNeeded > aiOutCapacity || !apOut) {
        av_frame_unref(mpFrame);
        return 0;
    }
    for (int32_t i = 0; i < iSamples; ++i) {
        const int16_t iLeft = SampleAt(mpFrame, 0, i);
        // Channels after the second are dropped, not mixed in.
        const int16_t iRight = iChannels >= 2 ? SampleAt(mpFrame, 1, i) : iLeft;
        int16_t pair[2] = { iLeft, iRight };
        // memcpy puts no alignment demand on the caller's byte buffer.
        memcpy(apOut + 4 * size_t(i), pair, sizeof(pair));
    }
    av_frame_unref(mpFrame);
    aiOutLen = int32_t(iNeeded);
    return 1;
}

void CAacPlusDecoder::Close()
{
    avcodec_free_context(&mpContext);
    av_frame_free(&mpFrame);
    av_packet_free(&mpPacket);
}

} // namespace cohost
