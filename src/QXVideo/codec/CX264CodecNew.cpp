/*
 * Encodes bottom-up RGB pictures to H.264 with x264 and decodes H.264 back to RGB with FFmpeg.
 * Both directions pass through mpBuffer, one tightly packed I420 picture whose size must match
 * miWidth and miHeight. Encoding needs SetEncoderParams before Open, which creates the x264
 * encoder and sizes the buffer. Decoding needs only Open, and the buffer then follows the size of
 * the incoming pictures. Close discards the encoder settings along with both states, so encoding
 * again means setting them again.
 */
#include "QXVideo/codec/CX264CodecNew.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "QXVideo/EngineClock.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/codec/CColorTables.h"

namespace cohost {

namespace {

// Swallows FFmpeg's messages. The callback is process-wide, so once a decoder has been opened it
// also silences other users of libavutil's log.
void QuietLog(void*, int, const char*, va_list) {}

// I420 plane sizes of a picture; odd sizes round the chroma planes up.
struct PlaneLayout {
    // A 5 x 3 picture has 15 luma bytes and two chroma planes of 3 x 2 = 6 bytes, 27 in total.
    int32_t iYSize, iChromaStride, iChromaSize;
    PlaneLayout(int32_t w, int32_t h)
        : iYSize(w * h), iChromaStride((w + 1) / 2), iChromaSize(((w + 1) / 2) * ((h + 1) / 2))
    {
    }
    size_t Total() const { return size_t(iYSize) + 2 * size_t(iChromaSize); }
};

} // namespace

// _params is filled before the encoder exists, and a non-null _encoder is what marks the codec as
// open for encoding. Destroying the state closes the encoder.
struct CX264CodecNew::EncoderState {
    x264_param_t _params {};
    x264_t* _encoder = nullptr;
    x264_picture_t _picture {};
    int64_t _pts = 0;
    int32_t _fps = 0;
    bool _configured = false;
    ~EncoderState()
    {
        if (_encoder) x264_encoder_close(_encoder);
    }
};

// The free functions accept null pointers, so a half-built state can be dropped at any point of
// Initialize or Open.
struct CX264CodecNew::DecoderState {
    AVCodecContext* pContext = nullptr;
    AVFrame* pFrame = nullptr;
    AVPacket* pPacket = nullptr;
    ~DecoderState()
    {
        avcodec_free_context(&pContext);
        av_frame_free(&pFrame);
        av_packet_free(&pPacket);
    }
};

X264PresetChoice ChooseX264Preset(int32_t aiWidth)
{
    // Bounds are inclusive: width 320 gets veryfast with 20, 352 gets veryfast with 18, and 640
    // gets ultrafast, the cheaper preset per pixel.
    if (aiWidth <= 330) return { "veryfast", 20.0f };
    if (aiWidth <= 400) return { "veryfast", 18.0f };
    return { "ultrafast", 20.0f };
}

int32_t MakeX264Params(int32_t aiWidth, int32_t aiHeight, int32_t aiFps, int32_t aiBitRateKbps,
                       x264_param_t& p)
{
    if (aiWidth <= 0 || aiHeight <= 0 || aiFps <= 0 || aiBitRateKbps <= 0) return 0;
    const X264PresetChoice choice = ChooseX264Preset(aiWidth);
    // Has to come first, because it fills the whole structure with defaults; the assignments below
    // then override the preset where they differ.
    if (x264_param_default_preset(&p, choice.pszPreset, "zerolatency") < 0) return 0;
    // A live encoder: frames leave as they come, sliced threads, no look-ahead.
    p.i_threads = 6;
    p.b_sliced_threads = 1;
    p.i_sync_lookahead = 0;
    p.i_width = aiWidth;
    p.i_height = aiHeight;
    p.i_csp = X264_CSP_I420;
    p.i_frame_reference = 3;
    // Bounds the key frame distance to one second of frames: at 15 fps, no more than 15 frames
    // apart. A scene cut can bring one earlier.
    p.i_keyint_max = aiFps;
    p.i_keyint_min = aiFps;
    p.i_scenecut_threshold = 20;
    p.b_intra_refresh = 0;
    p.i_bframe = 0;
    p.b_deblocking_filter = 1;
    p.i_deblocking_filter_alphac0 = 0;
    p.i_deblocking_filter_beta = 0;
    p.b_cabac = 1;
    p.i_log_level = X264_LOG_NONE;
    p.analyse.intra = X264_ANALYSE_I4x4 | X264_ANALYSE_I8x8;
    p.analyse.inter = 0x113;
    p.analyse.b_transform_8x8 = 1;
    p.analyse.i_weighted_pred = X264_WEIGHTP_SMART;
    p.analyse.i_chroma_qp_offset = -2;
    p.analyse.i_me_method = X264_ME_HEX;
    p.analyse.i_me_range = 16;
    p.analyse.i_subpel_refine = 7;
    p.analyse.b_chroma_me = 1;
    p.analyse.b_mixed_references = 1;
    p.analyse.i_trellis = 1;
    p.analyse.b_fast_pskip = 1;
    p.analyse.b_dct_decimate = 1;
    p.analyse.f_psy_rd = 1.0f;
    p.analyse.f_psy_trellis = 0.0f;
    p.analyse.b_psy = 1;
    p.analyse.i_luma_deadzone[0] = 21;
    p.analyse.i_luma_deadzone[1] = 11;
    p.rc.i_qp_min = 0;
    p.rc.i_qp_max = 69;
    p.rc.i_qp_step = 4;
    // The asked-for bit rate, held by the VBV so a live link is not flooded.
    p.rc.i_rc_method = X264_RC_ABR;
    p.rc.f_rf_constant = choice.fRateFactor;
    p.rc.i_bitrate = aiBitRateKbps;
    p.rc.i_vbv_max_bitrate = aiBitRateKbps;
    // The buffer is in kbit, so a size equal to the rate holds one second of stream: 500 kbit at
    // 500 kbit/s.
    p.rc.i_vbv_buffer_size = aiBitRateKbps;
    p.rc.f_rate_tolerance = 0.1f;
    p.rc.f_ip_factor = 1.4f;
    p.rc.f_pb_factor = 1.1f;
    p.rc.i_aq_mode = X264_AQ_VARIANCE;
    p.rc.f_aq_strength = 0.8f;
    p.rc.b_mb_tree = 0; // needs the look-ahead a live encoder does not have
    p.rc.i_lookahead = 0;
    p.rc.f_qcompress = 0.6f;
    p.i_fps_num = uint32_t(aiFps);
    p.i_fps_den = 1;
    // Applied last, so that it can restrict the settings made above to what the High profile
    // allows.
    return x264_param_apply_profile(&p, "high") < 0 ? 0 : 1;
}

CX264CodecNew::CX264CodecNew() { mu64Kind |= KIND_X264_NEW; }

CX264CodecNew::~CX264CodecNew() { Close(); }

// Prepares the state of one mode without opening a codec. Repeated calls keep an existing state,
// which lets SetEncoderParams call it each time.
int32_t CX264CodecNew::Initialize(int32_t aiMode)
{
    // Builds the colour tables now, so that the first decoded picture does not wait for them.
    CColorTables::Instance();
    if (aiMode == MODE_ENCODER) {
        if (!enc_info) {
            enc_info = std::make_unique<EncoderState>();
            EngineLog("CX264CodecNew::Initialize 编码器初始化成功！");
        }
        return 1;
    }
    if (!mpDecoder) {
        auto pState = std::make_unique<DecoderState>();
        pState->pFrame = av_frame_alloc();
        pState->pPacket = av_packet_alloc();
        if (!pState->pFrame || !pState->pPacket) {
            EngineLog("CX264CodecNew::Initialize 解码器初始化失败！");
            return 0;
        }
        // Stored only when complete: wherever mpDecoder is set, its frame and packet exist, and
        // only the context may still be null.
        mpDecoder = std::move(pState);
    }
    return 1;
}

int32_t CX264CodecNew::SetEncoderParams(int32_t aiWidth, int32_t aiHeight, int32_t aiFps, int32_t aiBitRate)
{
    if (!Initialize(MODE_ENCODER)) return 0;
    if (!MakeX264Params(aiWidth, aiHeight, aiFps, aiBitRate, enc_info->_params)) return 0;
    enc_info->_fps = aiFps;
    enc_info->_configured = true;
    EngineLog("encoder para:width:%d,height:%d,fps:%d,bitrate:%d!\n", aiWidth, aiHeight, aiFps, aiBitRate);
    return 1;
}

void CX264CodecNew::SetFrameSize(int32_t aiWidth, int32_t aiHeight, int32_t aiBitCount)
{
    // An unchanged size keeps the buffer as it is. The emptiness test matters after Close, which
    // frees the buffer but leaves the size members standing.
    if (aiWidth == miWidth && aiHeight == miHeight && aiBitCount == miBitCount && !mpBuffer.empty()) return;
    if (aiWidth <= 0 || aiHeight <= 0) return;
    miWidth = aiWidth;
    miHeight = aiHeight;
    miBitCount = aiBitCount;
    mpBuffer.assign(PlaneLayout(aiWidth, aiHeight).Total(), 0);
    EngineLog("set encoder(decoder) buffer size:%d!\n", int(mpBuffer.size()));
}

int32_t CX264CodecNew::Open(int32_t aiMode)
{
    if (aiMode == MODE_ENCODER) {
        // Opening twice is refused. To reopen, call Close and then SetEncoderParams again, since
        // Close drops the stored settings.
        if (!enc_info || !enc_info->_configured || enc_info->_encoder) return 0;
        x264_param_t& p = enc_info->_params;
        EngineLog("OpenAVSX264EnCodec enc_info->_params=%d start\n", 1);
        EngineLog("OpenAVSX264EnCodec width=%d,height=%d, start\n", p.i_width, p.i_height);
        enc_info->_encoder = x264_encoder_open(&p);
        EngineLog("OpenAVSX264EnCodec enc_info->_params=%d\n", enc_info->_encoder ? 1 : 0);
        if (!enc_info->_encoder) return 0;
        // x264 may adjust what it was given, so the settings in force are read back for
        // GetEncoderParams.
        x264_encoder_parameters(enc_info->_encoder, &p);
        EngineLog("OpenAVSX264EnCodec enc_info->_params=%d end\n", 1);
        enc_info->_pts = 0;
        // EnCodec writes its planes into mpBuffer without checking the size, so the buffer must
        // fit the encoder's picture from here on.
        SetFrameSize(p.i_width, p.i_height, 24);
        return 1;
    }
    // A decoder opens from a fresh state each time, so no reference pictures survive from an
    // earlier stream. Any encoder held by this object is closed too.
    mpDecoder.reset();
    enc_info.reset();
    if (!Initialize(MODE_DECODER)) return 0;
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(QuietLog);
    const AVCodec* pCodec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!pCodec) return 0;
    mpDecoder->pContext = avcodec_alloc_context3(pCodec);
    // Leaves a state without a context, which DecodeH264 tests for.
    if (!mpDecoder->pContext) return 0;
    // Each access unit's picture at once: no frame threads, no reordering wait.
    mpDecoder->pContext->thread_count = 1;
    mpDecoder->pContext->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(mpDecoder->pContext, pCodec, nullptr) < 0) {
        mpDecoder.reset();
        return 0;
    }
    return 1;
}

