// The offline render: what it reads equals ffmpeg's own decode of the file
// (byte for byte for PCM, within one step for MP3 and AAC), converted to the
// mixer's format; the read limits, the end, and the conversion table.
#include "AudioFiles.h"

#include "karaoke/player/AccompanimentRender.h"
#include "karaoke/player/ConvertPcm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Everything the render gives in pieces of `piece` bytes until it answers -1.
std::vector<int16_t> readAll(AccompanimentRender& render, int32_t piece)
{
    std::vector<int16_t> out;
    std::vector<int16_t> buffer(size_t(piece) / 2);
    for (int i = 0; i < 100000; ++i) {
        const int32_t n = render.Read(reinterpret_cast<uint8_t*>(buffer.data()), piece);
        if (n < 0)
            break;
        EXPECT_EQ(n, piece);
        out.insert(out.end(), buffer.begin(), buffer.end());
    }
    return out;
}

TEST(RenderBuffers, OneSecondRuleRoundsToMultiplesOf4096)
{
    struct Row {
        uint32_t framesPerPacket;
        double rate;
        uint32_t maxPacket;
        uint32_t bytes;
        uint32_t packets;
        const char* why;
    };
    const Row rows[] = {
        {1, 44100, 4, 131072, 32768, "176400 bytes capped at 131072"},
        {1, 44100, 2, 86016, 43008, "88200 rounded down to 21 x 4096"},
        {1, 48000, 2, 94208, 47104, "96000 rounded down"},
        {1, 8000, 2, 16384, 8192, "16000 raised to the floor"},
        {0, 44100, 418, 131072, 313, "variable packets"},
        {0, 44100, 140000, 139264, 0, "a huge packet, rounded down below itself"},
    };
    for (const Row& row : rows) {
        platform::AudioStreamFormat f;
        f.sampleRate = row.rate;
        f.framesPerPacket = row.framesPerPacket;
        f.bytesPerPacket = row.framesPerPacket ? row.maxPacket : 0;
        uint32_t bytes = 0, packets = 0;
        AccompanimentRender::CalculateBytesForTime(f, row.maxPacket, 1.0, &bytes, &packets);
        EXPECT_EQ(bytes, row.bytes) << row.why;
        EXPECT_EQ(bytes % 4096, 0u) << row.why;
        EXPECT_EQ(packets, row.packets) << row.why;
    }
}

TEST(Render, StereoWavIsFfmpegsDecodeByteForByte)
{
    const std::string path = audio_files::stereoWav();
    const auto reference = audio_files::ffmpegDecode(path);
    AccompanimentRender render;
    render.Open(path, 44100, 2);
    ASSERT_TRUE(render.isOpen());
    EXPECT_EQ(render.renderFormat(), platform::AudioStreamFormat::pcm16(44100, 2));
    EXPECT_EQ(render.captureBufferSize(), 65536u);
    const auto got = readAll(render, 4096);
    ASSERT_LE(got.size(), reference.size());
    // All of it but a last piece shorter than the reads.
    EXPECT_GE(got.size() * 2 + 4096, reference.size() * 2);
    EXPECT_EQ(0, std::memcmp(got.data(), reference.data(), got.size() * 2));
}

TEST(Render, CompressedFilesWithinOneStepOfFfmpeg)
{
    for (const std::string& path : {audio_files::stereoMp3(), audio_files::stereoM4a()}) {
        ASSERT_FALSE(path.empty());
        const auto reference = audio_files::ffmpegDecode(path);
        AccompanimentRender render;
        render.Open(path, 44100, 2);
        const auto got = readAll(render, 4096);
        ASSERT_LE(got.size(), reference.size()) << path;
        EXPECT_GE(got.size() * 2 + 4096, reference.size() * 2) << path << ": the file fits one input buffer";
        size_t worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max<size_t>(worst, size_t(std::abs(int(got[i]) - int(reference[i]))));
        EXPECT_LE(worst, 1u) << path;
    }
}

