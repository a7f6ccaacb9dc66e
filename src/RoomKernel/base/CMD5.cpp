/*
 * Computes an MD5 digest piece by piece: Update gathers input into 64-byte blocks, Transform folds
 * each block into the four state words, and Final pads the message, writes the digest and resets
 * the context. How full the block buffer is isn't stored but derived from the running bit count,
 * so the count and the buffer must change together.
 */
#include "RoomKernel/base/CMD5.h"

#include <cstring>

namespace {

inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); }
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return (x & z) | (y & ~z); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Per-step shifts and sine-derived constants of RFC 1321, rounds 1 to 4.
const int kShift[4][4] = { { 7, 12, 17, 22 }, { 5, 9, 14, 20 }, { 4, 11, 16, 23 }, { 6, 10, 15, 21 } };
const uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

void Encode(uint8_t* apOut, const uint32_t* apIn, int aiWords)
{
    for (int i = 0; i < aiWords; ++i) {
        for (int b = 0; b < 4; ++b) apOut[4 * i + b] = uint8_t(apIn[i] >> (8 * b));
    }
}

} // namespace

void CMD5::Start()
{
    m_aState[0] = 0x67452301;
    m_aState[1] = 0xefcdab89;
    m_aState[2] = 0x98badcfe;
    m_aState[3] = 0x10325476;
    m_aCount[0] = m_aCount[1] = 0;
    std::memset(m_aBuffer, 0, sizeof(m_aBuffer));
    std::memset(m_aPadding, 0, sizeof(m_aPadding));
    m_aPadding[0] = 0x80;
}

void CMD5::Update(const void* apData, uint32_t aiLen)
{
    const auto* pData = static_cast<const uint8_t*>(apData);
    // Bits to bytes, modulo the block size: after 70 bytes the count is 560, 560 >> 3 is 70, and 6
    // bytes wait in the buffer.
    uint32_t iIndex = (m_aCount[0] >> 3) & 0x3F;
    const uint32_t iBits = aiLen << 3;
    m_aCount[0] += iBits;
    // A sum smaller than what was added means the low half wrapped, so one carries over.
    if (m_aCount[0] < iBits) ++m_aCount[1];
    // These are the three top bits that aiLen << 3 pushed out.
    m_aCount[1] += aiLen >> 29;

    const uint32_t iPartLen = 64 - iIndex;
    uint32_t i = 0;
    if (aiLen >= iPartLen) {
        std::memcpy(m_aBuffer + iIndex, pData, iPartLen);
        Transform(m_aBuffer);
        // Whole blocks are read straight from the caller's data. With 6 bytes buffered and 200
        // arriving, 58 fill the buffer, blocks start at 58 and 122, and the last 14 are kept.
        for (i = iPartLen; i + 63 < aiLen; i += 64) Transform(pData + i);
        iIndex = 0;
    }
    if (aiLen > i) std::memcpy(m_aBuffer + iIndex, pData + i, aiLen - i);
}

void CMD5::Final(uint8_t (&aDigest)[DIGEST_LEN])
{
    uint8_t aBits[8];
    // The length is saved before padding, because Update counts the padding bytes too.
    Encode(aBits, m_aCount, 2);
    const uint32_t iIndex = (m_aCount[0] >> 3) & 0x3F;
    // Padding ends 8 bytes short of a block and is never empty: index 3 takes 53 bytes, 56 takes
    // 64, and 60 takes 60, spilling into a second block.
    const uint32_t iPadLen = iIndex < 56 ? 56 - iIndex : 120 - iIndex;
    Update(m_aPadding, iPadLen);
    Update(aBits, 8);
    Encode(aDigest, m_aState, 4);
    Start();
}

void CMD5::Transform(const uint8_t* apBlock)
{
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) {
        // Assembling words bytewise makes the result independent of host byte order and of the
        // block's alignment.
        x[i] = uint32_t(apBlock[4 * i]) | uint32_t(apBlock[4 * i + 1]) << 8 | uint32_t(apBlock[4 * i + 2]) << 16
            | uint32_t(apBlock[4 * i + 3]) << 24;
    }
    uint32_t a = m_aState[0], b = m_aState[1], c = m_aState[2], d = m_aState[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        uint32_t f;
        int k;
        switch (round) {
        case 0: f = F(b, c, d); k = step; break;
        case 1: f = G(b, c, d); k = (5 * step + 1) % 16; break;
        case 2: f = H(b, c, d); k = (3 * step + 5) % 16; break;
        default: f = I(b, c, d); k = (7 * step) % 16; break;
        }
        // Computed before the words shift along, since it needs the old a and b.
        const uint32_t rotated = b + Rotl(a + f + x[k] + kT[step], kShift[round][step % 4]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    m_aState[0] += a;
    m_aState[1] += b;
    m_aState[2] += c;
    m_aState[3] += d;
}