int32_t CX264CodecNew::Close()
{
    mpDecoder.reset();
    enc_info.reset();
    mpBuffer.clear();
    mpBuffer.shrink_to_fit();
    return 1;
}

const x264_param_t* CX264CodecNew::GetEncoderParams() const
{
    return enc_info && enc_info->_encoder ? &enc_info->_params : nullptr;
}

int32_t CX264CodecNew::GetFrameSize(int32_t& aiWidth, int32_t& aiHeight, int32_t& aiBitCount)
{
    aiWidth = miWidth;
    aiHeight = miHeight;
    aiBitCount = miBitCount;
    return 1;
}

int32_t CX264CodecNew::EnCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity,
                               int32_t& aiOutLen, int32_t& arKeyFlag)
{
    aiOutLen = 0;
    arKeyFlag = 0;
    if (!apIn) {
        EngineLog("编码失败 pBuffSource 为空");
        return 0;
    }
    if (!enc_info || !enc_info->_encoder) {
        EngineLog("EnCodecAVSX264EnCodec x264_encoder_encode失败 enc_info->_encoder为空");
        return 0;
    }
    // Rows are packed at three bytes a pixel, so 320 x 240 needs at least 230400 bytes. The
    // product is taken in 64 bits to keep large sizes from overflowing.
    if (int64_t(aiInLen) < int64_t(miWidth) * miHeight * 3 || !apOut) return 0;
    const PlaneLayout layout(miWidth, miHeight);
    uint8_t* pY = mpBuffer.data();
    uint8_t* pU = pY + layout.iYSize;
    uint8_t* pV = pU + layout.iChromaSize;
    CColorTables::RgbToI420(apIn, miWidth, miHeight, pY, miWidth, pU, layout.iChromaStride, pV, layout.iChromaStride);
    const uint32_t uNow = uint32_t(EngineClock::NowMs());
    EngineLog("a new frame if encoded,time is :%ud!\n", uNow);
    EngineLog("a new frame if encoded,time is :%ud!\n", uNow);

    x264_picture_t& pic = enc_info->_picture;
    // Only sets defaults and allocates nothing. The planes assigned below are borrowed from
    // mpBuffer, so the picture must not be passed to x264_picture_clean.
    x264_picture_init(&pic);
    pic.img.i_csp = X264_CSP_I420;
    pic.img.i_plane = 3;
    pic.img.plane[0] = pY;
    pic.img.plane[1] = pU;
    pic.img.plane[2] = pV;
    pic.img.i_stride[0] = miWidth;
    pic.img.i_stride[1] = layout.iChromaStride;
    pic.img.i_stride[2] = layout.iChromaStride;
    pic.i_pts = enc_info->_pts;
    // Timestamps rise by a fixed step, 6000 at 15 fps, regardless of when the picture arrives. The
    // step is taken before encoding, so a failed picture leaves a gap and not a repeated
    // timestamp.
    enc_info->_pts += 90000 / enc_info->_fps;

    x264_nal_t* pNals = nullptr;
    int iNals = 0;
    x264_picture_t picOut;
    if (x264_encoder_encode(enc_info->_encoder, &pNals, &iNals, &pic, &picOut) < 0) {
        EngineLog("EnCodecAVSX264EnCodec x264_encoder_encode失败");
        return 0;
    }
    // The sum is checked before anything is copied: a buffer that is too small receives nothing,
    // with aiOutLen still 0, instead of a truncated access unit.
    int64_t iTotal = 0;
    for (int i = 0; i < iNals; ++i) iTotal += pNals[i].i_payload;
    if (iTotal > aiOutCapacity) return 0; // never past the caller's buffer
    for (int i = 0; i < iNals; ++i) {
        // x264 owns the payloads and reuses their memory on the next encode call, so they are
        // copied out now.
        memcpy(apOut + aiOutLen, pNals[i].p_payload, size_t(pNals[i].i_payload));
        aiOutLen += pNals[i].i_payload;
    }
    // With no NAL units there is no output picture to describe, so the count is tested before
    // picOut is read.
    arKeyFlag = iNals > 0 && picOut.b_keyframe ? 1 : 0;
    return 1;
}

