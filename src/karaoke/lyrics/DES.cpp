/*
 * Enciphers and deciphers 8-byte blocks with DES, single or two-key triple, and opens
 * length-prefixed lyric images. The constructor folds the permutations, S-boxes and variant
 * switches into tables, so the rounds are mostly lookups. Crypt derives round keys with Schedule
 * and passes each block to Block, which runs sixteen rounds of F; DecryptFile hands an image's
 * whole blocks to Crypt. Blocks are not chained.
 */
#include "karaoke/lyrics/DES.h"
#include "karaoke/lyrics/DESTables.h"

#include <cstring>

using namespace des_tables;

namespace {

// Values of inBits bits hold position n at bit inBits - n (position 1 is the
// most significant); the result holds position i of the table likewise.
uint64_t permute(uint64_t in, int inBits, const uint8_t* table, int outBits)
{
    uint64_t out = 0;
    for (int i = 0; i < outBits; ++i)
        out = (out << 1) | ((in >> (inBits - table[i])) & 1);
    return out;
}

uint8_t reverseBits(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

uint8_t reverseNibble(uint8_t v)
{
    return uint8_t((v & 1) << 3 | (v & 2) << 1 | (v & 4) >> 1 | (v & 8) >> 3);
}

uint32_t rotate28(uint32_t v, int n)
{
    return ((v << n) | (v >> (28 - n))) & 0x0FFFFFFF;
}

} // namespace

DES::DES(Variant variant) : m_variant(variant)
{
    for (int k = 0; k < 8; ++k) {
        for (int v = 0; v < 256; ++v) {
            // Byte k of a block holds positions 8k+1..8k+8.
            const uint8_t b = m_variant.bLsbFirstBits ? reverseBits(uint8_t(v)) : uint8_t(v);
            // A permutation moves each bit on its own, so every byte can be permuted alone in its
            // place and Block can OR the eight results together.
            m_ip[k][v] = permute(uint64_t(b) << (56 - 8 * k), 64, kIP, 64);
            // The final permutation's output, already in byte order.
            uint64_t out = permute(uint64_t(v) << (56 - 8 * k), 64, kFP, 64);
            // Reversing the output bytes here lets Block store them as they come. The index v is
            // not reversed because the preoutput is already in position order.
            if (m_variant.bLsbFirstBits) {
                uint64_t bytes = 0;
                for (int j = 0; j < 8; ++j)
                    bytes |= uint64_t(reverseBits(uint8_t(out >> (56 - 8 * j)))) << (56 - 8 * j);
                out = bytes;
            }
            m_fp[k][v] = out;
        }
    }
    for (int k = 0; k < 4; ++k)
        for (int v = 0; v < 256; ++v)
            m_e[k][v] = permute(uint64_t(v) << (24 - 8 * k), 32, kE, 48);
    for (int j = 0; j < 8; ++j) {
        for (int six = 0; six < 64; ++six) {
            // The outer two bits choose the row and the middle four the column: six = 39 (100111)
            // gives row 3, column 3.
            const int row = ((six >> 4) & 2) | (six & 1);
            const int column = (six >> 1) & 15;
            uint8_t value = kS[j][row][column];
            if (m_variant.bLsbFirstSBoxOutput)
                value = reverseNibble(value);
            m_sp[j][six] = uint32_t(permute(uint64_t(value) << (28 - 4 * j), 32, kP, 32));
        }
    }
}

DES::~DES() = default;

DES::STRU_ROUND_KEYS DES::Schedule(const uint8_t key[8]) const
{
    uint64_t positions = 0;
    for (int k = 0; k < 8; ++k) {
        const uint8_t b = m_variant.bLsbFirstBits ? reverseBits(key[k]) : key[k];
        positions |= uint64_t(b) << (56 - 8 * k);
    }
    const uint64_t cd = permute(positions, 64, kPC1, 56);
    uint32_t c = uint32_t(cd >> 28) & 0x0FFFFFFF;
    uint32_t d = uint32_t(cd) & 0x0FFFFFFF;
    STRU_ROUND_KEYS keys;
    for (int i = 0; i < 16; ++i) {
        // The halves carry over from round to round, so this loop must run forwards. Keys are
        // stored in enciphering order, and Block picks the direction.
        c = rotate28(c, kShifts[i]);
        d = rotate28(d, kShifts[i]);
        keys.k[i] = permute(uint64_t(c) << 28 | d, 56, kPC2, 48);
    }
    return keys;
}

uint32_t DES::F(uint32_t r, uint64_t roundKey) const
{
    const uint64_t e = (m_e[0][r >> 24] | m_e[1][(r >> 16) & 0xFF] | m_e[2][(r >> 8) & 0xFF] | m_e[3][r & 0xFF])
                       ^ roundKey;
    // Box 0 takes the top six bits (47 to 42). The boxes' outputs land on separate bits after P,
    // so OR joins them.
    uint32_t out = 0;
    for (int j = 0; j < 8; ++j)
        out |= m_sp[j][(e >> (42 - 6 * j)) & 63];
    return out;
}

void DES::Block(const uint8_t in[8], uint8_t out[8], const STRU_ROUND_KEYS& keys, Direction direction) const
{
    uint64_t lr = 0;
    for (int k = 0; k < 8; ++k)
        lr |= m_ip[k][in[k]];
    uint32_t l = uint32_t(lr >> 32);
    uint32_t r = uint32_t(lr);
    if (m_variant.bNoFinalSwap && direction == DECRYPT) {
        // Undoes the enciphering rounds: there l became the old r, so here the old r is read from
        // l, and r ^ F(l) restores the old l.
        for (int i = 15; i >= 0; --i) {
            const uint32_t newL = r ^ F(l, keys.k[i]);
            r = l;
            l = newL;
        }
    } else {
        for (int n = 0; n < 16; ++n) {
            const int i = direction == ENCRYPT ? n : 15 - n;
            const uint32_t newR = l ^ F(r, keys.k[i]);
            l = r;
            r = newR;
        }
    }
    // Standard DES exchanges the halves here, which is what lets the loop above decipher by just
    // reversing the key order.
    const uint64_t preoutput = m_variant.bNoFinalSwap ? (uint64_t(l) << 32 | r) : (uint64_t(r) << 32 | l);
    uint64_t bytes = 0;
    for (int k = 0; k < 8; ++k)
        bytes |= m_fp[k][(preoutput >> (56 - 8 * k)) & 0xFF];
    for (int k = 0; k < 8; ++k)
        out[k] = uint8_t(bytes >> (56 - 8 * k));
}

bool DES::Crypt(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* key, size_t keyLength,
                Direction direction) const
{
    if (!out || !in || !key || length == 0 || keyLength == 0)
        return false;
    uint8_t material[16] = {};
    std::memcpy(material, key, keyLength < 16 ? keyLength : 16);
    const bool twoKeys = keyLength > 8;
    const STRU_ROUND_KEYS k1 = Schedule(material);
    const STRU_ROUND_KEYS k2 = twoKeys ? Schedule(material + 8) : STRU_ROUND_KEYS{};
    const Direction other = direction == ENCRYPT ? DECRYPT : ENCRYPT;
    for (size_t offset = 0; offset < length; offset += 8) {
        uint8_t block[8] = {};
        // The input is copied before out is written, so in and out may be the same buffer. With
        // length 20 the third pass reads 4 bytes but writes 8.
        std::memcpy(block, in + offset, length - offset < 8 ? length - offset : 8);
        Block(block, out + offset, k1, direction);
        if (twoKeys) {
            Block(out + offset, block, k2, other);
            Block(block, out + offset, k1, direction);
        }
    }
    return true;
}

std::vector<uint8_t> DES::DecryptFile(const uint8_t* image, size_t size, const uint8_t key[8],
                                      int32_t* plainLength) const
{
    if (plainLength)
        *plainLength = 0;
    if (!image || size < 4)
        return {};
    const int32_t length = int32_t(uint32_t(image[0]) | uint32_t(image[1]) << 8 | uint32_t(image[2]) << 16
                                   | uint32_t(image[3]) << 24);
    const size_t whole = (size - 4) / 8 * 8;
    std::vector<uint8_t> plain(whole + 1, 0);
    if (whole > 0)
        Crypt(plain.data(), image + 4, whole, key, 8, DECRYPT);
    // With length 20 and 24 deciphered bytes, byte 20 becomes NUL and bytes 21 to 23 stay. A
    // negative length, or one beyond the data, changes nothing here but is still reported, so
    // callers must check it before indexing.
    if (length >= 0 && size_t(length) < whole)
        plain[size_t(length)] = 0;
    if (plainLength)
        *plainLength = length;
    return plain;
}

const std::string& DES::SelectKey(std::string_view selector, const std::array<std::string, 10>& keys)
{
    // Bytes are summed as unsigned, so values above 127 add instead of subtracting. "AB" gives 65
    // + 66 = 131, hence key 1; an empty selector gives key 0.
    unsigned sum = 0;
    for (unsigned char c : selector)
        sum += c;
    return keys[sum % 10];
}
