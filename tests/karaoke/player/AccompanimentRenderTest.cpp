// The offline render: what it reads equals ffmpeg's own decode of the file
// (byte for byte for PCM, within one step for MP3 and AAC), converted to the
// mixer's format; the read limits, the end, and the conversion table.
#include "AudioFiles.h"

#include "karaoke/player/AccompanimentRender.h"
#include "karaoke/player/ConvertPcm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

// Everything the render gives in pieces of `piece` bytes until it answers -1.
std::vector<int16_t> readAll(AccompanimentRender& render, int32_t piece)
{
    std::vector<int16_t> out;
    // piece must be even: an odd one would leave this buffer a byte shorter than what Read() is
    // asked to fill.
    std::vector<int16_t> buffer(size_t(piece) / 2);
    // The bound lets a render that does not end fail the callers' size checks instead of hanging
    // the test.
    for (int i = 0; i < 100000; ++i) {
        const int32_t n = render.Read(reinterpret_cast<uint8_t*>(buffer.data()), piece);
        if (n < 0)
            break;
        // A read is served whole or answered with -1, so a remainder shorter than piece is not
        // returned. That is why the callers accept up to one piece missing at the end.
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
    // One second of data is held between 16384 and 131072 bytes, then cut to a multiple of 4096.
    // The packet count is bytes / maxPacket rounded down: 131072 / 418 = 313. A packet of 140000
    // bytes lifts the upper limit, but the cut gives 34 x 4096 = 139264, less than one packet,
    // hence 0.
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
        // Packets of variable size are described by 0 frames and 0 bytes per packet, which leaves
        // maxPacket as the size to work with.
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
    // An ASSERT because memcmp() below reads as many reference bytes as were rendered and would
    // run past a shorter reference. Sizes count 16-bit samples, so times 2 gives bytes.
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
        // Two decoders may round a sample differently, so the largest difference is kept instead
        // of asking for equal bytes.
        size_t worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max<size_t>(worst, size_t(std::abs(int(got[i]) - int(reference[i]))));
        EXPECT_LE(worst, 1u) << path;
    }
}

// A 5.1 accompaniment reaches the stereo mixer as ffmpeg -ac 2 mixes it
// down, every channel but the LFE heard; a sound in only one channel too.
TEST(Render, SurroundIsMixedDownAsFfmpegMixesIt)
{
    struct Row {
        const char* name;
        const char* channels;  // aevalsrc expressions, FL|FR|FC|LFE|BL|BR
        const char* why;
    };
    // In the first row the six channels have different frequencies, so a swapped or missing one
    // shows up as a difference. In the second, a mix made from FL and FR alone would be silent.
    const Row rows[] = {
        {"surround.wav", "0.2*sin(2*PI*220*t)|0.2*sin(2*PI*330*t)|0.3*sin(2*PI*440*t)|0.5*sin(2*PI*55*t)|"
                         "0.2*sin(2*PI*550*t)|0.2*sin(2*PI*660*t)",
         "a tone in every channel"},
        {"centre.wav", "0|0|0.8*sin(2*PI*440*t)|0|0|0", "the voice's centre channel alone"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const std::string path =
            audio_files::make(row.name, std::string("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"aevalsrc=") +
                                            row.channels + ":s=44100:c=5.1:d=2\" -c:a pcm_s16le OUT");
        ASSERT_FALSE(path.empty());
        // ffmpeg does the down-mix here, so the reference has two channels although the file has
        // six.
        const auto reference = audio_files::ffmpegDecode(path, "", "-ac 2");
        // 2 s of 44100 stereo frames, 176400 samples: the file has its full length and the
        // reference really is stereo.
        ASSERT_EQ(reference.size(), 2u * 2 * 44100);
        AccompanimentRender render;
        render.Open(path, 44100, 2);
        ASSERT_TRUE(render.isOpen());
        const auto got = readAll(render, 4096);
        EXPECT_GE(got.size() * 2 + 4096, reference.size() * 2) << "all of it";
        ASSERT_LE(got.size(), reference.size());
        int worst = 0;
        // Two silent outputs would agree perfectly, so the peak is tracked too and must pass 3000
        // out of 32767.
        int loudest = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            worst = std::max(worst, std::abs(int(got[i]) - int(reference[i])));
            loudest = std::max(loudest, std::abs(int(got[i])));
        }
        EXPECT_LE(worst, 1);
        EXPECT_GT(loudest, 3000) << "sound, not silence";
    }
}

TEST(Render, MonoOutputIsTheLeftSamples)
{
    const std::string path = audio_files::stereoWav();
    const auto reference = audio_files::ffmpegDecode(path);
    AccompanimentRender render;
    render.Open(path, 44100, 1);
    const auto got = readAll(render, 2048);
    // More than one second of mono samples, so that the loop below cannot pass by comparing
    // nothing.
    ASSERT_GT(got.size(), 44100u);
    // The reference is interleaved with the left sample first, so output sample i, which is frame
    // i, is found at 2 x i.
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], reference[2 * i]) << i;
}

