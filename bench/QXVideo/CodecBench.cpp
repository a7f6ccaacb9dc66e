// The engine's H.264 encode and decode of 720 × 1280 pictures and its RGB ↔
// I420 conversions, each beside FFmpeg doing the same work on the same frames
// in the same run (libswscale for the conversions; libavcodec's libx264 and
// H.264 decoder with libswscale for the codecs). Prints each figure and the
// ratio engine / reference (below 1 means the engine is faster).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "QXVideo/EngineLog.h"
#include "QXVideo/codec/CColorTables.h"
#include "QXVideo/codec/CX264CodecNew.h"

using namespace cohost;

namespace {

// Times each step of the picture path through the engine and through FFmpeg, on eight generated
// pictures held in memory. The conversions go through MsPerCall, while each codec gets a single
// timed pass over the 60 frames, since its state carries over from frame to frame. The stages must
// run in this order: RGB → I420 fills the planes that I420 → RGB reads, and the engine's encoder
// makes the stream that both decoders consume. The two swscale contexts serve the codec stages
// too, so they live until the end of main.
constexpr int W = 720, H = 1280, FPS = 15, KBPS = 800, FRAMES = 60;

// Builds a repeatable test picture: red and green are ramps that move 4 pixels left and 2 rows up
// per frame, with noise on top, and blue is a fixed diagonal ramp. The same frame number gives the
// same bytes on every run.
std::vector<uint8_t> Picture(int frame)
{
    std::vector<uint8_t> rgb(size_t(W) * H * 3);
    uint32_t seed = 99u + uint32_t(frame) * 7919u;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // The generator relies on unsigned wrap-around at 2^32. The noise is taken from bits
            // 16 to 20 because the lowest bits of such a generator repeat after short periods.
            seed = seed * 1103515245u + 12345u;
            uint8_t* p = &rgb[(size_t(y) * W + size_t(x)) * 3];
            const uint8_t n = uint8_t((seed >> 16) & 0x1F);
            // n is 0 to 31, so the XOR disturbs just the low five bits of the ramp: x = 100 in
            // frame 3 gives 112, and n = 5 turns that into 117.
            p[0] = uint8_t(((x + frame * 4) & 0xFF) ^ n);
            p[1] = uint8_t(((y + frame * 2) & 0xFF) ^ n);
            p[2] = uint8_t(((x + y) / 3) & 0xFF);
        }
    return rgb;
}

// Milliseconds per call: the best of five runs of aiCalls calls.
double MsPerCall(int aiCalls, const std::function<void(int)>& afnCall)
{
    double best = 1e30;
    for (int run = 0; run < 5; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        // The index restarts at 0 in every run, so all five runs do the same work; 40 calls with i
        // % 8 use each picture five times.
        for (int i = 0; i < aiCalls; ++i) afnCall(i);
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count() / aiCalls);
    }
    return best;
}

void Print(const char* name, double engine, double reference, const char* refName)
{
    printf("%-22s engine %8.3f ms   %-28s %8.3f ms   ratio %.2f\n", name, engine, refName, reference, engine / reference);
}

} // namespace

