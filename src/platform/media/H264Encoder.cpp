/*
 * Wraps libx264 to turn packed I420 pictures into H.264 access units, and splits Annex B data into
 * its units. open() comes first; each encode() then sends one picture and appends whatever packets
 * are ready, and flush() fetches the rest at the end. The context, frame and packet exist together
 * between open() and close(), and a null context marks the encoder as closed. m_settings describes
 * the open encoder: encode() takes its plane sizes from it, and setBitRate() uses it to choose
 * between a change in place and a reopen.
 */
#include "platform/media/H264Encoder.h"

#include "platform/media/EncoderObjects.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace platform {

// The units exclude their start codes and point into data, so they are valid only as long as it
// is. For 00 00 00 01 67 42 00 00 01 68 the first code is 4 bytes at 0 and the next is 3 bytes at
// 6, which gives the units 67 42 and 68. Data without a start code gives none.
std::vector<std::pair<const uint8_t*, size_t>> splitAnnexB(const uint8_t* data, size_t size)
{
    std::vector<std::pair<const uint8_t*, size_t>> units;
    size_t i = 0;
    auto findStart = [&](size_t from, size_t& codeLen) -> size_t {
        // Written as k + 2 < size because size - 2 would wrap round for inputs shorter than two
        // bytes.
        for (size_t k = from; k + 2 < size; ++k) {
            if (data[k] == 0 && data[k + 1] == 0) {
                if (data[k + 2] == 1) {
                    codeLen = 3;
                    return k;
                }
                if (k + 3 < size && data[k + 2] == 0 && data[k + 3] == 1) {
                    codeLen = 4;
                    return k;
                }
            }
        }
        codeLen = 0;
        return size;
    };
    size_t codeLen = 0;
    size_t start = findStart(0, codeLen);
    while (start < size) {
        const size_t begin = start + codeLen;
        size_t nextLen = 0;
        size_t next = findStart(begin, nextLen);
        size_t end = next;
        // Only a unit with a start code after it is trimmed; the last one is kept to the end of
        // the data.
        while (end > begin && data[end - 1] == 0 && next < size)
            --end;  // trailing zero bytes belong to the next start code
        // Two start codes in a row enclose nothing and add no unit.
        if (end > begin)
            units.emplace_back(data + begin, end - begin);
        start = next;
        codeLen = nextLen;
        i = next;
    }
    (void)i;
    return units;
}

H264Encoder::H264Encoder() = default;

H264Encoder::~H264Encoder()
{
    close();
}

void H264Encoder::close()
{
    encoder_objects::release(m_ctx, m_frame, m_packet);
}

bool H264Encoder::open(const Settings& settings)
{
    close();
    m_settings = settings;
    m_error.clear();
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) {
        m_error = "libx264 encoder not available";
        return false;
    }
    if (!encoder_objects::allocate(codec, m_ctx, m_frame, m_packet, m_error)) {
        close();
        return false;
    }
    m_ctx->width = settings.width;
    m_ctx->height = settings.height;
    m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
    // Timestamps count pictures: at 30 frames per second a pts of 30 is one second.
    m_ctx->time_base = AVRational{1, settings.framesPerSecond};
    m_ctx->framerate = AVRational{settings.framesPerSecond, 1};
    m_ctx->gop_size = settings.keyFrameInterval;
    m_ctx->keyint_min = settings.keyFrameInterval;
    // Without B-frames packets come out in presentation order, so a pts is enough for each access
    // unit.
    m_ctx->max_b_frames = 0;
    m_ctx->thread_count = 1;
    // A limit without a bit rate is ignored, and libx264's own rate control applies.
    if (settings.bitRate > 0) {
        m_ctx->bit_rate = settings.bitRate;
        if (settings.maxBitRate > 0) {
            m_ctx->rc_max_rate = settings.maxBitRate;
            m_ctx->rc_buffer_size = settings.maxBitRate;
        }
    }
    const char* profile = "baseline";
    switch (settings.profile) {
    case Profile::ConstrainedBaseline:
    case Profile::Baseline:
        profile = "baseline";  // x264's baseline is constrained baseline
        break;
    case Profile::Main:
        profile = "main";
        break;
    case Profile::High:
        profile = "high";
        break;
    }
    // These are libx264's private options, which it reads on opening, so they must be set before
    // avcodec_open2.
    av_opt_set(m_ctx->priv_data, "profile", profile, 0);
    av_opt_set(m_ctx->priv_data, "preset", settings.preset.c_str(), 0);
    if (settings.zeroLatency)
        av_opt_set(m_ctx->priv_data, "tune", "zerolatency", 0);
    // Key frames exactly every keyFrameInterval pictures: no scene-cut keys.
    av_opt_set(m_ctx->priv_data, "x264-params", "scenecut=0", 0);
    const int rc = avcodec_open2(m_ctx, codec, nullptr);
    if (rc < 0) {
        m_error = "cannot open libx264: " + encoder_objects::errorText(rc);
        close();
        return false;
    }
    m_frame->format = AV_PIX_FMT_YUV420P;
    m_frame->width = settings.width;
    m_frame->height = settings.height;
    return true;
}

