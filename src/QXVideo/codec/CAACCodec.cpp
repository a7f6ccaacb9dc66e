/*
 * Converts between 16-bit PCM and AAC, encoding through FFmpeg and decoding through
 * CAacPlusDecoder. EnCodec collects PCM until a whole frame is there, EncodeOneFrame hands it to
 * the encoder, and DrainPackets puts what comes out behind private headers in the caller's buffer.
 * DeCodec strips that header before decoding. The two directions are opened separately and share
 * only the format values, which should be set before Open because a running encoder does not take
 * them up.
 */
#include "QXVideo/codec/CAACCodec.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include "QXVideo/EngineLog.h"

namespace cohost {

CAACCodec::~CAACCodec() { Close(); }

// A rate of 64 is stored as 64000 and 128000 is kept; 1000 already counts as bit/s. An open
// decoder receives the new values at once.
void CAACCodec::SetFormatInfo(uint32_t auBitRate, uint32_t auSamplesPerSec, uint16_t awChannels,
                              uint16_t awBitsPerSample)
{
    // Formats carry kbit/s; a value that small cannot be bit/s.
    mwBandWidth = auBitRate < 1000 ? uint64_t(auBitRate) * 1000 : auBitRate;
    mdwSamplePerSec = auSamplesPerSec;
    mwChannels = awChannels;
    mwBitsPerSample = awBitsPerSample;
    if (mpDecoder) mpDecoder->SetFormatInfo(uint32_t(mwBandWidth), auSamplesPerSec, awChannels, awBitsPerSample);
    // An open FFmpeg encoder keeps its format; the values serve its next opening.
}

// Answers 0 for an unknown mode and also for a direction already open, which keeps running
// untouched.
int32_t CAACCodec::Open(int32_t aiMode)
{
    muMode = uint64_t(aiMode);
    if (aiMode == MODE_ENCODER && !mpEncoder) {
        EngineLog("CAACCodec::Open mwBandWidth:%d mdwSamplePerSec:%d  mwChannels:%d mwBitsPerSample:%d\n",
              int(mwBandWidth), int(mdwSamplePerSec), int(mwChannels), int(mwBitsPerSample));
        if (!OpenEncoder()) return 0;
        EngineLog("CAACCodec::Open 创建aac 编码器打开成功");
        return 1;
    }
    if (aiMode == MODE_DECODER && !mpDecoder) {
        auto pDecoder = std::make_unique<CAacPlusDecoder>();
        pDecoder->SetFormatInfo(uint32_t(mwBandWidth), uint32_t(mdwSamplePerSec), mwChannels, mwBitsPerSample);
        if (!pDecoder->Open()) return 0;
        // Stored only after its Open succeeded, so a failure leaves the member null and a later
        // call can try again.
        mpDecoder = std::move(pDecoder);
        EngineLog("CAACCodec::Open 创建aac 解码器打开成功");
        return 1;
    }
    return 0;
}

int32_t CAACCodec::OpenEncoder()
{
    // EnCodec reads its input as int16_t values, so no other sample width can be accepted.
    if (mwBitsPerSample != 16 || mwChannels == 0 || mwChannels > 2) return 0;
    // This level is global to the process and silences other users of FFmpeg too.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* pCodec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!pCodec) return 0;
    AVCodecContext* pContext = avcodec_alloc_context3(pCodec);
    if (!pContext) return 0;
    // Planar float means one plane per channel, the layout EncodeOneFrame fills.
    pContext->sample_fmt = AV_SAMPLE_FMT_FLTP;
    pContext->sample_rate = int(mdwSamplePerSec);
    av_channel_layout_default(&pContext->ch_layout, mwChannels);
    pContext->bit_rate = int64_t(mwBandWidth);
    pContext->profile = FF_PROFILE_AAC_LOW;
    // Raw frames out, the AudioSpecificConfig in extradata.
    pContext->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // One tick is one sample, so time stamps advance by the frame size.
    pContext->time_base = AVRational { 1, int(mdwSamplePerSec) };
    if (avcodec_open2(pContext, pCodec, nullptr) < 0) {
        avcodec_free_context(&pContext);
        return 0;
    }
    mpEncodeFrame = av_frame_alloc();
    mpEncodePacket = av_packet_alloc();
    // The free functions accept null, so it does not matter which of the two allocations failed.
    if (!mpEncodeFrame || !mpEncodePacket) {
        avcodec_free_context(&pContext);
        av_frame_free(&mpEncodeFrame);
        av_packet_free(&mpEncodePacket);
        return 0;
    }
    mpEncodeFrame->format = pContext->sample_fmt;
    // The frame size is known only once the encoder is open, and av_frame_get_buffer needs format,
    // sample count and layout set beforehand.
    mpEncodeFrame->nb_samples = pContext->frame_size;
    mpEncodeFrame->sample_rate = pContext->sample_rate;
    av_channel_layout_copy(&mpEncodeFrame->ch_layout, &pContext->ch_layout);
    if (av_frame_get_buffer(mpEncodeFrame, 0) < 0) {
        avcodec_free_context(&pContext);
        av_frame_free(&mpEncodeFrame);
        av_packet_free(&mpEncodePacket);
        return 0;
    }
    // Published last, so a failed opening never leaves a half-built encoder for EnCodec to find.
    mpEncoder = pContext;
    mvecPendingPcm.clear();
    miNextPts = 0;
    return 1;
}

// The free functions reset their pointers, so repeated calls do no harm and the destructor can
// rely on this. The encoder is not flushed: samples short of a frame and frames it still holds are
// dropped.
int32_t CAACCodec::Close()
{
    mpDecoder.reset();
    avcodec_free_context(&mpEncoder);
    av_frame_free(&mpEncodeFrame);
    av_packet_free(&mpEncodePacket);
    mvecPendingPcm.clear();
    return 1;
}

int32_t CAACCodec::GetEncoderFrameSize() const { return mpEncoder ? mpEncoder->frame_size : 0; }

std::vector<uint8_t> CAACCodec::GetAudioSpecificConfig() const
{
    if (!mpEncoder || !mpEncoder->extradata) return {};
    return { mpEncoder->extradata, mpEncoder->extradata + mpEncoder->extradata_size };
}

int32_t CAACCodec::EncodeOneFrame(const int16_t* apPcm)
{
    // The encoder may still hold a reference to the previous frame's buffer; this gives the frame
    // a fresh one in that case, so its samples are not overwritten.
    if (av_frame_make_writable(mpEncodeFrame) < 0) return 0;
    const int32_t iSamples = mpEncoder->frame_size;
    for (int32_t ch = 0; ch < mwChannels; ++ch) {
        auto* pPlane = reinterpret_cast<float*>(mpEncodeFrame->extended_data[ch]);
        // In stereo, sample 3 of the right channel sits at index 7. Dividing by 32768 maps -32768
        // to -1.0 and keeps 32767 just below 1.0.
        for (int32_t i = 0; i < iSamples; ++i) pPlane[i] = float(apPcm[i * mwChannels + ch]) / 32768.0f;
    }
    mpEncodeFrame->pts = miNextPts;
    miNextPts += iSamples;
    return avcodec_send_frame(mpEncoder, mpEncodeFrame) < 0 ? 0 : 1;
}

int32_t CAACCodec::DrainPackets(uint8_t* apOut, int32_t aiOutCapacity, int32_t& aiOutLen)
{
    int32_t iResult = 1;
    // Any nonzero result ends the loop, including the ordinary one that the encoder wants more
    // input.
    while (avcodec_receive_packet(mpEncoder, mpEncodePacket) == 0) {
        const int32_t iSize = mpEncodePacket->size;
        // The header's length field has 16 bits. The sum is taken in 64 bits so that it cannot
        // overflow before the comparison.
        if (iSize > 0xFFFF || int64_t(aiOutLen) + PRIVATE_HEADER_LEN + iSize > aiOutCapacity) {
            // Never written past the caller's buffer: the frame is lost, and said so.
            iResult = 0;
        } else {
            const uint16_t wMagic = PRIVATE_MAGIC;
            const uint16_t wLength = uint16_t(iSize);
            // Frames are packed back to back: after a 300-byte payload the next header starts at
            // offset 308.
            uint8_t* pHeader = apOut + aiOutLen;
            memcpy(pHeader, &wMagic, 2);
            memcpy(pHeader + 2, &wLength, 2);
            memset(pHeader + 4, 0, 4);
            memcpy(pHeader + PRIVATE_HEADER_LEN, mpEncodePacket->data, size_t(iSize));
            aiOutLen += PRIVATE_HEADER_LEN + iSize;
        }
        av_packet_unref(mpEncodePacket);
    }
    return iResult;
}

int32_t CAACCodec::EnCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity,
                           int32_t& aiOutLen, int32_t& arFlag)
{
    aiOutLen = 0;
    if (!mpEncoder) {
        EngineLog("AAC 的编码器没有创建成功！");
        return 0;
    }
    const int32_t iBlockAlign = mwChannels * 2;
    // Stereo input must be a multiple of 4 bytes. Refusing the rest before anything is appended
    // keeps the pending samples aligned to the first channel.
    if (!apIn || aiInLen <= 0 || aiInLen % iBlockAlign != 0 || !apOut) return 0;
    const size_t uOld = mvecPendingPcm.size();
    mvecPendingPcm.resize(uOld + size_t(aiInLen) / 2);
    memcpy(mvecPendingPcm.data() + uOld, apIn, size_t(aiInLen));

    const size_t uFrameSamples = size_t(mpEncoder->frame_size) * mwChannels;
    size_t uUsed = 0;
    int32_t iResult = 1;
    // With 1024 samples per frame in stereo, a frame is 2048 values. From empty, 5000 bytes are
    // 2500 values: one frame is encoded and 452 values wait for the next call.
    while (mvecPendingPcm.size() - uUsed >= uFrameSamples) {
        if (!EncodeOneFrame(mvecPendingPcm.data() + uUsed)) {
            iResult = 0;
            break;
        }
        uUsed += uFrameSamples;
        if (!DrainPackets(apOut, aiOutCapacity, aiOutLen)) iResult = 0;
    }
    // Consumed samples are removed once, after the loop, so the remainder moves only once. A frame
    // the encoder refused stays pending.
    mvecPendingPcm.erase(mvecPendingPcm.begin(), mvecPendingPcm.begin() + std::ptrdiff_t(uUsed));
    return iResult;
}

