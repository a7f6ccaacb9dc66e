/*
 * Checks the x264 codec in two groups: the encoder settings derived from size and rate, and
 * streams encoded from generated pictures. The settings tests call the parameter functions
 * directly and open no encoder. The stream tests configure an encoder with SetEncoderParams before
 * Open, then feed its access units to ffprobe or to a second codec object opened as decoder. A
 * decoder is told its expected picture size after Open and keeps its state from call to call, so
 * the order of pictures matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "MediaSamples.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/codec/CX264CodecNew.h"

using namespace cohost;

namespace {

// Both suite names below are aliases of this one fixture, so their tests are reported apart but
// share the same log handling.
class QuietLog : public ::testing::Test {
protected:
    void SetUp() override { cohost::SetEngineLogSink([](const std::string&) {}); }
    void TearDown() override { cohost::SetEngineLogSink({}); }
};

using X264Options = QuietLog;
using X264Stream = QuietLog;

// One row of expectations for a picture width; the table holds the widths on either side of each
// class boundary.
struct PresetCase {
    int32_t width;
    const char* preset;
    float rateFactor;
    int weightedBipred; // what the preset leaves behind: ultrafast turns it off
};

TEST_F(X264Options, PresetAndRateFactorFollowTheWidth)
{
    const PresetCase cases[] = {
        { 330, "veryfast", 20.0f, 1 }, // last width of the small class
        { 331, "veryfast", 18.0f, 1 }, // first width of the middle class: finer rate factor
        { 400, "veryfast", 18.0f, 1 },
        { 401, "ultrafast", 20.0f, 0 }, // wide pictures trade quality for speed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        // The choice is checked twice, first on its own and then in the finished parameters, so a
        // later setting that overwrote the preset's values would show.
        const X264PresetChoice choice = ChooseX264Preset(c.width);
        EXPECT_STREQ(choice.pszPreset, c.preset);
        EXPECT_FLOAT_EQ(choice.fRateFactor, c.rateFactor);
        x264_param_t p;
        ASSERT_EQ(MakeX264Params(c.width, 240, 15, 300, p), 1);
        // The rate factor steers x264 only in constant-rate-factor mode. The parameters select
        // ABR, as the next test shows, so this proves just that the chosen value was carried over.
        EXPECT_FLOAT_EQ(p.rc.f_rf_constant, c.rateFactor);
        EXPECT_EQ(p.analyse.b_weighted_bipred, c.weightedBipred);
    }
}

TEST_F(X264Options, LiveSettingsOfTheEncoder)
{
    x264_param_t p;
    ASSERT_EQ(MakeX264Params(330, 240, 15, 300, p), 1);
    EXPECT_EQ(p.i_width, 330);
    EXPECT_EQ(p.i_height, 240);
    EXPECT_EQ(p.i_csp, X264_CSP_I420);
    EXPECT_EQ(p.i_frame_reference, 3);
    // At 15 frames per second, a key frame comes at least once a second, which bounds how long a
    // viewer who joins late waits for a picture.
    EXPECT_EQ(p.i_keyint_max, 15);
    EXPECT_EQ(p.i_scenecut_threshold, 20);
    EXPECT_EQ(p.i_bframe, 0);
    EXPECT_EQ(p.b_cabac, 1);
    EXPECT_EQ(p.b_deblocking_filter, 1);
    EXPECT_EQ(p.analyse.inter, 0x113u);
    EXPECT_EQ(p.analyse.intra, unsigned(X264_ANALYSE_I4x4 | X264_ANALYSE_I8x8));
    EXPECT_EQ(p.analyse.i_me_method, X264_ME_HEX);
    EXPECT_EQ(p.analyse.i_subpel_refine, 7);
    EXPECT_EQ(p.analyse.i_chroma_qp_offset, -2);
    EXPECT_EQ(p.rc.i_qp_max, 69);
    EXPECT_EQ(p.i_fps_num, 15u);
    // A live encoder: the asked-for rate under a VBV, no look-ahead, sliced threads.
    EXPECT_EQ(p.rc.i_rc_method, X264_RC_ABR);
    EXPECT_EQ(p.rc.i_bitrate, 300);
    // The peak equals the average of 300 kbit/s, so bursts can only draw on the VBV buffer, which
    // must not be zero for the limit to work.
    EXPECT_EQ(p.rc.i_vbv_max_bitrate, 300);
    EXPECT_GT(p.rc.i_vbv_buffer_size, 0);
    // With no look-ahead, no B-frames and slices rather than frames threaded, a picture's access
    // unit comes out of the same call that took the picture in. The tests that decode right after
    // each EnCodec rely on this.
    EXPECT_EQ(p.rc.i_lookahead, 0);
    EXPECT_EQ(p.i_sync_lookahead, 0);
    EXPECT_EQ(p.b_sliced_threads, 1);
    // Zero frames per second cannot be a stream.
    EXPECT_EQ(MakeX264Params(330, 240, 0, 300, p), 0);
}

// Encodes aiFrames pictures and answers the concatenated Annex-B stream.
std::vector<uint8_t> EncodeStream(CX264CodecNew& codec, int32_t w, int32_t h, int32_t aiFrames,
                                  std::vector<int32_t>* apKeyFlags = nullptr)
{
    std::vector<uint8_t> stream;
    // Room for one access unit is set to the size of the raw RGB picture, 230400 bytes for 320 ×
    // 240.
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
    for (int32_t f = 0; f < aiFrames; ++f) {
        const auto rgb = enginetest::MovingPicture(w, h, f);
        int32_t len = 0, key = 0;
        EXPECT_EQ(codec.EnCodec(rgb.data(), int32_t(rgb.size()), out.data(), int32_t(out.size()), len, key), 1);
        // Only the len bytes written by this call are kept; the rest of the buffer may hold an
        // earlier, longer access unit.
        stream.insert(stream.end(), out.begin(), out.begin() + len);
        if (apKeyFlags) apKeyFlags->push_back(key);
    }
    return stream;
}

TEST_F(X264Stream, FfprobeSeesHighProfileWithoutBFramesAtTheAskedRate)
{
    const int32_t w = 320, h = 240, fps = 15, kbps = 300;
    CX264CodecNew codec;
    ASSERT_EQ(codec.SetEncoderParams(w, h, fps, kbps), 1);
    ASSERT_EQ(codec.Open(CCodec::MODE_ENCODER), 1);
    EXPECT_EQ(codec.Open(CCodec::MODE_ENCODER), 0); // already open
    std::vector<int32_t> keys;
    // Ten seconds at 15 frames per second give 150 pictures, enough for the rate control to settle
    // near its target.
    const auto stream = EncodeStream(codec, w, h, fps * 10, &keys);
    EXPECT_EQ(keys[0], 1);
    EXPECT_EQ(keys[1], 0);

    const auto dir = std::filesystem::path(VELMORA_TEST_BINARY_DIR) / "x264-stream";
    std::filesystem::create_directories(dir);
    const auto file = dir / "ten-seconds.h264";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffprobe opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));

    // With -count_frames ffprobe decodes the stream, so the frame count below covers pictures that
    // really decode. The single quotes keep a path with spaces in one piece.
    const std::string probe = enginetest::RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,profile,has_b_frames,width,height,nb_read_frames -of default=nw=1 '" + file.string() + "'");
    EXPECT_EQ(enginetest::ProbeValue(probe, "codec_name"), "h264") << probe;
    EXPECT_EQ(enginetest::ProbeValue(probe, "profile"), "High");
    EXPECT_EQ(enginetest::ProbeValue(probe, "has_b_frames"), "0");
    EXPECT_EQ(enginetest::ProbeValue(probe, "width"), "320");
    EXPECT_EQ(enginetest::ProbeValue(probe, "height"), "240");
    EXPECT_EQ(enginetest::ProbeValue(probe, "nb_read_frames"), "150");
    const double seconds = 150.0 / fps;
    const double kbitPerSec = double(stream.size()) * 8.0 / seconds / 1000.0;
    // 300 kbit/s over ten seconds is 375000 bytes; the 20 percent margin accepts 240 to 360
    // kbit/s, or 300000 to 450000 bytes.
    EXPECT_NEAR(kbitPerSec, kbps, kbps * 0.2);
}

TEST_F(X264Stream, RoundTripKeepsThePictureTheRightWayUp)
{
    const int32_t w = 176, h = 144;
    CX264CodecNew encoder, decoder;
    ASSERT_EQ(encoder.SetEncoderParams(w, h, 15, 400), 1);
    ASSERT_EQ(encoder.Open(CCodec::MODE_ENCODER), 1);
    ASSERT_EQ(decoder.Open(CCodec::MODE_DECODER), 1);
    // The size matches the stream, so even the first picture comes out in full. With another size
    // it would be withheld, as the size change test shows.
    decoder.SetFrameSize(w, h, 24);
    // Bottom half red, top half blue (RGB rows run bottom up).
    std::vector<uint8_t> rgb(size_t(w * h * 3), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rgb[size_t(y * w + x) * 3 + (y < h / 2 ? 0 : 2)] = 220;
    std::vector<uint8_t> au(size_t(w * h * 3)), picture(size_t(w * h * 3));
    int32_t len = 0, key = 0, outLen = 0;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(encoder.EnCodec(rgb.data(), int32_t(rgb.size()), au.data(), int32_t(au.size()), len, key), 1);
        ASSERT_EQ(decoder.DeCodec(au.data(), len, picture.data(), int32_t(picture.size()), outLen, 1), 1);
        ASSERT_EQ(outLen, w * h * 3);
    }
    // Row 10, column 10, at byte 5310. Both samples lie well away from the colour edge at row 72,
    // where compression would blend the halves.
    const uint8_t* bottom = &picture[size_t((10 * w + 10) * 3)];
    const uint8_t* top = &picture[size_t(((h - 10) * w + 10) * 3)];
    // A picture turned upside down, or one with red and blue exchanged, would put the 220 in the
    // wrong byte here. The margin of 12 allows for the loss in colour conversion and compression.
    EXPECT_NEAR(bottom[0], 220, 12);
    EXPECT_LT(bottom[2], 30);
    EXPECT_NEAR(top[2], 220, 12);
    EXPECT_LT(top[0], 30);
}

// A mic whose stream grows from 176 × 144 to 720 × 1280: the first picture of
// the new size only resizes the codec; the next is delivered in full.
TEST_F(X264Stream, SizeChangeWithholdsOnePictureAndNeverOverflows)
{
    CX264CodecNew small, large, decoder;
    ASSERT_EQ(small.SetEncoderParams(176, 144, 15, 200), 1);
    ASSERT_EQ(small.Open(CCodec::MODE_ENCODER), 1);
    ASSERT_EQ(large.SetEncoderParams(720, 1280, 15, 800), 1);
    ASSERT_EQ(large.Open(CCodec::MODE_ENCODER), 1);
    ASSERT_EQ(decoder.Open(CCodec::MODE_DECODER), 1);
    decoder.SetFrameSize(176, 144, 24);

    std::vector<uint8_t> au(720 * 1280 * 3);
    std::vector<uint8_t> picture(720 * 1280 * 3 + 32);
    // Both encoders feed the same decoder, which therefore sees one stream that changes size.
    // Starting outLen at -1 tells a length of 0 that was really written from one never set.
    auto decodeNext = [&](CX264CodecNew& enc, int w, int h, int frame) {
        const auto rgb = enginetest::MovingPicture(w, h, frame);
        int32_t len = 0, key = 0, outLen = -1;
        EXPECT_EQ(enc.EnCodec(rgb.data(), int32_t(rgb.size()), au.data(), int32_t(au.size()), len, key), 1);
        // Exactly the access unit's bytes: the decoder must not read past them.
        std::vector<uint8_t> exact(au.begin(), au.begin() + len);
        EXPECT_EQ(decoder.DeCodec(exact.data(), len, picture.data(), int32_t(picture.size()), outLen, 1), 1);
        return outLen;
    };
    EXPECT_EQ(decodeNext(small, 176, 144, 0), 176 * 144 * 3);
    EXPECT_EQ(decodeNext(small, 176, 144, 1), 176 * 144 * 3);
    // DeCodec still answers 1 for the withheld picture, so a caller must look at the length too
    // before using the buffer. The switch can happen here because an encoder's first picture is a
    // key frame.
    EXPECT_EQ(decodeNext(large, 720, 1280, 0), 0); // withheld: the size changed
    int32_t w = 0, h = 0, bits = 0;
    decoder.GetFrameSize(w, h, bits);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 1280);
    EXPECT_EQ(bits, 24);
    EXPECT_EQ(decodeNext(large, 720, 1280, 1), 720 * 1280 * 3);
    // A picture that does not fit the caller's buffer is refused, not written.
    const auto rgb = enginetest::MovingPicture(720, 1280, 2);
    // This is the large stream's third picture, encoded in sequence because it may refer to the
    // earlier ones.
    int32_t len = 0, key = 0, outLen = 0;
    ASSERT_EQ(large.EnCodec(rgb.data(), int32_t(rgb.size()), au.data(), int32_t(au.size()), len, key), 1);
    std::vector<uint8_t> tooSmall(176 * 144 * 3);
    // The buffer holds 76032 bytes while the picture needs 2764800.
    EXPECT_EQ(decoder.DeCodec(au.data(), len, tooSmall.data(), int32_t(tooSmall.size()), outLen, 1), 0);
}

TEST_F(X264Stream, GarbageAndMissingInputAreAnswered)
{
    CX264CodecNew decoder;
    ASSERT_EQ(decoder.Open(CCodec::MODE_DECODER), 1);
    decoder.SetFrameSize(176, 144, 24);
    std::vector<uint8_t> picture(176 * 144 * 3);
    int32_t outLen = -1;
    // No input: the size of a picture, nothing written.
    EXPECT_EQ(decoder.DeCodec(nullptr, 0, picture.data(), int32_t(picture.size()), outLen, 1), 1);
    EXPECT_EQ(outLen, 176 * 144 * 3);
    const uint8_t garbage[] = { 0, 0, 0, 1, 0x65, 0xFF, 0x12, 0x34, 0x00, 0x00, 0x03 };
    EXPECT_EQ(decoder.DeCodec(garbage, int32_t(sizeof(garbage)), picture.data(), int32_t(picture.size()), outLen, 1), 0);
    // outLen still held 76032 from the call before, so 0 shows that a failed decode clears it.
    EXPECT_EQ(outLen, 0);
    // An encoder never configured answers 0 to Open and to EnCodec.
    CX264CodecNew encoder;
    // SetEncoderParams is what makes Open possible for an encoder; the decoder above opened
    // without it.
    EXPECT_EQ(encoder.Open(CCodec::MODE_ENCODER), 0);
    int32_t len = 0, key = 0;
    EXPECT_EQ(encoder.EnCodec(picture.data(), int32_t(picture.size()), picture.data(), int32_t(picture.size()), len, key), 0);
    EXPECT_EQ(encoder.EnCodec(nullptr, 0, picture.data(), int32_t(picture.size()), len, key), 0);
}

} // namespace
