// Pictures whose headers claim sizes far past what the loader takes: each is
// refused before its pixels are allocated. The work runs in a child process,
// which reports how much its peak resident memory and its CPU time grew, so
// the figures are the decoder's own whatever else the test program holds.
#include "platform/Image.h"
#include "platform/ImageDecoder.h"
#include "support/ForkedReport.h"

#include "support/PngChunks.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace platform;

namespace {

using Bytes = std::vector<uint8_t>;

using png_chunks::pngChunk;
using png_chunks::pngStart;

// A whole, valid PNG: signature, header, the compressed rows, end.
Bytes png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colourType, const Bytes& rows)
{
    Bytes out = pngStart(width, height, depth, colourType);
    uLongf size = compressBound(uLong(rows.size()));
    Bytes compressed(size);
    EXPECT_EQ(compress2(compressed.data(), &size, rows.data(), uLong(rows.size()), 9), Z_OK);
    compressed.resize(size);
    pngChunk(out, "IDAT", compressed);
    pngChunk(out, "IEND", {});
    return out;
}

// The 69-byte file (give or take the compressor's choices): a 16384 x 16384 header over a few bytes of pixel data.
Bytes forgedPngHeader()
{
    return png(16384, 16384, 8, 6, Bytes(16, 0));
}

// Every row of a 16384 x 16384 1-bit grey picture, compressed to about 32 KB:
// a real picture of 268 million pixels.
Bytes hugeOneBitPng()
{
    Bytes rows(size_t(16384) * (1 + 16384 / 8), 0);
    return png(16384, 16384, 1, 0, rows);
}

// A GIF whose logical screen says width x height, holding one 1x1 frame.
Bytes gifWithScreen(uint16_t width, uint16_t height)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    out.insert(out.end(), {uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8)});
    out.insert(out.end(), {0x80, 0, 0});                 // a global table of two colours
    out.insert(out.end(), {0, 0, 0, 255, 255, 255});
    out.insert(out.end(), {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0}); // a 1x1 frame at the corner
    out.insert(out.end(), {2, 2, 0x44, 0x01, 0});            // its LZW data: one pixel
    out.push_back(0x3b);
    return out;
}

// A baseline JPEG start of frame that says width x height, with no scan.
Bytes jpegWithSize(uint16_t width, uint16_t height)
{
    Bytes out = {0xff, 0xd8};
    out.insert(out.end(), {0xff, 0xdb, 0, 67, 0});
    out.insert(out.end(), 64, 1);
    out.insert(out.end(), {0xff, 0xc0, 0, 11, 8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                           uint8_t(width), 1, 1, 0x11, 0});
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

struct Cost {
    bool finished = false;
    bool refused = false;
    long peakGrowthKiB = 0;
    double cpuSeconds = 0;
};

double cpuOf(const rusage& usage)
{
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs decode in a child; answers whether it refused the bytes, and how much
// its peak memory and CPU time grew meanwhile.
Cost costOf(const std::function<bool()>& decodeRefuses)
{
    const auto report = test_support::reportFromChild<3>([&] {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        const bool refused = decodeRefuses();
        getrusage(RUSAGE_SELF, &after);
        return std::array<long, 3>{refused ? 1 : 0, after.ru_maxrss - before.ru_maxrss,
                                   long((cpuOf(after) - cpuOf(before)) * 1e6)};
    });
    Cost cost;
    cost.finished = report.has_value();
    if (report) {
        cost.refused = (*report)[0] == 1;
        cost.peakGrowthKiB = (*report)[1];
        cost.cpuSeconds = double((*report)[2]) / 1e6;
    }
    return cost;
}

TEST(ForgedPictureTest, SizesPastTheCapAreRefusedBeforeTheirPixelsAreAllocated)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"69-byte PNG saying 16384x16384", forgedPngHeader()},
        {"1-bit PNG of 268 million pixels", hugeOneBitPng()},
        {"GIF whose screen says 16384x16384", gifWithScreen(16384, 16384)},
        {"GIF whose screen says 15000x14150", gifWithScreen(15000, 14150)},
        {"JPEG saying 16384x16384", jpegWithSize(16384, 16384)},
        {"JPEG saying 9000x9000", jpegWithSize(9000, 9000)},
    };
    EXPECT_LE(cases[0].bytes.size(), 69u);
    EXPECT_LT(cases[1].bytes.size(), 40'000u);
    EXPECT_LE(cases[2].bytes.size(), 70u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Cost cost = costOf([&] { return ImageDecoder::decodeFrames(c.bytes).empty(); });
        ASSERT_TRUE(cost.finished);
        EXPECT_TRUE(cost.refused);
        EXPECT_LT(cost.peakGrowthKiB, 200 * 1024);
        EXPECT_LT(cost.cpuSeconds, 1.0);
    }
    // The PNG reader of its own (cached files, bundled pictures) holds the
    // same cap.
    for (const auto& c : {cases[0].bytes, cases[1].bytes}) {
        const Cost cost = costOf([&] { return !Image::decodePng(c); });
        ASSERT_TRUE(cost.finished);
        EXPECT_TRUE(cost.refused);
        EXPECT_LT(cost.peakGrowthKiB, 200 * 1024);
        EXPECT_LT(cost.cpuSeconds, 1.0);
    }
}

TEST(ForgedPictureTest, PicturesWithinTheCapStillDecode)
{
    // A wide but modest screen and a long thin PNG: the cap is on the pixel
    // count, so neither is refused.
    const auto gif = ImageDecoder::decodeFrames(gifWithScreen(4000, 2));
    ASSERT_EQ(gif.size(), 1u);
    EXPECT_EQ(gif[0].image.width(), 4000);
    EXPECT_EQ(gif[0].image.height(), 2);
    EXPECT_EQ(gif[0].image.pixel(0, 0), (Image::Pixel{0, 0, 0, 255}));

    Bytes rows(size_t(3) * (1 + 4000 / 8), 0xff);
    for (size_t row = 0; row < 3; ++row)
        rows[row * (1 + 4000 / 8)] = 0; // filter: none
    const auto strip = ImageDecoder::decode(png(4000, 3, 1, 0, rows));
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->width(), 4000);
    EXPECT_EQ(strip->pixel(3999, 2), (Image::Pixel{255, 255, 255, 255}));
}

} // namespace
