#include <gtest/gtest.h>

#include <openssl/blowfish.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RoomKernel/RecordHex.h"
#include "RoomKernel/base/BlowfishTables.h"
#include "account_kernel/AccountDefaults.h"
#include "account_kernel/pack/OBlowfish.h"

using recordhex::H;

namespace {

uint32_t LoadBE(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// OpenSSL's Blowfish on one block given as two words (its words are
// big-endian in the block; here they are passed as numbers). OpenSSL 3 marks
// these calls deprecated: the EVP form lives in the legacy provider. A pragma,
// as in a batch of files the header may have been read before any define.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
void OpenSslEncipher(const std::vector<uint8_t>& key, uint32_t& l, uint32_t& r)
{
    BF_KEY bf;
    BF_set_key(&bf, int(key.size()), key.data());
    BF_LONG data[2] = { l, r };
    BF_encrypt(data, &bf);
    l = data[0];
    r = data[1];
}
#pragma GCC diagnostic pop

const OBlowfish& WireCipher()
{
    static const OBlowfish cipher(kAccountDefaultWireKey);
    return cipher;
}

std::vector<uint8_t> Encrypt(const OBlowfish& bf, const std::vector<uint8_t>& plain)
{
    std::vector<uint8_t> out(plain.size() + 9);
    uint16_t len = 0;
    EXPECT_EQ(bf.Encrypt(plain.data(), uint16_t(plain.size()), out.data(), out.size(), len), 1);
    out.resize(len);
    return out;
}

// A message whose first deciphered block claims aiClaimed plain bytes, in a
// span of aiSpan bytes: enciphered straight through the block operation.
std::vector<uint8_t> ForgedMessage(const OBlowfish& bf, size_t aiSpan, uint16_t aiClaimed)
{
    std::vector<uint8_t> msg(aiSpan, 0x5A);
    msg[0] = uint8_t(aiClaimed);
    msg[1] = uint8_t(aiClaimed >> 8);
    for (size_t off = 0; off < aiSpan; off += 8) {
        uint32_t l, r;
        std::memcpy(&l, &msg[off], 4);   // little-endian host
        std::memcpy(&r, &msg[off + 4], 4);
        bf.EncipherBlock(l, r);
        std::memcpy(&msg[off], &l, 4);
        std::memcpy(&msg[off + 4], &r, 4);
    }
    return msg;
}

// The account variant written straight from its description: complemented F
// in every round, the halves exchanged and complemented at the end, and the
// key words built by OR-ing each sign-extended byte in before the shift.
class ReferenceVariant {
public:
    explicit ReferenceVariant(const std::string& key)
    {
        std::memcpy(P, kBlowfishInitP, sizeof(P));
        std::memcpy(S, kBlowfishInitS, sizeof(S));
        size_t j = 0;
        for (int i = 0; i < 18; ++i) {
            uint32_t w = 0;
            for (int k = 0; k < 4; ++k) {
                w = w | uint32_t(int32_t(int8_t(key[j])));
                w = w << 8;
                j = j + 1 == key.size() ? 0 : j + 1;
            }
            P[i] ^= w;
        }
        uint32_t l = 0, r = 0;
        for (int i = 0; i <= 16; i += 2) {
            Encipher(l, r);
            P[i] = l;
            P[i + 1] = r;
        }
        for (auto& box : S) {
            for (int i = 0; i <= 254; i += 2) {
                Encipher(l, r);
                box[i] = l;
                box[i + 1] = r;
            }
        }
    }

    void Encipher(uint32_t& outL, uint32_t& outR) const
    {
        uint32_t xL = outL, xR = outR;
        for (int i = 0; i < 16; ++i) {
            xL = xL ^ P[i];
            xR = xR ^ ~F(xL);
            std::swap(xL, xR);
        }
        std::swap(xL, xR);
        xR ^= P[16];
        xL ^= P[17];
        outL = ~xR;
        outR = ~xL;
    }

private:
    uint32_t F(uint32_t x) const
    {
        return ((S[0][x >> 24] + S[1][(x >> 16) & 255]) ^ S[2][(x >> 8) & 255]) + S[3][x & 255];
    }
    uint32_t P[18];
    uint32_t S[4][256];
};

} // namespace

TEST(OBlowfish, EncipheredSizeIsLengthPlusTwoRoundedToBlocks)
{
    const struct {
        size_t plain;
        size_t enciphered;
    } rows[] = {
        { 0, 8 },    // the length prefix alone still takes a block
        { 6, 8 },    // prefix and six bytes fill exactly one block
        { 7, 16 },   // one byte over spills into a second block
        { 14, 16 },
        { 15, 24 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.plain);
        EXPECT_EQ(Encrypt(WireCipher(), std::vector<uint8_t>(row.plain, 0xA5)).size(), row.enciphered);
    }
}

TEST(OBlowfish, EveryLengthUpTo3000RoundTrips)
{
    std::vector<uint8_t> plain;
    std::vector<uint8_t> back(3000);
    for (size_t n = 0; n <= 3000; ++n) {
        plain.resize(n);
        for (size_t i = 0; i < n; ++i) plain[i] = uint8_t(i * 131 + n * 7);
        const auto cipher = Encrypt(WireCipher(), plain);
        uint16_t len = 0xFFFF;
        ASSERT_EQ(WireCipher().Decrypt(cipher.data(), uint16_t(cipher.size()), back.data(), back.size(), len), 1) << n;
        ASSERT_EQ(len, n);
        ASSERT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + long(n)), plain) << n;
    }
}