// Feeds one unit and fetches at most one picture. On success the picture stays in pFrame, where
// DeCodec and CopyPlanes read it before the next call replaces it.
int32_t CX264CodecNew::DecodeH264(const uint8_t* apIn, int32_t aiInLen)
{
    if (!mpDecoder || !mpDecoder->pContext) {
        EngineLog("DecodeH264 avcodec_decode_video2 解码失败 ");
        return 0;
    }
    AVPacket* pPacket = mpDecoder->pPacket;
    // A copy with FFmpeg's own padding: the caller's buffer is never read past its end.
    if (av_new_packet(pPacket, aiInLen) < 0) return 0;
    memcpy(pPacket->data, apIn, size_t(aiInLen));
    const int iSent = avcodec_send_packet(mpDecoder->pContext, pPacket);
    av_packet_unref(pPacket);
    if (iSent < 0) return 0;
    av_frame_unref(mpDecoder->pFrame);
    // A unit that yields no picture, such as one holding only parameter sets, ends here as a
    // failure too.
    if (avcodec_receive_frame(mpDecoder->pContext, mpDecoder->pFrame) < 0) {
        EngineLog("DecodeH264 avcodec_decode_video2 解码失败 got_picture为空");
        return 0;
    }
    const int iFormat = mpDecoder->pFrame->format;
    // Both formats are planar 8-bit 4:2:0, the layout CopyPlanes assumes.
    if (iFormat != AV_PIX_FMT_YUV420P && iFormat != AV_PIX_FMT_YUVJ420P) return 0;
    return 1;
}