TEST(Render, MonoOutputIsTheLeftSamples)
{
    const std::string path = audio_files::stereoWav();
    const auto reference = audio_files::ffmpegDecode(path);
    AccompanimentRender render;
    render.Open(path, 44100, 1);
    const auto got = readAll(render, 2048);
    ASSERT_GT(got.size(), 44100u);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], reference[2 * i]) << i;
}

TEST(Render, ReadLimitsAndTheEnd)
{
    AccompanimentRender render;
    render.Open(audio_files::shortWav(), 44100, 2);
    std::vector<uint8_t> out(60000, 0xAB);
    EXPECT_EQ(render.Read(out.data(), 51201), -1);
    EXPECT_EQ(out[0], 0xAB) << "a refused read leaves the buffer alone";
    EXPECT_EQ(render.Read(out.data(), 51200), 51200);
    EXPECT_EQ(render.Read(out.data(), 51200), 51200);
    int answered = 0;
    while (render.Read(out.data(), 4096) == 4096 && answered < 1000)
        ++answered;
    ASSERT_LT(answered, 1000);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(render.Read(out.data(), 4096), -1) << "after the end";
}

TEST(Render, UnopenedOrClosedReadsNothing)
{
    AccompanimentRender render;
    uint8_t out[16];
    EXPECT_EQ(render.Read(out, 16), -1);
    render.Open("/nonexistent/song.mp3", 44100, 2);
    EXPECT_EQ(render.Read(out, 16), -1);
    render.Open(audio_files::shortWav(), 44100, 2);
    EXPECT_EQ(render.Read(out, 16), 16);
    render.Close();
    EXPECT_EQ(render.Read(out, 16), -1);
}

TEST(ConvertPcm, RatesAndChannels)
{
    const std::vector<int16_t> mono = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const std::vector<int16_t> stereo = {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6};
    struct Row {
        int32_t inRate, inChannels;
        const std::vector<int16_t>* in;
        int32_t outRate, outChannels;
        std::vector<int16_t> expected;
        const char* why;
    };
    const Row rows[] = {
        {44100, 2, &stereo, 44100, 2, stereo, "same format: a copy"},
        {44100, 2, &stereo, 44100, 1, {1, 2, 3, 4, 5, 6}, "stereo to mono: the left samples"},
        {44100, 1, &mono, 44100, 2, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12},
         "mono to stereo: each sample twice"},
        // 24 bytes x 44100 / 48000 = 22 bytes, 11 samples; the source of i is i / 0.91875.
        {48000, 1, &mono, 44100, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "48 kHz to 44.1 kHz: nearest earlier"},
        // 6 frames: 22 bytes rounded down to 5 frames.
        {48000, 2, &stereo, 44100, 2, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5}, "48 kHz stereo to 44.1 kHz"},
        {48000, 2, &stereo, 44100, 1, {1, 2, 3, 4, 5}, "48 kHz stereo to 44.1 kHz mono"},
        {48000, 1, &mono, 44100, 2, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11},
         "48 kHz mono to 44.1 kHz stereo"},
        {44100, 1, &mono, 88200, 1, {1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12},
         "up-sampling repeats"},
    };
    for (const Row& row : rows) {
        std::vector<int16_t> out(64, 0x7777);
        const int32_t n = ConvertPcm(row.inRate, row.inChannels, row.in->data(), int32_t(row.in->size() * 2),
                                     row.outRate, row.outChannels, out.data(), int32_t(out.size() * 2));
        ASSERT_EQ(n, int32_t(row.expected.size() * 2)) << row.why;
        EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + n / 2), row.expected) << row.why;
    }
    int16_t out[8];
    EXPECT_EQ(ConvertPcm(44100, 2, stereo.data(), 24, 44100, 2, out, 16), -1) << "over the capacity";
    EXPECT_EQ(ConvertPcm(44100, 6, stereo.data(), 24, 44100, 2, out, 16), -1) << "six channels";
    EXPECT_EQ(ConvertPcm(44100, 2, stereo.data(), 24, 44100, 3, out, 16), -1) << "three channels out";
}

} // namespace
