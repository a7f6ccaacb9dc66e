/*
 * Runs the AAC codec on generated tones, so no stored media is needed. A codec object gets its
 * format from SetFormatInfo, is then opened as encoder or decoder, and codes only after that;
 * Open, EnCodec and DeCodec answer 1 for success and 0 for refusal. EncodeTone drives an encoder
 * that is already open and gathers its frames, each with an eight-byte private header that the
 * decoding tests pass on, strip or damage. The fixture swaps the engine's log sink before and
 * after every test, so engine messages stay out of the test output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "MediaSamples.h"
#include "QXVideo/EngineLog.h"
#include "QXVideo/codec/CAACCodec.h"

using namespace cohost;

namespace {

class AacCodec : public ::testing::Test {
protected:
    void SetUp() override { cohost::SetEngineLogSink([](const std::string&) {}); }
    void TearDown() override { cohost::SetEngineLogSink({}); }

    // Encodes aiFrames encoder frames of a tone; answers each private-header frame.
    static std::vector<std::vector<uint8_t>> EncodeTone(CAACCodec& codec, int32_t aiChannels, int32_t aiFrames)
    {
        std::vector<std::vector<uint8_t>> frames;
        // Valid only once the encoder is open. Checks in this helper use EXPECT because ASSERT
        // can't return from a function that has a result.
        const int32_t n = codec.GetEncoderFrameSize();
        // An AAC frame holds at most 6144 bits, or 768 bytes, per channel, so stereo with the
        // header needs no more than 1544 bytes.
        std::vector<uint8_t> out(2048);
        for (int32_t f = 0; f < aiFrames; ++f) {
            // The start position f * n carries the tone on from frame to frame: with n = 1024,
            // frame 3 starts at sample 3072. EnCodec takes its input length in bytes, hence the
            // factor 2 for 16-bit samples.
            const auto pcm = enginetest::Tone(1000.0, 44100, aiChannels, n, 8000.0, int64_t(f) * n);
            int32_t len = 0, marker = 0;
            EXPECT_EQ(codec.EnCodec(reinterpret_cast<const uint8_t*>(pcm.data()), int32_t(pcm.size() * 2), out.data(),
                                    int32_t(out.size()), len, marker),
                      1);
            // A call may succeed without giving output, and such calls add no frame. Callers
            // therefore ask for a few more frames than they need, such as 8 to get at least 6.
            if (len > 0) frames.emplace_back(out.begin(), out.begin() + len);
        }
        return frames;
    }
};

TEST_F(AacCodec, BitRateBelowOneThousandIsKbits)
{
    // The two middle values of the rule's edge matter most: 999 is still scaled to 999000, while
    // 1000 is taken as bits per second and kept.
    const struct {
        uint32_t given;
        uint64_t stored;
    } cases[] = { { 64, 64000 }, { 64000, 64000 }, { 999, 999000 }, { 1000, 1000 } };
    for (const auto& c : cases) {
        CAACCodec codec;
        codec.SetFormatInfo(c.given, 44100, 2, 16);
        EXPECT_EQ(codec.GetBandWidth(), c.stored) << c.given;
    }
}

TEST_F(AacCodec, EncoderIsAacLcWithItsOwnConfigurationAndFrameSize)
{
    CAACCodec codec;
    codec.SetFormatInfo(64, 44100, 2, 16);
    ASSERT_EQ(codec.Open(CCodec::MODE_ENCODER), 1);
    EXPECT_EQ(codec.Open(CCodec::MODE_ENCODER), 0); // one encoder per codec
    EXPECT_EQ(codec.GetEncoderFrameSize(), 1024);
    // AudioSpecificConfig: object type 2 (LC), rate index 4 (44100), 2 channels.
    const std::vector<uint8_t> asc = codec.GetAudioSpecificConfig();
    ASSERT_GE(asc.size(), 2u);
    // The fields are packed from the top bit down: 00010 for the object type, 0100 for the rate
    // index, 0010 for the channels and three zero bits, which gives 0001 0010 0001 0000, or 12 10.
    EXPECT_EQ(asc[0], 0x12);
    EXPECT_EQ(asc[1], 0x10);
    EXPECT_EQ(MakeAacLcAudioSpecificConfig(44100, 2), std::vector<uint8_t>({ 0x12, 0x10 }));

    const auto frames = EncodeTone(codec, 2, 8);
    ASSERT_GE(frames.size(), 6u);
    for (const auto& f : frames) {
        ASSERT_GT(f.size(), 8u);
        EXPECT_EQ(f[0], 0x6C);
        EXPECT_EQ(f[1], 0x67);
        // The length field counts the AAC payload without the header and is read in the host's
        // byte order; a 200-byte frame must say 192.
        uint16_t length = 0;
        memcpy(&length, &f[2], 2);
        EXPECT_EQ(length, f.size() - 8);
        EXPECT_EQ(f[4] | f[5] | f[6] | f[7], 0);
    }
}

TEST_F(AacCodec, PrivateHeaderIsSkippedOnlyAfterItsMagic)
{
    CAACCodec encoder;
    encoder.SetFormatInfo(64, 44100, 2, 16);
    ASSERT_EQ(encoder.Open(CCodec::MODE_ENCODER), 1);
    const auto frames = EncodeTone(encoder, 2, 6);
    ASSERT_GE(frames.size(), 4u);
    const std::vector<uint8_t>& withHeader = frames[3];
    const std::vector<uint8_t> raw(withHeader.begin() + 8, withHeader.end());

    auto decode = [](const std::vector<uint8_t>& input, std::vector<uint8_t>& pcm) {
        // A new decoder for each input matters: AAC overlaps each frame with the one before, so a
        // reused decoder could give different PCM for the same bytes.
        CAACCodec decoder;
        decoder.SetFormatInfo(64, 44100, 2, 16);
        EXPECT_EQ(decoder.Open(CCodec::MODE_DECODER), 1);
        pcm.assign(1024 * 4, 0);
        int32_t len = 0;
        const int32_t r = decoder.DeCodec(input.data(), int32_t(input.size()), pcm.data(), int32_t(pcm.size()), len, 1);
        // A refused call that leaves len at 0 yields an empty vector, which also differs from good
        // PCM.
        pcm.resize(size_t(len));
        return r;
    };
    std::vector<uint8_t> fromHeader, fromRaw, fromWrongMagic;
    EXPECT_EQ(decode(withHeader, fromHeader), 1); // 6C 67: eight bytes skipped
    EXPECT_EQ(decode(raw, fromRaw), 1);           // no header: decoded whole
    EXPECT_EQ(fromHeader.size(), 1024u * 4);
    EXPECT_EQ(fromHeader, fromRaw);
    // 67 6C is not the magic: the eight bytes go to the decoder and spoil the frame.
    std::vector<uint8_t> wrongMagic = withHeader;
    std::swap(wrongMagic[0], wrongMagic[1]);
    const int32_t r = decode(wrongMagic, fromWrongMagic);
    // Either outcome is accepted, since damaged input may be rejected or may decode to other
    // samples.
    EXPECT_TRUE(r == 0 || fromWrongMagic != fromRaw);
}

TEST_F(AacCodec, InputsOf1024BytesOrMoreAreRefused)
{
    CAACCodec encoder;
    encoder.SetFormatInfo(64, 44100, 2, 16);
    ASSERT_EQ(encoder.Open(CCodec::MODE_ENCODER), 1);
    const auto frames = EncodeTone(encoder, 2, 4);
    ASSERT_FALSE(frames.empty());
    std::vector<uint8_t> raw(frames.back().begin() + 8, frames.back().end());

    CAACCodec decoder;
    decoder.SetFormatInfo(64, 44100, 2, 16);
    ASSERT_EQ(decoder.Open(CCodec::MODE_DECODER), 1);
    std::vector<uint8_t> pcm(1024 * 4);
    int32_t len = 0;
    std::vector<uint8_t> padded = raw;
    padded.resize(1023, 0); // a frame followed by fill: still taken
    // 1023 bytes is the largest input taken, so this call and the next one differ by a single byte
    // across the limit.
    EXPECT_EQ(decoder.DeCodec(padded.data(), 1023, pcm.data(), int32_t(pcm.size()), len, 1), 1);
    padded.resize(1024, 0);
    EXPECT_EQ(decoder.DeCodec(padded.data(), 1024, pcm.data(), int32_t(pcm.size()), len, 1), 0);
    // The successful call before left its own length in len, so 0 here shows that the refusal
    // resets it.
    EXPECT_EQ(len, 0);
    // The decoder is still sound after a refusal.
    EXPECT_EQ(decoder.DeCodec(raw.data(), int32_t(raw.size()), pcm.data(), int32_t(pcm.size()), len, 1), 1);
    // An output buffer too small for the PCM is refused, not overrun.
    std::vector<uint8_t> small(100);
    // The frame needs 1024 samples * 2 channels * 2 bytes = 4096 bytes, far more than the 100 on
    // offer.
    EXPECT_EQ(decoder.DeCodec(raw.data(), int32_t(raw.size()), small.data(), int32_t(small.size()), len, 1), 0);
}

TEST_F(AacCodec, MonoDecodesToEqualStereoChannels)
{
    CAACCodec encoder;
    encoder.SetFormatInfo(48, 44100, 1, 16);
    ASSERT_EQ(encoder.Open(CCodec::MODE_ENCODER), 1);
    const auto frames = EncodeTone(encoder, 1, 6);
    ASSERT_GE(frames.size(), 4u);

    CAACCodec decoder;
    decoder.SetFormatInfo(48, 44100, 1, 16);
    ASSERT_EQ(decoder.Open(CCodec::MODE_DECODER), 1);
    std::vector<uint8_t> pcm(1024 * 4);
    double energy = 0;
    for (const auto& f : frames) {
        int32_t len = 0;
        ASSERT_EQ(decoder.DeCodec(f.data(), int32_t(f.size()), pcm.data(), int32_t(pcm.size()), len, 1), 1);
        // The output is stereo even though the format says one channel: 1024 sample pairs of 4
        // bytes.
        ASSERT_EQ(len, 1024 * 4);
        for (int i = 0; i < 1024; ++i) {
            int16_t lr[2];
            memcpy(lr, &pcm[size_t(i) * 4], 4);
            ASSERT_EQ(lr[0], lr[1]) << "sample " << i;
            // Equal channels alone would also hold for silence, so the squares are summed to rule
            // that out.
            energy += double(lr[0]) * lr[0];
        }
    }
    EXPECT_GT(energy, 0.0); // the tone came through, not silence
}

TEST_F(AacCodec, WithoutOpeningNothingIsCoded)
{
    CAACCodec codec;
    std::vector<uint8_t> buf(4096);
    int32_t len = 0, marker = 0;
    // Sharing one buffer for input and output does no harm here, as the unopened codec refuses
    // before coding.
    EXPECT_EQ(codec.EnCodec(buf.data(), 4096, buf.data(), 2048, len, marker), 0);
    EXPECT_EQ(codec.DeCodec(buf.data(), 100, buf.data(), 4096, len, 1), 0);
    // A decoder, then a second Open(0), answers 0: one decoder per codec.
    codec.SetFormatInfo(64, 44100, 2, 16);
    EXPECT_EQ(codec.Open(CCodec::MODE_DECODER), 1);
    EXPECT_EQ(codec.Open(CCodec::MODE_DECODER), 0);
}

} // namespace