// Packs the decoded planes into mpBuffer without FFmpeg's row padding. With a width of 330 and a
// linesize of 384, each luma row copies 330 bytes and the source moves on by 384. The frame must
// already have the size miWidth x miHeight, which DeCodec checks first.
void CX264CodecNew::CopyPlanes()
{
    const AVFrame* pFrame = mpDecoder->pFrame;
    const PlaneLayout layout(miWidth, miHeight);
    const int32_t iStrides[3] = { miWidth, layout.iChromaStride, layout.iChromaStride };
    const int32_t iRows[3] = { miHeight, (miHeight + 1) / 2, (miHeight + 1) / 2 };
    uint8_t* pDst = mpBuffer.data();
    for (int plane = 0; plane < 3; ++plane) {
        const uint8_t* pSrc = pFrame->data[plane];
        // Without padding the whole plane is one contiguous block and a single copy does.
        if (pFrame->linesize[plane] == iStrides[plane]) {
            memcpy(pDst, pSrc, size_t(iStrides[plane]) * size_t(iRows[plane]));
        } else {
            for (int32_t r = 0; r < iRows[plane]; ++r)
                memcpy(pDst + size_t(r) * size_t(iStrides[plane]), pSrc + size_t(r) * size_t(pFrame->linesize[plane]),
                       size_t(iStrides[plane]));
        }
        pDst += size_t(iStrides[plane]) * size_t(iRows[plane]);
    }
}

