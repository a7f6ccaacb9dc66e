// The engine's own BT.601 colour conversions between its 24-bit RGB pictures
// (R, G, B bytes, bottom row first) and I420 (top row first), in integer
// arithmetic with tables built once per process. Pure functions: any thread.
// Not a scaler: sizes stay as they are.
#pragma once

#include <cstdint>

namespace cohost {

class CColorTables {
public:
    // Builds the tables on first use; later calls cost nothing.
    static const CColorTables& Instance();

    // RGB → I420 with Y = ((66R + 129G + 25B) >> 8) + 16 and U, V from the sums
    // of each 2 × 2 block; odd edges repeat their last row or column.
    static void RgbToI420(const uint8_t* apRgb, int32_t aiWidth, int32_t aiHeight, uint8_t* apY, int32_t aiYStride,
                          uint8_t* apU, int32_t aiUStride, uint8_t* apV, int32_t aiVStride);
    // I420 → RGB with 16 fractional bits and a clamp table.
    void I420ToRgb(const uint8_t* apY, int32_t aiYStride, const uint8_t* apU, int32_t aiUStride, const uint8_t* apV,
                   int32_t aiVStride, int32_t aiWidth, int32_t aiHeight, uint8_t* apRgb) const;

private:
    CColorTables();

    static constexpr int32_t CLAMP_OFFSET = 512;
    int32_t miYTable[256];   // 1.164 (Y − 16)
    int32_t miRvTable[256];  // 1.596 V'
    int32_t miGuTable[256];  // 0.392 U'
    int32_t miGvTable[256];  // 0.813 V'
    int32_t miBuTable[256];  // 2.017 U'
    uint8_t mbyClamp[1536];  // value + CLAMP_OFFSET → 0 … 255
};

} // namespace cohost