int32_t CAACCodec::DeCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity,
                           int32_t& aiOutLen, int32_t aiFlag)
{
    aiOutLen = 0;
    if (!mpDecoder) {
        EngineLog("CAACCodec::DeCodec y音频解码时 aacDecoder解码器没有创建！");
        return 0;
    }
    if (!apIn || aiInLen <= 0) return 0;
    uint16_t wMagic = 0;
    // Input shorter than two bytes leaves the magic at 0 and goes down the headerless path.
    if (aiInLen >= 2) memcpy(&wMagic, apIn, 2);
    if (wMagic == PRIVATE_MAGIC) {
        if (aiInLen <= PRIVATE_HEADER_LEN) return 0;
        // The header's own length bounds the frame when it is sound.
        uint16_t wLength = 0;
        memcpy(&wLength, apIn + 2, 2);
        int32_t iFrameLen = aiInLen - PRIVATE_HEADER_LEN;
        // Of 108 bytes, a stated length of 90 decodes 90 and drops the tail; a length of 0 or 500
        // is ignored and all 100 after the header are decoded.
        if (wLength > 0 && wLength < iFrameLen) iFrameLen = wLength;
        return mpDecoder->Decode(apIn + PRIVATE_HEADER_LEN, iFrameLen, aiFlag, apOut, aiOutCapacity, aiOutLen);
    }
    EngineLog(" CAACCodec::DeCodec not private header ");
    return mpDecoder->Decode(apIn, aiInLen, aiFlag, apOut, aiOutCapacity, aiOutLen);
}

} // namespace cohost