int32_t CX264CodecNew::DeCodec(const uint8_t* apIn, int32_t aiInLen, uint8_t* apOut, int32_t aiOutCapacity,
                               int32_t& aiOutLen, int32_t aiFlag)
{
    aiOutLen = 0;
    if (!apIn || aiInLen <= 0) {
        // Asked with nothing: the picture size in bytes.
        aiOutLen = miWidth * miHeight * 3;
        return 1;
    }
    if (mpBuffer.empty()) EngineLog("CX264CodecNew::DeCodec mpBuffer 没有申请空间");
    EngineLog("CX264CodecNew::DeCodec height:%d,width:%d\n", miHeight, miWidth);
    if (!DecodeH264(apIn, aiInLen)) return 0;
    const int32_t iWidth = mpDecoder->pFrame->width;
    const int32_t iHeight = mpDecoder->pFrame->height;
    EngineLog("CX264CodecNew::DeCodec2 height:%d,width:%d\n", iHeight, iWidth);
    // The picture that reveals a new size is used up: the answer is 1 with aiOutLen 0, and
    // GetFrameSize then reports the new size. This also happens to the first picture after Open if
    // no matching size was set.
    if (iWidth != miWidth || iHeight != miHeight || mpBuffer.empty()) {
        // The caller sizes its buffers from this picture; the next one is delivered.
        SetFrameSize(iWidth, iHeight, 24);
        return 1;
    }
    const int64_t iPictureBytes = int64_t(miWidth) * miHeight * 3;
    // Checked after decoding, so the decoder has still taken in this unit and later pictures can
    // refer to it.
    if (!apOut || iPictureBytes > aiOutCapacity) return 0;
    CopyPlanes();
    const PlaneLayout layout(miWidth, miHeight);
    const uint8_t* pY = mpBuffer.data();
    const uint8_t* pU = pY + layout.iYSize;
    const uint8_t* pV = pU + layout.iChromaSize;
    // I420ToRgb writes the rows bottom first, the same order EnCodec expects as input.
    CColorTables::Instance().I420ToRgb(pY, miWidth, pU, layout.iChromaStride, pV, layout.iChromaStride, miWidth,
                                       miHeight, apOut);
    aiOutLen = int32_t(iPictureBytes);
    return 1;
}

} // namespace cohost