TEST(Render, ReadLimitsAndTheEnd)
{
    AccompanimentRender render;
    render.Open(audio_files::shortWav(), 44100, 2);
    std::vector<uint8_t> out(60000, 0xAB);
    // 51200 bytes is the largest read served. Asking for one more is refused without ending the
    // render: the two full-size reads that follow still work.
    EXPECT_EQ(render.Read(out.data(), 51201), -1);
    EXPECT_EQ(out[0], 0xAB) << "a refused read leaves the buffer alone";
    EXPECT_EQ(render.Read(out.data(), 51200), 51200);
    EXPECT_EQ(render.Read(out.data(), 51200), 51200);
    int answered = 0;
    // Reads on to the end in small pieces. The count stops a render that does not end, and is
    // checked right after the loop.
    while (render.Read(out.data(), 4096) == 4096 && answered < 1000)
        ++answered;
    ASSERT_LT(answered, 1000);
    // The end is lasting: asking again neither starts over nor brings out the remainder.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(render.Read(out.data(), 4096), -1) << "after the end";
}

// A render never brings more than the ring has room for: every read size up
// to the largest served gets the whole file (all but a last piece shorter
// than the reads), as ffmpeg decodes it.
TEST(Render, EveryReadSizeServesTheWholeFile)
{
    struct Row {
        std::string path;
        int worstStep;
    };
    const Row files[] = {{audio_files::songWav(), 0}, {audio_files::songMp3(), 1}, {audio_files::songM4a(), 1}};
    for (const Row& file : files) {
        ASSERT_FALSE(file.path.empty());
        const auto reference = audio_files::ffmpegDecode(file.path);
        // More than 19 s of stereo samples, over 3,351,600 bytes, so even reads of 51200 bytes
        // need more than 65 calls to get through the file.
        ASSERT_GT(reference.size(), 44100u * 2 * 19) << file.path;
        // 40000 and 51200 are not multiples of 4096, the other sizes are. Reading uses up the
        // stream, so a new render is opened for each size.
        for (const int32_t piece : {4096, 36 * 1024, 40000, 40 * 1024, 51200}) {
            AccompanimentRender render;
            render.Open(file.path, 44100, 2);
            const auto got = readAll(render, piece);
            ASSERT_LE(got.size(), reference.size()) << file.path << ", reads of " << piece;
            // At most one read may be missing at the end. On failure the message sets the seconds
            // served against the seconds in the file.
            EXPECT_GE(got.size() * 2 + size_t(piece), reference.size() * 2)
                << file.path << ", reads of " << piece << ": " << double(got.size()) / 2 / 44100 << " s served of "
                << double(reference.size()) / 2 / 44100;
            int worst = 0;
            for (size_t i = 0; i < got.size(); ++i)
                worst = std::max(worst, std::abs(int(got[i]) - int(reference[i])));
            EXPECT_LE(worst, file.worstStep) << file.path << ", reads of " << piece;
        }
    }
}