bool H264Encoder::receive(std::vector<AccessUnit>& out)
{
    for (;;) {
        const int rc = avcodec_receive_packet(m_ctx, m_packet);
        // EAGAIN means the encoder wants another picture, EOF that a flush has drained it. Both
        // are normal ends, so true may come with nothing added to out.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            m_error = "encode: " + encoder_objects::errorText(rc);
            return false;
        }
        AccessUnit unit;
        // Copied because the packet is unreferenced and reused for the next one.
        unit.data.assign(m_packet->data, m_packet->data + m_packet->size);
        unit.pts = m_packet->pts;
        unit.keyFrame = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
        out.push_back(std::move(unit));
        av_packet_unref(m_packet);
    }
}

bool H264Encoder::encode(const uint8_t* i420, int64_t pts, std::vector<AccessUnit>& out)
{
    if (!m_ctx) {
        m_error = "encoder not open";
        return false;
    }
    const int w = m_settings.width, h = m_settings.height;
    // The frame borrows the caller's planes; the encoder copies what it keeps.
    m_frame->data[0] = const_cast<uint8_t*>(i420);
    // The planes must follow each other without row padding. At 640x360, U starts at byte 230400
    // and V 57600 bytes later, at 288000.
    m_frame->data[1] = const_cast<uint8_t*>(i420) + size_t(w) * h;
    m_frame->data[2] = m_frame->data[1] + size_t(w / 2) * (h / 2);
    m_frame->linesize[0] = w;
    m_frame->linesize[1] = w / 2;
    m_frame->linesize[2] = w / 2;
    m_frame->pts = pts;
    const int rc = avcodec_send_frame(m_ctx, m_frame);
    // Cleared on success and failure alike, so the reused frame never keeps pointers into the
    // caller's buffer.
    m_frame->data[0] = m_frame->data[1] = m_frame->data[2] = nullptr;
    if (rc < 0) {
        m_error = "encode: " + encoder_objects::errorText(rc);
        return false;
    }
    return receive(out);
}

bool H264Encoder::flush(std::vector<AccessUnit>& out)
{
    if (!m_ctx)
        return false;
    // A null picture starts draining. The encoder takes no more pictures after it until it is
    // opened again.
    avcodec_send_frame(m_ctx, nullptr);
    return receive(out);
}

bool H264Encoder::setBitRate(int32_t bitRate)
{
    if (!m_ctx || bitRate <= 0)
        return false;
    // The new rate is also the data-rate limit: that many bits in any second.
    Settings settings = m_settings;
    settings.bitRate = bitRate;
    settings.maxBitRate = bitRate;
    // A reopen below stores the new limit too, so once it succeeds later calls take this branch
    // and change the rate without a restart.
    if (m_settings.maxBitRate > 0) {
        // Under a limit set at the start libx264 takes the new rate and limit
        // on the next frame.
        m_ctx->bit_rate = bitRate;
        m_ctx->rc_max_rate = bitRate;
        m_ctx->rc_buffer_size = bitRate;
        m_settings = settings;
        return true;
    }
    // Without one it cannot change its rate in place: the encoder starts
    // afresh at the new rate, its next picture a key frame.
    return open(settings);
}

} // namespace platform