int main()
{
    cohost::SetEngineLogSink([](const std::string&) {});
    av_log_set_level(AV_LOG_QUIET);
    std::vector<std::vector<uint8_t>> pictures;
    for (int f = 0; f < 8; ++f) pictures.push_back(Picture(f));
    // For 720 × 1280 the luma plane takes 921600 bytes and each chroma plane, halved both ways,
    // 230400. U therefore starts at offset 921600 and V at 1152000 in the one i420 buffer.
    const size_t ySize = size_t(W) * H, cSize = ySize / 4;
    std::vector<uint8_t> i420(ySize + 2 * cSize), rgbOut(ySize * 3);

    // RGB → I420.
    SwsContext* toYuv = sws_getContext(W, H, AV_PIX_FMT_RGB24, W, H, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
    uint8_t* dst[3] = { i420.data(), i420.data() + ySize, i420.data() + ySize + cSize };
    const int dstStride[3] = { W, W / 2, W / 2 };
    const double engineToYuv = MsPerCall(40, [&](int i) {
        CColorTables::RgbToI420(pictures[size_t(i % 8)].data(), W, H, dst[0], W, dst[1], W / 2, dst[2], W / 2);
    });
    const double swsToYuv = MsPerCall(40, [&](int i) {
        // Points at the last row, 1279 × 2160 bytes in; the negative stride then walks upwards, so
        // swscale reads the RGB picture bottom row first.
        const uint8_t* src[1] = { pictures[size_t(i % 8)].data() + (H - 1) * size_t(W) * 3 };
        const int srcStride[1] = { -W * 3 };
        sws_scale(toYuv, src, srcStride, 0, H, dst, dstStride);
    });

    // I420 → RGB.
    SwsContext* toRgb = sws_getContext(W, H, AV_PIX_FMT_YUV420P, W, H, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
    // The index is ignored: both directions of this comparison read the planes that the last RGB →
    // I420 call left in i420.
    const double engineToRgb = MsPerCall(40, [&](int) {
        CColorTables::Instance().I420ToRgb(dst[0], W, dst[1], W / 2, dst[2], W / 2, W, H, rgbOut.data());
    });
    const double swsToRgb = MsPerCall(40, [&](int) {
        uint8_t* out[1] = { rgbOut.data() + (H - 1) * size_t(W) * 3 };
        const int outStride[1] = { -W * 3 };
        const uint8_t* src[3] = { dst[0], dst[1], dst[2] };
        sws_scale(toRgb, src, dstStride, 0, H, out, outStride);
    });

    // Encoding: the engine's wrapper against libavcodec's libx264 fed through libswscale.
    std::vector<std::vector<uint8_t>> stream;
    CX264CodecNew encoder;
    encoder.SetEncoderParams(W, H, FPS, KBPS);
    encoder.Open(CCodec::MODE_ENCODER);
    std::vector<uint8_t> au(ySize * 3);
    const double engineEncode = [&] {
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < FRAMES; ++f) {
            int32_t len = 0, key = 0;
            encoder.EnCodec(pictures[size_t(f % 8)].data(), int32_t(ySize * 3), au.data(), int32_t(au.size()), len, key);
            // au is overwritten by the next frame, so the len bytes of this one are copied out
            // here. The copy falls inside the timed span.
            stream.emplace_back(au.begin(), au.begin() + len);
        }
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / FRAMES;
    }();

    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    double ffEncode = 0;
    // Without libx264 in this libavcodec, ffEncode stays 0 and the report at the end leaves out
    // the ratio instead of dividing by it.
    if (x264) {
        AVCodecContext* ctx = avcodec_alloc_context3(x264);
        ctx->width = W;
        ctx->height = H;
        ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        // Timestamps count in frames: one tick is 1/15 s, so pts can simply be f.
        ctx->time_base = { 1, FPS };
        ctx->bit_rate = KBPS * 1000;
        ctx->gop_size = FPS;
        ctx->max_b_frames = 0;
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        // With zerolatency and no B-frames the encoder does not hold frames back for lookahead or
        // reordering, so the loop collects the packets without a final flush.
        av_opt_set(ctx->priv_data, "tune", "zerolatency", 0);
        avcodec_open2(ctx, x264, nullptr);
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = W;
        frame->height = H;
        av_frame_get_buffer(frame, 0);
        AVPacket* pkt = av_packet_alloc();
        const auto t0 = std::chrono::steady_clock::now();
        for (int f = 0; f < FRAMES; ++f) {
            // The encoder may still hold a reference to the previous picture's buffer; this call
            // gives the frame a buffer of its own before the conversion overwrites it.
            av_frame_make_writable(frame);
            const uint8_t* src[1] = { pictures[size_t(f % 8)].data() + (H - 1) * size_t(W) * 3 };
            const int srcStride[1] = { -W * 3 };
            sws_scale(toYuv, src, srcStride, 0, H, frame->data, frame->linesize);
            frame->pts = f;
            avcodec_send_frame(ctx, frame);
            while (avcodec_receive_packet(ctx, pkt) == 0) av_packet_unref(pkt);
        }
        ffEncode = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / FRAMES;
        av_packet_free(&pkt);
        av_frame_free(&frame);
        avcodec_free_context(&ctx);
    }

    // Decoding the engine's own stream: the wrapper (to RGB) against libavcodec + libswscale.
    CX264CodecNew decoder;
    decoder.Open(CCodec::MODE_DECODER);
    decoder.SetFrameSize(W, H, 24);
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& unit : stream) {
        int32_t outLen = 0;
        decoder.DeCodec(unit.data(), int32_t(unit.size()), rgbOut.data(), int32_t(rgbOut.size()), outLen, 1);
    }
    // The encode loop added one unit per frame, so stream.size() equals FRAMES and this is the
    // time per unit.
    const double engineDecode = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / FRAMES;

    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* dctx = avcodec_alloc_context3(h264);
    // A single thread keeps FFmpeg from spreading the work over cores, and from the output delay
    // that frame threading adds.
    dctx->thread_count = 1;
    avcodec_open2(dctx, h264, nullptr);
    AVFrame* dframe = av_frame_alloc();
    AVPacket* dpkt = av_packet_alloc();
    const auto t1 = std::chrono::steady_clock::now();
    for (const auto& unit : stream) {
        // Allocates the unit plus the zeroed padding that libavcodec's bitstream readers need past
        // the end, which the vectors in stream do not provide. The allocation and copy count
        // towards FFmpeg's time.
        av_new_packet(dpkt, int(unit.size()));
        std::copy(unit.begin(), unit.end(), dpkt->data);
        avcodec_send_packet(dctx, dpkt);
        av_packet_unref(dpkt);
        while (avcodec_receive_frame(dctx, dframe) == 0) {
            uint8_t* out[1] = { rgbOut.data() + (H - 1) * size_t(W) * 3 };
            const int outStride[1] = { -W * 3 };
            sws_scale(toRgb, dframe->data, dframe->linesize, 0, H, out, outStride);
        }
    }
    const double ffDecode = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t1).count() / FRAMES;
    av_packet_free(&dpkt);
    av_frame_free(&dframe);
    avcodec_free_context(&dctx);
    sws_freeContext(toYuv);
    sws_freeContext(toRgb);

    printf("720 x 1280, %d kbit/s, %d frames\n", KBPS, FRAMES);
    Print("RGB -> I420", engineToYuv, swsToYuv, "libswscale");
    Print("I420 -> RGB", engineToRgb, swsToRgb, "libswscale");
    if (x264) Print("H.264 encode (RGB in)", engineEncode, ffEncode, "libavcodec libx264 + sws");
    else printf("H.264 encode (RGB in)  engine %8.3f ms   (libavcodec has no libx264 here)\n", engineEncode);
    Print("H.264 decode (RGB out)", engineDecode, ffDecode, "libavcodec h264 + sws");
    return 0;
}