// 48 kHz to 44.1 kHz over three minutes: output frame j is input frame
// j x 48000 / 44100 (truncated) wherever the renders cut the stream, so the
// end lines up as the start does and the output is as long as the input.
TEST(Render, RateConversionDoesNotDriftOverThreeMinutes)
{
    const std::string path = audio_files::noise48k();
    ASSERT_FALSE(path.empty());
    const auto reference = audio_files::ffmpegDecode(path);
    // 180 s at 48000 samples a second, 8,640,000 in all, which holds for a mono file; indexes into
    // the reference are therefore frame numbers.
    ASSERT_EQ(reference.size(), 180u * 48000);
    AccompanimentRender render;
    render.Open(path, 44100, 1);
    const auto got = readAll(render, 4096);
    // 7,938,000 frames. Output is mono, so a frame is one sample, and the 2048 allowed for below
    // are one read of 4096 bytes.
    const size_t expected = 180u * 44100;
    ASSERT_LE(got.size(), expected);
    EXPECT_GE(got.size() + 2048, expected);
    // Counted rather than asserted inside the loop, so that the drift can be measured first and
    // reported with the failure. For example, output frame 44100 must equal input frame 48000.
    size_t wrong = 0;
    for (size_t j = 0; j < got.size(); ++j)
        wrong += got[j] != reference[j * 48000 / 44100];
    // Where the last output frames are found in the input (each within one
    // input frame, whatever the phase of the mapping): their drift.
    std::optional<long> drift;
    const size_t last = got.size() - 1;
    // Offsets are tried outward from 0, up to 4000 input frames either way, about 83 ms. Zero must
    // come first: a neighbouring frame is accepted too, so an offset of 1 could match the same
    // samples and report a drift that is not there.
    for (long step = 0; step <= 8000 && !drift; ++step) {
        const long d = step % 2 ? (step + 1) / 2 : -step / 2;  // 0, 1, -1, 2, -2 ...
        int equal = 0;
        // Takes the last 64 output frames and looks for each at its computed input frame or
        // directly beside it. The break keeps an output frame from being counted twice.
        for (size_t k = 0; k < 64; ++k) {
            const long at = long((last - k) * 48000 / 44100) + d;
            for (long near = at - 1; near <= at + 1; ++near)
                if (near >= 0 && near < long(reference.size()) && got[last - k] == reference[size_t(near)]) {
                    ++equal;
                    break;
                }
        }
        // Up to four of the 64 frames may miss before an offset is rejected.
        if (equal >= 60)
            drift = d;
    }
    // Has to stop the test on failure, because the lines after it dereference drift. Dividing by
    // 48 turns input frames into milliseconds.
    ASSERT_TRUE(drift) << "the end is nowhere near its time";
    EXPECT_EQ(wrong, 0u) << "the end lies " << double(*drift) / 48.0 << " ms off";
    EXPECT_EQ(*drift, 0) << double(*drift) / 48.0 << " ms";
}

// One object passes through its states: not opened, failed to open, open, closed. A failed Open()
// does not keep a later one from working, and Close() brings back the answer of an unopened
// render.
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
    // Both inputs are 24 bytes: 12 mono frames or 6 stereo frames. The right samples are the left
    // ones negated, so a mix-up of channels shows.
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
        // The answer is a byte count, or -1 for a refusal; it must be right before n / 2 is used
        // as the end of the output.
        ASSERT_EQ(n, int32_t(row.expected.size() * 2)) << row.why;
        EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + n / 2), row.expected) << row.why;
    }
    int16_t out[8];
    // Equal formats need as many bytes out as in, 24, and out holds 16.
    EXPECT_EQ(ConvertPcm(44100, 2, stereo.data(), 24, 44100, 2, out, 16), -1) << "over the capacity";
    // 18 bytes are one whole frame of nine channels, and one stereo frame would fit in out, so the
    // channel count is what gets refused.
    EXPECT_EQ(ConvertPcm(44100, 9, stereo.data(), 18, 44100, 2, out, 16), -1) << "nine channels: no down-mix";
    EXPECT_EQ(ConvertPcm(44100, 2, stereo.data(), 24, 44100, 3, out, 16), -1) << "three channels out";
}