TEST(OBlowfish, DecryptRefusesBadSpansAndOverlongLengths)
{
    std::vector<uint8_t> in(20008, 0);
    std::vector<uint8_t> out(20008, 0xEE);
    uint16_t len = 0;
    // Empty, not a multiple of 8, past the largest message.
    for (uint16_t n : { 0, 12, 20008 }) EXPECT_EQ(WireCipher().Decrypt(in.data(), n, out.data(), out.size(), len), -1) << n;
    EXPECT_EQ(WireCipher().Decrypt(nullptr, 8, out.data(), out.size(), len), -1);

    // A claimed length of N - 1 reaches past the message; N - 2 fills it exactly.
    const auto tooLong = ForgedMessage(WireCipher(), 24, 23);
    EXPECT_EQ(WireCipher().Decrypt(tooLong.data(), 24, out.data(), out.size(), len), -1);
    EXPECT_EQ(out[0], 0xEE) << "nothing is written on failure";
    const auto exact = ForgedMessage(WireCipher(), 24, 22);
    ASSERT_EQ(WireCipher().Decrypt(exact.data(), 24, out.data(), out.size(), len), 1);
    EXPECT_EQ(len, 22);
    EXPECT_EQ(out[21], 0x5A);

    // The output's room is respected even when the claim is sound.
    EXPECT_EQ(WireCipher().Decrypt(exact.data(), 24, out.data(), 21, len), -1);
}

TEST(OBlowfish, EncryptRefusesWhatWouldNotFit)
{
    std::vector<uint8_t> plain(100, 1), out(200);
    uint16_t len = 0;
    EXPECT_EQ(WireCipher().Encrypt(plain.data(), 14, out.data(), 15, len), -1);
    EXPECT_EQ(WireCipher().Encrypt(plain.data(), 14, out.data(), 16, len), 1);
    // A plain length whose enciphered form passes 16 bits would wrap.
    std::vector<uint8_t> huge(65535), hugeOut(65535 + 9);
    EXPECT_EQ(WireCipher().Encrypt(huge.data(), 65535, hugeOut.data(), hugeOut.size(), len), -1);
}

TEST(OBlowfish, FirstByteOfEachKeyGroupIsShiftedOut)
{
    // Keys differing only in byte 0 or byte 4 give the same cipher.
    const OBlowfish base("Tk,wbnlr");
    for (const char* other : { "Xk,wbnlr", "Tk,wXnlr", "\x01k,w\x7Fnlr" }) {
        SCOPED_TRACE(other);
        const OBlowfish variant(other);
        std::vector<uint8_t> plain(40, 0x33);
        EXPECT_EQ(Encrypt(variant, plain), Encrypt(base, plain));
    }
    // Byte 1 is not shifted out.
    EXPECT_NE(Encrypt(OBlowfish("TX,wbnlr"), std::vector<uint8_t>(8)), Encrypt(base, std::vector<uint8_t>(8)));
}

