/*
 * Turns interleaved 16-bit samples into raw AAC frames through an FFmpeg encoder context, and
 * builds the small headers that describe such frames. open() must succeed before encode(), which
 * gathers samples until a full frame is there, sends it, and lets drain() collect the packets that
 * are ready. Capture times travel beside the encoder in a queue, one pushed for each frame about
 * to be sent and one taken for each packet. The static header builders need no open encoder.
 */
#include "platform/media/AacEncoder.h"

#include "platform/media/EncoderObjects.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace platform {

namespace {
// The order matters: a rate's position is the index written into both headers.
constexpr int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
}

int AacEncoder::sampleRateIndex(int32_t sampleRate)
{
    for (int i = 0; i < 13; ++i)
        if (kRates[i] == sampleRate)
            return i;
    // A rate outside the table is announced as 44100, whose index is 4.
    return 4;
}

std::vector<uint8_t> AacEncoder::makeAudioSpecificConfig(int objectType, int32_t sampleRate, int32_t channels)
{
    const int index = sampleRateIndex(sampleRate);
    // Five bits of object type, four of rate index, four of channels, then three zero bits. Type 2
    // at 44100 with 2 channels gives 0x12 0x10.
    return {uint8_t((objectType << 3) | (index >> 1)), uint8_t(((index & 1) << 7) | ((channels & 0xF) << 3))};
}

std::vector<uint8_t> AacEncoder::adtsHeader(size_t payloadSize, int32_t sampleRate, int32_t channels)
{
    // The length counts the header too and is spread over three bytes as 2, 8 and 3 bits, so it
    // must stay below 8192. A payload of 200 gives 207: 0, 25 and 7.
    const size_t length = payloadSize + 7;
    const int index = sampleRateIndex(sampleRate);
    return {0xFF,
            0xF1,  // MPEG-4, layer 0, no CRC
            uint8_t((1 << 6) | (index << 2) | ((channels >> 2) & 1)),  // profile LC (1 = object type 2)
            uint8_t(((channels & 3) << 6) | ((length >> 11) & 3)),
            uint8_t((length >> 3) & 0xFF),
            uint8_t(((length & 7) << 5) | 0x1F),
            0xFC};
}

AacEncoder::AacEncoder() = default;

AacEncoder::~AacEncoder()
{
    close();
}

// Samples short of a full frame are dropped, not encoded. m_error stays, so open() can set its
// message and then close.
void AacEncoder::close()
{
    encoder_objects::release(m_ctx, m_frame, m_packet);
    m_pending.clear();
    m_frameTimes.clear();
    m_nextPts = 0;
}

bool AacEncoder::open(int32_t sampleRate, int32_t channels, int32_t bitRate)
{
    close();
    m_error.clear();
    m_rate = sampleRate;
    m_channels = channels;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) {
        m_error = "AAC encoder not available";
        return false;
    }
    if (!encoder_objects::allocate(codec, m_ctx, m_frame, m_packet, m_error)) {
        close();
        return false;
    }
    m_ctx->sample_rate = sampleRate;
    av_channel_layout_default(&m_ctx->ch_layout, channels);
    m_ctx->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_ctx->bit_rate = bitRate;
    m_ctx->profile = FF_PROFILE_AAC_LOW;
    m_ctx->time_base = AVRational{1, sampleRate};
    m_ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;  // extradata = AudioSpecificConfig
    const int rc = avcodec_open2(m_ctx, codec, nullptr);
    if (rc < 0) {
        m_error = "cannot open AAC encoder: " + encoder_objects::errorText(rc);
        close();
        return false;
    }
    m_frame->format = AV_SAMPLE_FMT_FLTP;
    // The encoder sets frame_size only once it is opened, so the frame's buffer is allocated after
    // that.
    m_frame->nb_samples = m_ctx->frame_size;
    av_channel_layout_copy(&m_frame->ch_layout, &m_ctx->ch_layout);
    m_frame->sample_rate = sampleRate;
    if (av_frame_get_buffer(m_frame, 0) < 0) {
        m_error = "out of memory";
        close();
        return false;
    }
    return true;
}

std::vector<uint8_t> AacEncoder::audioSpecificConfig() const
{
    if (m_ctx && m_ctx->extradata && m_ctx->extradata_size >= 2)
        return {m_ctx->extradata, m_ctx->extradata + m_ctx->extradata_size};
    return makeAudioSpecificConfig(2, m_rate, m_channels);
}

bool AacEncoder::drain(std::vector<Frame>& out)
{
    for (;;) {
        const int rc = avcodec_receive_packet(m_ctx, m_packet);
        // EAGAIN only means the encoder wants more input before its next packet.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            m_error = "AAC encode failed";
            return false;
        }
        Frame frame;
        frame.data.assign(m_packet->data, m_packet->data + m_packet->size);
        // A packet may come out some frames after its samples went in, so it takes the oldest time
        // waiting, not the latest.
        if (!m_frameTimes.empty()) {
            frame.timeMs = m_frameTimes.front();
            m_frameTimes.pop_front();
        }
        out.push_back(std::move(frame));
        av_packet_unref(m_packet);
    }
}

bool AacEncoder::encode(const int16_t* samples, size_t frames, uint64_t timeMs, std::vector<Frame>& out)
{
    if (!m_ctx) {
        m_error = "encoder not open";
        return false;
    }
    // With samples left over, timeMs is ignored: the new ones are taken to follow on directly.
    if (m_pending.empty())
        m_pendingTimeMs = timeMs;
    m_pending.insert(m_pending.end(), samples, samples + frames * size_t(m_channels));
    const size_t frameSize = size_t(m_ctx->frame_size);
    size_t offset = 0;
    // 1500 stereo frames make 3000 samples: with a frame size of 1024 one pass takes 2048, and 952
    // wait for the next call.
    while (m_pending.size() - offset >= frameSize * size_t(m_channels)) {
        // The encoder may still hold a reference to the last frame's buffer, which must not be
        // overwritten.
        if (av_frame_make_writable(m_frame) < 0)
            return false;
        for (int c = 0; c < m_channels; ++c) {
            auto* plane = reinterpret_cast<float*>(m_frame->data[c]);
            for (size_t i = 0; i < frameSize; ++i)
                plane[i] = float(m_pending[offset + i * size_t(m_channels) + size_t(c)]) / 32768.0f;
        }
        m_frame->pts = m_nextPts;
        m_nextPts += int64_t(frameSize);
        // The second 1024-sample frame of a call at 48000 is stamped 1024 * 1000 / 48000 = 21 ms
        // after the first.
        m_frameTimes.push_back(m_pendingTimeMs + uint64_t(offset / size_t(m_channels)) * 1000 / uint64_t(m_rate));
        if (avcodec_send_frame(m_ctx, m_frame) < 0) {
            m_error = "AAC encode failed";
            return false;
        }
        offset += frameSize * size_t(m_channels);
        if (!drain(out))
            return false;
    }
    if (offset > 0) {
        m_pendingTimeMs += uint64_t(offset / size_t(m_channels)) * 1000 / uint64_t(m_rate);
        m_pending.erase(m_pending.begin(), m_pending.begin() + long(offset));
    }
    return true;
}

} // namespace platform