// Chunk by chunk, the carried position gives what one conversion of the
// whole stream gives: frame j from input frame j x in / out, for any cut.
TEST(ConvertPcm, CarriedPositionIsIndependentOfTheChunks)
{
    // Frame f holds f on the left and -f on the right, so a wrong value tells which frame and
    // channel it came from.
    std::vector<int16_t> stereo(2 * 1000);
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = int16_t(i % 2 ? -int(i / 2) : int(i / 2));
    struct Row {
        int32_t inRate, inChannels, outRate, outChannels;
    };
    const Row rows[] = {{48000, 2, 44100, 2}, {48000, 1, 44100, 1}, {22050, 1, 44100, 2},
                        {44100, 2, 48000, 1}, {8000, 2, 44100, 2},  {44100, 2, 44100, 2}};
    for (const Row& row : rows) {
        const int32_t frames = 1000;
        // Rounded up: output frame j exists if its source, j x in / out, lies before frame 1000.
        // From 48000 to 44100 that is 918.75, so 919 frames, the last taken from input frame 999.
        // The conversion without a position rounds down instead.
        const int32_t expectedFrames = int32_t((int64_t(frames) * row.outRate + row.inRate - 1) / row.inRate);
        for (const int32_t chunk : {1, 7, 100, 1000}) {
            std::vector<int16_t> out;
            // One position belongs to one stream: it starts at zero here and goes through the
            // chunks in order.
            STRU_CONVERT_POSITION position;
            for (int32_t at = 0; at < frames; at += chunk) {
                const int32_t n = std::min(chunk, frames - at);
                // Room in samples for the steepest row: from 8000 to 44100 one input frame can
                // give 6 stereo frames, 12 samples.
                std::vector<int16_t> piece(size_t(n) * 12 + 16);
                // Cuts out frames at to at + n - 1. For mono input just the left channel is taken.
                const std::vector<int16_t> in = [&] {
                    std::vector<int16_t> v;
                    for (int32_t f = at; f < at + n; ++f)
                        for (int32_t c = 0; c < row.inChannels; ++c)
                            v.push_back(stereo[size_t(2 * f + c)]);
                    return v;
                }();
                const int32_t bytes = ConvertPcm(row.inRate, row.inChannels, in.data(), int32_t(in.size() * 2),
                                                 row.outRate, row.outChannels, piece.data(),
                                                 int32_t(piece.size() * 2), position);
                // 0 is a valid answer. With chunks of one frame from 48000 to 44100, input frame
                // 12 yields nothing, because output frame 11 comes from input frame 11 and output
                // frame 12 from input frame 13.
                ASSERT_GE(bytes, 0);
                out.insert(out.end(), piece.begin(), piece.begin() + bytes / 2);
            }
            ASSERT_EQ(out.size(), size_t(expectedFrames * row.outChannels)) << row.inRate << " chunk " << chunk;
            for (int32_t j = 0; j < expectedFrames; ++j) {
                // The source frame with its fraction dropped: from 8000 to 44100, j = 6 gives
                // 48000 / 44100, frame 1.
                const int64_t p = int64_t(j) * row.inRate / row.outRate;
                const int16_t left = stereo[size_t(2 * p)];
                // Mono input goes to both output channels; stereo input to a mono output uses the
                // left sample, so right is not compared then.
                const int16_t right = row.inChannels == 2 ? stereo[size_t(2 * p + 1)] : left;
                ASSERT_EQ(out[size_t(j * row.outChannels)], left) << row.inRate << " chunk " << chunk << " frame " << j;
                if (row.outChannels == 2) {
                    ASSERT_EQ(out[size_t(2 * j + 1)], right) << row.inRate << " chunk " << chunk << " frame " << j;
                }
            }
            // The position counts frames, not samples or bytes, summed over the chunks, and so
            // ends the same for the four chunk sizes.
            EXPECT_EQ(position.inFrames, frames);
            EXPECT_EQ(position.outFrames, expectedFrames);
        }
    }
    STRU_CONVERT_POSITION position;
    int16_t out[4];
    EXPECT_EQ(ConvertPcm(44100, 2, stereo.data(), 24, 44100, 2, out, 8, position), -1) << "over the capacity";
    EXPECT_EQ(position.inFrames, 0) << "a refused conversion keeps the position";
}

} // namespace