TEST(OBlowfish, WithEverySwitchOffItIsPublishedBlowfish)
{
    // Eric Young's vectors, then OpenSSL on random keys and blocks.
    const struct {
        const char *key, *plain, *cipher;
    } published[] = {
        { "0000000000000000", "0000000000000000", "4EF997456198DD78" },
        { "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A" },
        { "0123456789ABCDEF", "1111111111111111", "61F9C3802281B096" },
    };
    for (const auto& v : published) {
        SCOPED_TRACE(v.key);
        const auto key = H(v.key), plain = H(v.plain), cipher = H(v.cipher);
        const OBlowfish bf(key.data(), key.size(), OBlowfish::PUBLISHED);
        uint32_t l = LoadBE(plain.data()), r = LoadBE(plain.data() + 4);
        bf.EncipherBlock(l, r);
        EXPECT_EQ(l, LoadBE(cipher.data()));
        EXPECT_EQ(r, LoadBE(cipher.data() + 4));
        // And OpenSSL agrees on the same vector.
        uint32_t ol = LoadBE(plain.data()), orr = LoadBE(plain.data() + 4);
        OpenSslEncipher(key, ol, orr);
        EXPECT_EQ(ol, l);
        EXPECT_EQ(orr, r);
    }

    std::mt19937 rng(1321);
    for (int i = 0; i < 40; ++i) {
        std::vector<uint8_t> key(1 + rng() % 56);
        for (auto& b : key) b = uint8_t(rng());
        const OBlowfish bf(key.data(), key.size(), OBlowfish::PUBLISHED);
        const uint32_t l0 = rng(), r0 = rng();
        uint32_t l = l0, r = r0, ol = l0, orr = r0;
        bf.EncipherBlock(l, r);
        OpenSslEncipher(key, ol, orr);
        ASSERT_EQ(l, ol) << i;
        ASSERT_EQ(r, orr) << i;
        bf.DecipherBlock(l, r);
        ASSERT_EQ(l, l0);
        ASSERT_EQ(r, r0);
    }
}

TEST(OBlowfish, KeyQuirkAloneIsOpenSslWithEachGroupRotated)
{
    // ASCII key k1..k8 under the quirk = OpenSSL with k2 k3 k4 00 k6 k7 k8 00.
    std::mt19937 rng(7);
    for (const std::string& key : { std::string("Tk,wbnlr"), std::string("abcdefgh"), std::string("~ !09AZz") }) {
        SCOPED_TRACE(key);
        const OBlowfish bf(key, OBlowfish::KEY_QUIRK);
        const std::vector<uint8_t> rotated = { uint8_t(key[1]), uint8_t(key[2]), uint8_t(key[3]), 0,
                                               uint8_t(key[5]), uint8_t(key[6]), uint8_t(key[7]), 0 };
        for (int i = 0; i < 8; ++i) {
            uint32_t l = rng(), r = rng(), ol = l, orr = r;
            bf.EncipherBlock(l, r);
            OpenSslEncipher(rotated, ol, orr);
            EXPECT_EQ(l, ol);
            EXPECT_EQ(r, orr);
        }
    }
}

TEST(OBlowfish, FullVariantMatchesAReferenceWrittenFromItsSteps)
{
    std::mt19937 rng(109);
    // The wire key, a key with high-bit bytes (the sign extension shows) and a short key.
    for (const std::string& key : { std::string(kAccountDefaultWireKey), std::string("\xC3\xA9t\xE9\x80\xFF" "ab"),
                                   std::string("k3y") }) {
        const ReferenceVariant ref(key);
        const OBlowfish bf(key);
        for (int i = 0; i < 16; ++i) {
            const uint32_t l0 = rng(), r0 = rng();
            uint32_t l = l0, r = r0, rl = l0, rr = r0;
            bf.EncipherBlock(l, r);
            ref.Encipher(rl, rr);
            ASSERT_EQ(l, rl);
            ASSERT_EQ(r, rr);
            bf.DecipherBlock(l, r);
            ASSERT_EQ(l, l0);
            ASSERT_EQ(r, r0);
        }
    }
    // Each switch on its own changes the cipher, so none is idle.
    uint32_t results[4][2];
    const uint32_t variants[] = { OBlowfish::PUBLISHED, OBlowfish::COMPLEMENT_F, OBlowfish::FINAL_COMPLEMENT,
                                  OBlowfish::KEY_QUIRK };
    for (int v = 0; v < 4; ++v) {
        uint32_t l = 1, r = 2;
        OBlowfish(kAccountDefaultWireKey, variants[v]).EncipherBlock(l, r);
        results[v][0] = l;
        results[v][1] = r;
    }
    for (int v = 1; v < 4; ++v) EXPECT_NE(results[v][0], results[0][0]) << v;
}
