/*
 * Converts pictures between bottom-up 24-bit RGB and top-down I420. The forward direction computes
 * directly with small integer weights, while the way back adds up entries of tables that the
 * constructor fills and looks the result up in a clamp table. Both directions turn the rows over,
 * so a picture sent through both keeps its orientation.
 */
#include "QXVideo/codec/CColorTables.h"

#include <algorithm>
#include <cmath>

namespace cohost {

const CColorTables& CColorTables::Instance()
{
    // A function-local static is constructed once even when several threads arrive together, and
    // the tables are only read afterwards.
    static const CColorTables s_oTables;
    return s_oTables;
}

CColorTables::CColorTables()
{
    constexpr double kOne = 65536.0;
    for (int32_t i = 0; i < 256; ++i) {
        miYTable[i] = int32_t(std::lround(1.164 * (i - 16) * kOne));
        miRvTable[i] = int32_t(std::lround(1.596 * (i - 128) * kOne));
        miGuTable[i] = int32_t(std::lround(0.392 * (i - 128) * kOne));
        miGvTable[i] = int32_t(std::lround(0.813 * (i - 128) * kOne));
        miBuTable[i] = int32_t(std::lround(2.017 * (i - 128) * kOne));
    }
    // Covers -512 to 1023. The sums in I420ToRgb stay well inside: blue, the widest, runs from
    // about -277 to 534.
    for (int32_t i = 0; i < int32_t(sizeof(mbyClamp)); ++i) mbyClamp[i] = uint8_t(std::clamp(i - CLAMP_OFFSET, 0, 255));
}

void CColorTables::RgbToI420(const uint8_t* apRgb, int32_t aiWidth, int32_t aiHeight, uint8_t* apY, int32_t aiYStride,
                             uint8_t* apU, int32_t aiUStride, uint8_t* apV, int32_t aiVStride)
{
    const int32_t iRowBytes = aiWidth * 3;
    // Output row r (top first) is input row height − 1 − r.
    auto pixel = [&](int32_t x, int32_t y) { return apRgb + (aiHeight - 1 - y) * iRowBytes + x * 3; };
    for (int32_t y = 0; y < aiHeight; ++y) {
        const uint8_t* pIn = pixel(0, y);
        uint8_t* pOut = apY + y * aiYStride;
        // The weights add up to 220, so white gives (220 * 255 >> 8) + 16 = 235 and no clamp is
        // needed.
        for (int32_t x = 0; x < aiWidth; ++x, pIn += 3)
            pOut[x] = uint8_t(((66 * pIn[0] + 129 * pIn[1] + 25 * pIn[2]) >> 8) + 16);
    }
    const int32_t iChromaWidth = (aiWidth + 1) / 2;
    const int32_t iChromaHeight = (aiHeight + 1) / 2;
    for (int32_t cy = 0; cy < iChromaHeight; ++cy) {
        const int32_t y0 = cy * 2;
        // With a height of 5, the last chroma row has y0 = y1 = 4, so the block still counts four
        // pixels.
        const int32_t y1 = std::min(y0 + 1, aiHeight - 1);
        for (int32_t cx = 0; cx < iChromaWidth; ++cx) {
            const int32_t x0 = cx * 2;
            const int32_t x1 = std::min(x0 + 1, aiWidth - 1);
            const uint8_t* p[4] = { pixel(x0, y0), pixel(x1, y0), pixel(x0, y1), pixel(x1, y1) };
            // These are sums, not averages; the shift by 10 below divides by 4 pixels as well as
            // by 256. Pure blue sums to 1020, so U is (112 * 1020 >> 10) + 128 = 239.
            int32_t r = 0, g = 0, b = 0;
            for (const uint8_t* q : p) {
                r += q[0];
                g += q[1];
                b += q[2];
            }
            // Arithmetic shifts floor negative sums, as the engine always has.
            apU[cy * aiUStride + cx] = uint8_t(((112 * b - 74 * g - 38 * r) >> 10) + 128);
            apV[cy * aiVStride + cx] = uint8_t(((112 * r - 94 * g - 18 * b) >> 10) + 128);
        }
    }
}

void CColorTables::I420ToRgb(const uint8_t* apY, int32_t aiYStride, const uint8_t* apU, int32_t aiUStride,
                             const uint8_t* apV, int32_t aiVStride, int32_t aiWidth, int32_t aiHeight,
                             uint8_t* apRgb) const
{
    const int32_t iRowBytes = aiWidth * 3;
    // Points into the middle of the table, so negative results can index it directly.
    const uint8_t* pClamp = mbyClamp + CLAMP_OFFSET;
    for (int32_t y = 0; y < aiHeight; ++y) {
        const uint8_t* pY = apY + y * aiYStride;
        const uint8_t* pU = apU + (y / 2) * aiUStride;
        const uint8_t* pV = apV + (y / 2) * aiVStride;
        uint8_t* pOut = apRgb + (aiHeight - 1 - y) * iRowBytes;
        for (int32_t x = 0; x < aiWidth; ++x, pOut += 3) {
            const int32_t iY = miYTable[pY[x]];
            const uint8_t u = pU[x / 2];
            const uint8_t v = pV[x / 2];
            // Adding 32768, half of one unit, makes the shift round to nearest. Y = 235 with V =
            // 128 comes to about 254.92 and yields 255.
            pOut[0] = pClamp[(iY + miRvTable[v] + 32768) >> 16];
            pOut[1] = pClamp[(iY - miGuTable[u] - miGvTable[v] + 32768) >> 16];
            pOut[2] = pClamp[(iY + miBuTable[u] + 32768) >> 16];
        }
    }
}

} // namespace cohost
