#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "QXVideo/codec/CColorTables.h"

using cohost::CColorTables;

namespace {

struct PixelCase {
    const char* pszName;
    uint8_t r, g, b;
    uint8_t y, u, v; // BT.601 studio-range values as published for the colour bars
};

// The 75 %-free (full) colour bars of ITU-R BT.601: the standard's own values.
const PixelCase kPixels[] = {
    { "white", 255, 255, 255, 235, 128, 128 },
    { "black", 0, 0, 0, 16, 128, 128 },
    { "red", 255, 0, 0, 81, 90, 240 },
    { "green", 0, 255, 0, 145, 54, 34 },
    { "blue", 0, 0, 255, 41, 240, 110 },
    { "yellow", 255, 255, 0, 210, 16, 146 },
    { "cyan", 0, 255, 255, 170, 166, 16 },
    { "magenta", 255, 0, 255, 106, 202, 222 },
};

TEST(CColorTables, RgbToI420MatchesThePublishedBars)
{
    for (const auto& c : kPixels) {
        SCOPED_TRACE(c.pszName);
        // A 2 × 2 picture of one colour: one chroma sample.
        std::vector<uint8_t> rgb(12);
        for (int i = 0; i < 4; ++i) {
            rgb[size_t(i) * 3] = c.r;
            rgb[size_t(i) * 3 + 1] = c.g;
            rgb[size_t(i) * 3 + 2] = c.b;
        }
        uint8_t y[4], u, v;
        CColorTables::RgbToI420(rgb.data(), 2, 2, y, 2, &u, 1, &v, 1);
        // The integer form floors where the standard rounds: one step at most.
        EXPECT_NEAR(y[0], c.y, 1);
        EXPECT_NEAR(u, c.u, 1);
        EXPECT_NEAR(v, c.v, 1);
    }
}

TEST(CColorTables, I420ToRgbMatchesThePublishedBars)
{
    for (const auto& c : kPixels) {
        SCOPED_TRACE(c.pszName);
        const uint8_t y[4] = { c.y, c.y, c.y, c.y };
        uint8_t rgb[12];
        CColorTables::Instance().I420ToRgb(y, 2, &c.u, 1, &c.v, 1, 2, 2, rgb);
        EXPECT_NEAR(rgb[0], c.r, 2);
        EXPECT_NEAR(rgb[1], c.g, 2);
        EXPECT_NEAR(rgb[2], c.b, 2);
    }
}

TEST(CColorTables, RowsAreFlippedBetweenRgbAndI420)
{
    // RGB's first rows are the bottom: red there, blue on top.
    const int w = 4, h = 4;
    std::vector<uint8_t> rgb(size_t(w * h * 3), 0);
    for (int x = 0; x < w; ++x)
        for (int r = 0; r < 2; ++r) {
            rgb[size_t(r * w + x) * 3] = 255;                // bottom rows red
            rgb[size_t((h - 1 - r) * w + x) * 3 + 2] = 255;  // top rows blue
        }
    std::vector<uint8_t> y(16), u(4), v(4);
    CColorTables::RgbToI420(rgb.data(), w, h, y.data(), w, u.data(), 2, v.data(), 2);
    EXPECT_EQ(y[0], 40);                 // I420 row 0 is the top: blue
    EXPECT_EQ(y[size_t((h - 1) * w)], 81); // last I420 row: red
    std::vector<uint8_t> back(rgb.size());
    CColorTables::Instance().I420ToRgb(y.data(), w, u.data(), 2, v.data(), 2, w, h, back.data());
    EXPECT_GT(back[0], 150);             // bottom row red again
    EXPECT_GT(back[size_t((h - 1) * w) * 3 + 2], 150);
}

// libswscale's BT.601 conversion of the same picture (flipped, since it reads top-down).
TEST(CColorTables, AgreesWithLibswscaleOnATestPicture)
{
    const int w = 64, h = 48;
    // A smooth picture: swscale's point-sampled chroma and our 2 × 2 mean meet.
    std::vector<uint8_t> rgb(size_t(w * h * 3));
    for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx) {
            uint8_t* p = &rgb[size_t(yy * w + xx) * 3];
            p[0] = uint8_t(xx * 4);
            p[1] = uint8_t(yy * 5);
            p[2] = uint8_t(255 - (xx + yy) * 2);
        }
    std::vector<uint8_t> y(size_t(w * h)), u(size_t(w * h / 4)), v(size_t(w * h / 4));
    CColorTables::RgbToI420(rgb.data(), w, h, y.data(), w, u.data(), w / 2, v.data(), w / 2);

    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_RGB24, w, h, AV_PIX_FMT_YUV420P, SWS_POINT | SWS_ACCURATE_RND,
                                     nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    std::vector<uint8_t> ys(y.size()), us(u.size()), vs(v.size());
    const uint8_t* src[1] = { rgb.data() + size_t((h - 1) * w * 3) };
    const int srcStride[1] = { -w * 3 };
    uint8_t* dst[3] = { ys.data(), us.data(), vs.data() };
    const int dstStride[3] = { w, w / 2, w / 2 };
    sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    sws_freeContext(sws);

    int maxLuma = 0;
    for (size_t i = 0; i < y.size(); ++i) maxLuma = std::max(maxLuma, std::abs(int(y[i]) - int(ys[i])));
    EXPECT_LE(maxLuma, 2);
    int maxChroma = 0;
    for (size_t i = 0; i < u.size(); ++i)
        maxChroma = std::max({ maxChroma, std::abs(int(u[i]) - int(us[i])), std::abs(int(v[i]) - int(vs[i])) });
    EXPECT_LE(maxChroma, 4);
}

} // namespace
