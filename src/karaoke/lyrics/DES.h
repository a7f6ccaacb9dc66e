// The lyric files' block cipher: DES in ECB mode, built once from the
// published tables, with three switches that turn it into the variant the
// ".rar" lyric files are enciphered with (bit order of bytes, order of the
// S-box output bits, no exchange of the halves before the last permutation).
// With every switch off it is standard DES. Instances are immutable after
// construction and keep no working state between calls: any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class DES {
public:
    enum Direction { ENCRYPT = 0, DECRYPT = 1 };

    struct Variant {
        // Bit n (1..64) of a block or key is bit (n - 1) % 8 from the least
        // significant bit of byte (n - 1) / 8, instead of from the most.
        bool bLsbFirstBits;
        // S-box j writes its value into result bits 4j+1..4j+4 starting from
        // its least significant bit, instead of its most.
        bool bLsbFirstSBoxOutput;
        // Deciphering runs the rounds backwards and neither direction
        // exchanges the halves before the final permutation.
        bool bNoFinalSwap;
    };
    static constexpr Variant kStandard{false, false, false};
    static constexpr Variant kLyric{true, true, true};

    explicit DES(Variant variant = kLyric);
    virtual ~DES();

    // Enciphers or deciphers ceil(length / 8) blocks from in to out (which
    // holds that many whole blocks); a last partial block is read as if
    // zero-filled, never past length. A key of 1 to 8 bytes is single DES, 9
    // to 16 bytes two-key triple DES (K1 the first 8, K2 the rest zero-filled;
    // K1 in the direction asked, K2 the other, K1 again); bytes past 16 are
    // ignored. False when a pointer is null or a length is 0.
    bool Crypt(uint8_t* out, const uint8_t* in, size_t length, const uint8_t* key, size_t keyLength,
               Direction direction) const;

    // A lyric file image: LE32 plain length L, then whole 8-byte blocks
    // (trailing bytes ignored). The answer is the m deciphered bytes plus a
    // NUL (m = whole blocks x 8), also NUL at L when L < m; empty for an
    // image under 4 bytes. plainLength receives L (0 for an empty answer).
    std::vector<uint8_t> DecryptFile(const uint8_t* image, size_t size, const uint8_t key[8],
                                     int32_t* plainLength) const;

    // The key at (sum of the selector's bytes) mod 10 of the table.
    static const std::string& SelectKey(std::string_view selector, const std::array<std::string, 10>& keys);

private:
    struct STRU_ROUND_KEYS {
        std::array<uint64_t, 16> k{};
    };

    STRU_ROUND_KEYS Schedule(const uint8_t key[8]) const;
    void Block(const uint8_t in[8], uint8_t out[8], const STRU_ROUND_KEYS& keys, Direction direction) const;
    uint32_t F(uint32_t r, uint64_t roundKey) const;

    Variant m_variant;
    // The fixed permutations and S-boxes folded into lookup tables for the
    // variant: IP and the final permutation by byte, E by byte, S then P by
    // S-box and six input bits.
    std::array<std::array<uint64_t, 256>, 8> m_ip{};
    std::array<std::array<uint64_t, 256>, 8> m_fp{};
    std::array<std::array<uint64_t, 256>, 4> m_e{};
    std::array<std::array<uint32_t, 64>, 8> m_sp{};
};
