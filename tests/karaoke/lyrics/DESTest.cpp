/*
 * Checks the DES class against implementations that share none of its code: the OpenSSL library
 * and the openssl command for the standard variant, and a slow bit-by-bit model for the lyric
 * variant. Small helpers carry 8-byte blocks from hex or a fixed-seed generator into both sides,
 * so a failing block comes up again on the next run. The remaining tests pin down key lengths,
 * argument checks, key selection by byte sum and the handling of a length header in front of
 * enciphered text. The macro has to be defined before the OpenSSL header is included, since it
 * silences the deprecation warnings of the low-level DES calls.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "karaoke/lyrics/DES.h"
#include "karaoke/lyrics/DESTables.h"
#include "karaoke/lyrics/LyricFiles.h"

#include <gtest/gtest.h>
#include <openssl/des.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Block = std::array<uint8_t, 8>;

// Needs at least 16 hex digits. The width in the format stops each scan after two of them, so
// "1334..." gives 0x13 in byte 0 and 0x34 in byte 1.
Block fromHex(const char* hex)
{
    Block b{};
    for (int i = 0; i < 8; ++i)
        std::sscanf(hex + 2 * i, "%2hhx", &b[size_t(i)]);
    return b;
}

// The reference side for a single block in ECB mode. The arguments are copied into OpenSSL's own
// block types, so the caller's arrays stay untouched.
Block opensslBlock(const Block& key, const Block& in, int enc)
{
    DES_cblock k;
    std::memcpy(k, key.data(), 8);
    DES_key_schedule ks;
    // The unchecked call skips the parity and weak-key tests. Random keys seldom have odd parity
    // in all eight bytes, and the checked call would refuse them.
    DES_set_key_unchecked(&k, &ks);
    DES_cblock input, output;
    std::memcpy(input, in.data(), 8);
    DES_ecb_encrypt(&input, &output, &ks, enc);
    Block out;
    std::memcpy(out.data(), output, 8);
    return out;
}

// Uses EXPECT rather than ASSERT because a fatal assertion can't be used in a function that
// returns a value. If Crypt fails, the comparison in the caller still runs on this block, which
// started as zeros.
Block ours(const DES& des, const Block& key, const Block& in, DES::Direction direction)
{
    Block out{};
    EXPECT_TRUE(des.Crypt(out.data(), in.data(), 8, key.data(), 8, direction));
    return out;
}

// Keeps the low byte of each draw, so a block takes eight draws. Changing the number or order of
// draws changes every later block of a seeded test.
template <typename Engine> Block randomBlock(Engine& rng)
{
    Block b;
    for (auto& byte : b)
        byte = uint8_t(rng());
    return b;
}

// The lyric cipher written out bit by bit from its three rules, sharing only
// the published tables with the class under test.
class BitwiseLyricDes {
public:
    // Builds the 16 round keys: PC-1 picks 56 of the 64 key bits, the two halves rotate, and PC-2
    // picks 48 bits after each round's rotation. Table entries count from 1, hence the "- 1" at
    // each lookup.
    explicit BitwiseLyricDes(const Block& key)
    {
        std::array<int, 64> k{};
        for (int n = 1; n <= 64; ++n)
            k[size_t(n - 1)] = bitOf(key.data(), n);
        std::array<int, 56> cd{};
        for (int i = 0; i < 56; ++i)
            cd[size_t(i)] = k[size_t(des_tables::kPC1[i] - 1)];
        for (int round = 0; round < 16; ++round) {
            for (int s = 0; s < des_tables::kShifts[round]; ++s) {
                // The 28-bit halves rotate left separately. One rotation over all 56 bits would
                // carry bits from one half into the other. The rotation accumulates from round to
                // round, so cd must not be reset.
                std::rotate(cd.begin(), cd.begin() + 1, cd.begin() + 28);
                std::rotate(cd.begin() + 28, cd.begin() + 29, cd.end());
            }
            for (int i = 0; i < 48; ++i)
                m_keys[size_t(round)][size_t(i)] = cd[size_t(des_tables::kPC2[i] - 1)];
        }
    }

    // Runs one block through the initial permutation, 16 rounds and the final permutation.
    // Deciphering takes the round keys from last to first and swaps the parts the halves play, so
    // each round undoes one enciphering round.
    Block run(const Block& in, bool encipher) const
    {
        std::array<int, 64> ip{};
        for (int i = 0; i < 64; ++i)
            ip[size_t(i)] = bitOf(in.data(), des_tables::kIP[i]);
        std::array<int, 32> l{}, r{};
        std::copy(ip.begin(), ip.begin() + 32, l.begin());
        std::copy(ip.begin() + 32, ip.end(), r.begin());
        for (int n = 0; n < 16; ++n) {
            if (encipher) {
                const auto fr = f(r, m_keys[size_t(n)]);
                // Copies the left half before it is overwritten: the new right half is the old
                // left half XOR f, and the new left half is the old right half.
                auto newR = l;
                for (int i = 0; i < 32; ++i)
                    newR[size_t(i)] ^= fr[size_t(i)];
                l = r;
                r = newR;
            } else {
                const auto fl = f(l, m_keys[size_t(15 - n)]);
                auto newL = r;
                for (int i = 0; i < 32; ++i)
                    newL[size_t(i)] ^= fl[size_t(i)];
                r = l;
                l = newL;
            }
        }
        // The left half goes first, with no exchange of the halves before the final permutation.
        // Deciphering therefore finds both halves where the last enciphering round left them and
        // can start undoing at once.
        std::array<int, 64> lr{};
        std::copy(l.begin(), l.end(), lr.begin());
        std::copy(r.begin(), r.end(), lr.begin() + 32);
        Block out{};
        // Writes bits back in the numbering bitOf reads them: n = 10 goes to byte 1, bit 1, which
        // is the value 2.
        for (int n = 1; n <= 64; ++n) {
            if (lr[size_t(des_tables::kFP[n - 1] - 1)])
                out[size_t((n - 1) / 8)] |= uint8_t(1 << ((n - 1) % 8));
        }
        return out;
    }

private:
    // Rule 1: position n is bit (n - 1) % 8 from the least significant bit.
    static int bitOf(const uint8_t* bytes, int n) { return (bytes[(n - 1) / 8] >> ((n - 1) % 8)) & 1; }

    // The round function: expands 32 bits to 48, mixes in the round key, replaces each group of
    // six bits by four through its S table, then permutes the 32 bits that result.
    static std::array<int, 32> f(const std::array<int, 32>& r, const std::array<int, 48>& key)
    {
        std::array<int, 48> e{};
        for (int i = 0; i < 48; ++i)
            e[size_t(i)] = r[size_t(des_tables::kE[i] - 1)] ^ key[size_t(i)];
        std::array<int, 32> s{};
        for (int j = 0; j < 8; ++j) {
            const int* six = &e[size_t(6 * j)];
            // The outer two bits choose the row and the inner four the column: bits 1,0,1,1,0,0
            // give row 2 and column 4 + 2 = 6.
            const int row = 2 * six[0] + six[5];
            const int column = 8 * six[1] + 4 * six[2] + 2 * six[3] + six[4];
            const int v = des_tables::kS[j][row][column];
            // Rule 2: the value fills its four positions from its least
            // significant bit.
            for (int b = 0; b < 4; ++b)
                s[size_t(4 * j + b)] = (v >> b) & 1;
        }
        std::array<int, 32> out{};
        for (int i = 0; i < 32; ++i)
            out[size_t(i)] = s[size_t(des_tables::kP[i] - 1)];
        return out;
    }

    // One 48-bit key for each round, each bit held as an int of 0 or 1, stored in enciphering
    // order.
    std::array<std::array<int, 48>, 16> m_keys{};
};

// The known vector is checked against OpenSSL as well as the class, so a mistake in the helpers
// shows up here and not as a puzzling mismatch among the random blocks.
TEST(DES, StandardMatchesOpenSslOnTheFipsVectorAndRandomBlocks)
{
    const DES des(DES::kStandard);
    const Block key = fromHex("133457799BBCDFF1");
    const Block plain = fromHex("0123456789ABCDEF");
    EXPECT_EQ(ours(des, key, plain, DES::ENCRYPT), fromHex("85E813540F0AB405"));
    EXPECT_EQ(opensslBlock(key, plain, DES_ENCRYPT), fromHex("85E813540F0AB405"));
    EXPECT_EQ(ours(des, key, fromHex("85E813540F0AB405"), DES::DECRYPT), plain);

    std::mt19937 rng(20261214);
    for (int i = 0; i < 200; ++i) {
        const Block k = randomBlock(rng), in = randomBlock(rng);
        ASSERT_EQ(ours(des, k, in, DES::ENCRYPT), opensslBlock(k, in, DES_ENCRYPT)) << "block " << i;
        // The random block is deciphered as it stands, not after enciphering it, so this direction
        // is compared with OpenSSL on its own and not just as an inverse.
        ASSERT_EQ(ours(des, k, in, DES::DECRYPT), opensslBlock(k, in, DES_DECRYPT)) << "block " << i;
    }
}

TEST(DES, StandardMatchesTheOpensslCommandOnAFile)
{
    std::mt19937 rng(7);
    // 64 blocks, 512 bytes, in a single Crypt call, where the other comparisons with OpenSSL pass
    // one block at a time.
    std::vector<uint8_t> plain(8 * 64);
    for (auto& b : plain)
        b = uint8_t(rng());
    // The process id keeps test processes running at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("des-enc-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(dir / "plain.bin", std::ios::binary).write(reinterpret_cast<const char*>(plain.data()),
                                                             std::streamsize(plain.size()));
    // Single DES lives in the legacy provider. Naming a provider stops the default one from
    // loading by itself, so both are named. Without -nopad the command would append a ninth
    // padding block's worth of bytes, and the sizes would differ.
    const std::string command = "openssl enc -des-ecb -nopad -provider legacy -provider default -K 0E329232EA6D0D73 -in '"
                                + (dir / "plain.bin").string() + "' -out '" + (dir / "cipher.bin").string()
                                + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(dir / "cipher.bin", std::ios::binary);
    const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove_all(dir);

    const Block key = fromHex("0E329232EA6D0D73");
    std::vector<uint8_t> cipher(plain.size());
    ASSERT_TRUE(DES(DES::kStandard).Crypt(cipher.data(), plain.data(), plain.size(), key.data(), 8, DES::ENCRYPT));
    EXPECT_EQ(cipher, expected);
}

// The first eight bytes are one key, the next eight the other. A 9-byte key leaves seven zeros in
// the second, and a 20-byte key has its last four bytes ignored.
TEST(DES, KeysOfNineToSixteenBytesAreTwoKeyTripleDes)
{
    const DES des(DES::kStandard);
    std::mt19937 rng(99);
    for (size_t keyLength : {9u, 12u, 16u, 20u}) {
        std::vector<uint8_t> key(keyLength);
        for (auto& b : key)
            b = uint8_t(rng());
        uint8_t k1[8] = {}, k2[8] = {};
        std::memcpy(k1, key.data(), 8);
        std::memcpy(k2, key.data() + 8, std::min<size_t>(keyLength - 8, 8));
        DES_key_schedule ks1, ks2;
        DES_set_key_unchecked(reinterpret_cast<DES_cblock*>(k1), &ks1);
        DES_set_key_unchecked(reinterpret_cast<DES_cblock*>(k2), &ks2);
        for (int i = 0; i < 20; ++i) {
            const Block in = randomBlock(rng);
            for (int enc : {DES_ENCRYPT, DES_DECRYPT}) {
                DES_cblock input, expected;
                std::memcpy(input, in.data(), 8);
                // The first schedule is passed again as the third key, which is what makes this
                // two-key triple DES.
                DES_ecb3_encrypt(&input, &expected, &ks1, &ks2, &ks1, enc);
                Block out{};
                ASSERT_TRUE(des.Crypt(out.data(), in.data(), 8, key.data(), keyLength,
                                      enc == DES_ENCRYPT ? DES::ENCRYPT : DES::DECRYPT));
                ASSERT_EQ(0, std::memcmp(out.data(), expected, 8)) << "key of " << keyLength << " bytes";
            }
        }
    }
}

// Compares each direction with the model, then deciphers the class's own output, so the two
// directions must also be inverses of each other.
TEST(DES, LyricVariantFollowsItsThreeRulesBothWays)
{
    const DES des(DES::kLyric);
    std::mt19937 rng(4836);
    for (int i = 0; i < 200; ++i) {
        const Block key = randomBlock(rng), in = randomBlock(rng);
        const BitwiseLyricDes reference(key);
        const Block cipher = ours(des, key, in, DES::ENCRYPT);
        ASSERT_EQ(cipher, reference.run(in, true)) << "block " << i;
        ASSERT_EQ(ours(des, key, in, DES::DECRYPT), reference.run(in, false)) << "block " << i;
        ASSERT_EQ(ours(des, key, cipher, DES::DECRYPT), in) << "block " << i;
    }
    // The variant is not standard DES, and ignores the top bit of each key
    // byte (PC-1 skips it under its bit order).
    const Block key = fromHex("133457799BBCDFF1"), plain = fromHex("0123456789ABCDEF");
    EXPECT_NE(ours(des, key, plain, DES::ENCRYPT), fromHex("85E813540F0AB405"));
    // 0x80 is bit 7 of a byte, positions 8, 16 and so on up to 64 in this numbering, and none of
    // them is in PC-1.
    Block flipped = key;
    for (auto& b : flipped)
        b ^= 0x80;
    EXPECT_EQ(ours(des, flipped, plain, DES::ENCRYPT), ours(des, key, plain, DES::ENCRYPT));
}

TEST(DES, CryptRefusesMissingArgumentsAndZeroFillsAShortLastBlock)
{
    const DES des;
    const Block key = fromHex("0102030405060708");
    uint8_t out[16] = {};
    const uint8_t in[8] = {1, 2, 3};
    EXPECT_FALSE(des.Crypt(nullptr, in, 8, key.data(), 8, DES::ENCRYPT));
    EXPECT_FALSE(des.Crypt(out, nullptr, 8, key.data(), 8, DES::ENCRYPT));
    EXPECT_FALSE(des.Crypt(out, in, 8, nullptr, 8, DES::ENCRYPT));
    EXPECT_FALSE(des.Crypt(out, in, 0, key.data(), 8, DES::ENCRYPT));

    // Three bytes of input on the heap, exactly: under ASan a read past them
    // fails the test. They encipher as the block padded with zeros.
    std::unique_ptr<uint8_t[]> three(new uint8_t[3]{1, 2, 3});
    // The output needs room for a whole block even when the input has three bytes.
    uint8_t padded[8] = {};
    ASSERT_TRUE(des.Crypt(padded, three.get(), 3, key.data(), 8, DES::ENCRYPT));
    uint8_t whole[8] = {};
    ASSERT_TRUE(des.Crypt(whole, in, 8, key.data(), 8, DES::ENCRYPT));
    EXPECT_EQ(0, std::memcmp(padded, whole, 8));
    // A short key is zero-filled.
    const uint8_t shortKey[3] = {1, 2, 3};
    const uint8_t filledKey[8] = {1, 2, 3};
    uint8_t a[8], b[8];
    ASSERT_TRUE(des.Crypt(a, in, 8, shortKey, 3, DES::ENCRYPT));
    ASSERT_TRUE(des.Crypt(b, in, 8, filledKey, 8, DES::ENCRYPT));
    EXPECT_EQ(0, std::memcmp(a, b, 8));
}

TEST(DES, SelectKeyTakesTheSumOfTheSelectorsBytesModTen)
{
    std::array<std::string, 10> keys;
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = std::string(8, char('0' + i));
    // "AAAAAAAAAA": 10 x 65 = 650, index 0; "AAAAAAAAAB": 651, index 1; bytes
    // above 127 count as unsigned: 0xFF + 9 x 'A' = 255 + 585 = 840, index 0.
    EXPECT_EQ(DES::SelectKey("AAAAAAAAAA", keys), keys[0]);
    EXPECT_EQ(DES::SelectKey("AAAAAAAAAB", keys), keys[1]);
    EXPECT_EQ(DES::SelectKey("zzzzzzzzzz", keys), keys[(122 * 10) % 10]);
    // The bytes add up to 1015, so this picks index 5, a case away from the first two keys.
    EXPECT_EQ(DES::SelectKey("abcdefghij", keys), keys[(97 + 98 + 99 + 100 + 101 + 102 + 103 + 104 + 105 + 106) % 10]);
    // The literal is split because a hex escape runs on over hex digits, and 'A' is one. Read as
    // signed, 0xFF would make the sum 584 and pick index 4.
    EXPECT_EQ(DES::SelectKey("\xFF" "AAAAAAAAA", keys), keys[0]);
}

TEST(DES, DecryptFileKeepsWholeBlocksAndEndsTheTextAtItsLength)
{
    const DES des;
    const Block key = fromHex("4C7972696B657921");
    // Starts at a value no case expects, so the zero checked below must have been written by
    // DecryptFile.
    int32_t length = -5;
    EXPECT_TRUE(des.DecryptFile(nullptr, 0, key.data(), &length).empty());
    const uint8_t three[3] = {1, 0, 0};
    EXPECT_TRUE(des.DecryptFile(three, 3, key.data(), &length).empty());
    EXPECT_EQ(length, 0);

    // 4 to 11 bytes: no whole block, an empty text.
    for (size_t size = 4; size <= 11; ++size) {
        std::vector<uint8_t> image(size, 0x41);
        // The first four bytes hold the length, low byte first, so this image declares 8. That
        // number is reported even though no block could be deciphered, and the result is just the
        // terminating zero.
        image[0] = 8;
        image[1] = image[2] = image[3] = 0;
        const auto plain = des.DecryptFile(image.data(), image.size(), key.data(), &length);
        ASSERT_EQ(plain.size(), 1u) << size;
        EXPECT_EQ(plain[0], 0) << size;
        EXPECT_EQ(length, 8);
    }

    const std::string text = "sixteen letters!and eight.";
    const std::string keyText(reinterpret_cast<const char*>(key.data()), 8);
    // 1 to 7 trailing bytes are ignored.
    for (size_t trailing = 0; trailing < 8; ++trailing) {
        const auto image = lyric_files::image(text, int32_t(text.size()), trailing, keyText);
        const auto plain = des.DecryptFile(image.data(), image.size(), key.data(), &length);
        // The text has 26 bytes, which take four blocks, 32 bytes, and one more byte for the
        // terminator. The size counts whole blocks, while the string ends at the declared length.
        ASSERT_EQ(plain.size(), 32u + 1) << trailing;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(plain.data())), text) << trailing;
    }
    // A length below the blocks ends the text there; one past them changes nothing.
    auto image = lyric_files::image(text, 7, 0, keyText);
    // The returned buffer lives until the end of the full expression, so its pointer is still
    // valid while the string is built from it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(des.DecryptFile(image.data(), image.size(), key.data(),
                                                                        &length).data())),
              "sixteen");
    EXPECT_EQ(length, 7);
    image = lyric_files::image(text, 1000, 0, keyText);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(des.DecryptFile(image.data(), image.size(), key.data(),
                                                                        &length).data())),
              text);
    image = lyric_files::image(text, -1, 0, keyText);
    // A negative length is handed back unchanged.
    des.DecryptFile(image.data(), image.size(), key.data(), &length);
    EXPECT_EQ(length, -1);
}

} // namespace
