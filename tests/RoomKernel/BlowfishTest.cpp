#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "RoomKernel/CKernelSetting.h"
#include "RoomKernel/base/pack/NetPack/CBlowfish.h"
#include "RecordHex.h"

namespace {

uint32_t LoadBE(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t LoadLE(const uint8_t* p) { return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]; }
void StoreLE(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The published key schedule: key bytes taken big-endian, four per word,
// cycling over the key.
CBlowfish PublishedSchedule(const std::vector<uint8_t>& key)
{
    uint32_t words[CBlowfish::P_ENTRIES];
    size_t j = 0;
    for (auto& w : words) {
        w = 0;
        for (int k = 0; k < 4; ++k) {
            w = w << 8 | key[j];
            j = (j + 1) % key.size();
        }
    }
    return CBlowfish::FromKeyWords(words);
}

// Eric Young's published Blowfish ECB vectors (key, plaintext, ciphertext),
// blocks in the published big-endian word order.
struct KnownAnswer {
    const char* key;
    const char* plain;
    const char* cipher;
};

const KnownAnswer kPublished[] = {
    { "0000000000000000", "0000000000000000", "4EF997456198DD78" },
    { "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A" },
    { "3000000000000000", "1000000000000001", "7D856F9A613063F2" },
    { "1111111111111111", "1111111111111111", "2466DD878B963C9D" },
    { "0123456789ABCDEF", "1111111111111111", "61F9C3802281B096" },
    { "1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7" },
    { "FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D" },
    { "7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B" },
    { "0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0" },
};

TEST(CBlowfish, CoreMatchesPublishedVectors)
{
    for (const auto& v : kPublished) {
        SCOPED_TRACE(v.key);
        const CBlowfish bf = PublishedSchedule(recordhex::H(v.key));
        const auto plain = recordhex::H(v.plain);
        const auto cipher = recordhex::H(v.cipher);
        uint32_t l = LoadBE(plain.data());
        uint32_t r = LoadBE(plain.data() + 4);
        bf.EncipherBlock(l, r);
        EXPECT_EQ(l, LoadBE(cipher.data()));
        EXPECT_EQ(r, LoadBE(cipher.data() + 4));
        bf.DecipherBlock(l, r);
        EXPECT_EQ(l, LoadBE(plain.data()));
        EXPECT_EQ(r, LoadBE(plain.data() + 4));
    }
}

TEST(CBlowfish, KeyFoldingDropsFirstByteAndSignExtends)
{
    uint32_t words[CBlowfish::P_ENTRIES];
    const std::string key = "Raq,7vtK";
    CBlowfish::FoldKey(reinterpret_cast<const uint8_t*>(key.data()), key.size(), words);
    // Bytes below 0x80: k1 k2 k3 00, so the low byte is always 0.
    EXPECT_EQ(words[0], 0x61712C00u);  // "aq,"
    EXPECT_EQ(words[1], 0x76744B00u);  // "vtK"
    for (uint32_t w : words) EXPECT_EQ(w & 0xFF, 0u);
    EXPECT_EQ(words[17], words[1]);

    // A byte of 0x80 or more spreads its sign over the bits above it.
    const uint8_t high[] = { 0x01, 0x80, 0x02, 0x03 };
    CBlowfish::FoldKey(high, sizeof(high), words);
    EXPECT_EQ(words[0], 0x80020300u);
}

// The room cipher expressed through OpenSSL's standard Blowfish: a key that
// folds to words W under the room rule is the standard key made of the bytes
// of W, big-endian (72 bytes, one per P entry); the block words are read
// little-endian instead of big-endian.
struct OpenSslRoomCipher {
    explicit OpenSslRoomCipher(const std::vector<uint8_t>& roomKey)
    {
        std::vector<uint8_t> standardKey;
        size_t j = 0;
        for (int i = 0; i < 18; ++i) {
            uint32_t w = 0;
            for (int k = 0; k < 4; ++k) {
                w = (w | uint32_t(int32_t(int8_t(roomKey[j])))) << 8;
                j = (j + 1) % roomKey.size();
            }
            for (int b = 3; b >= 0; --b) standardKey.push_back(uint8_t(w >> (8 * b)));
        }
        BF_set_key(&key, int(standardKey.size()), standardKey.data());
    }

    std::vector<uint8_t> Body(const std::vector<uint8_t>& record) const
    {
        std::vector<uint8_t> body((2 + record.size() + 7) / 8 * 8, 0);
        body[0] = uint8_t(record.size());
        body[1] = uint8_t(record.size() >> 8);
        std::copy(record.begin(), record.end(), body.begin() + 2);
        for (size_t off = 0; off < body.size(); off += 8) {
            BF_LONG data[2] = { LoadLE(&body[off]), LoadLE(&body[off + 4]) };
            BF_encrypt(data, &key);
            StoreLE(&body[off], data[0]);
            StoreLE(&body[off + 4], data[1]);
        }
        return body;
    }

    BF_KEY key;
};

TEST(CBlowfish, RoomKeyMatchesOpenSslExpression)
{
    // For the room key the 72-byte form above equals the 8-byte standard key
    // "aq,\0vtK\0": the words repeat every two entries.
    const std::string roomKey = CKernelSetting::DEFAULT_BODY_CIPHER_KEY;
    EXPECT_EQ(roomKey, "Raq,7vtK");
    BF_KEY shortKey;
    const uint8_t equivalent[8] = { 'a', 'q', ',', 0, 'v', 't', 'K', 0 };
    BF_set_key(&shortKey, 8, equivalent);
    const OpenSslRoomCipher reference(std::vector<uint8_t>(roomKey.begin(), roomKey.end()));
    EXPECT_EQ(std::memcmp(&shortKey, &reference.key, sizeof(BF_KEY)), 0);

    const CBlowfish bf;  // keyed from the kernel setting
    std::mt19937 rng(20240601);
    for (size_t len : { 0u, 1u, 5u, 6u, 7u, 14u, 100u, 2558u }) {
        SCOPED_TRACE(len);
        std::vector<uint8_t> record(len);
        for (auto& b : record) b = uint8_t(rng());
        std::vector<uint8_t> out(CBlowfish::GetEncryptedLength(len));
        uint16_t outLen = 0;
        ASSERT_EQ(bf.Encrypt(record.data(), len, out.data(), out.size(), outLen), 1);
        EXPECT_EQ(outLen, out.size());
        EXPECT_EQ(out, reference.Body(record));

        std::vector<uint8_t> back(len + 1, 0xEE);
        uint16_t backLen = 0;
        ASSERT_EQ(bf.Decrypt(out.data(), out.size(), back.data(), back.size(), backLen), 1);
        EXPECT_EQ(backLen, len);
        EXPECT_TRUE(std::equal(record.begin(), record.end(), back.begin()));
        EXPECT_EQ(back[len], 0xEE);  // nothing written past the plain bytes
    }
}

TEST(CBlowfish, HighKeyBytesMatchOpenSslExpression)
{
    const std::vector<uint8_t> key = { 0xBA, 0xC5, 0x01, 0xFF, 0x80, 0x7F, 0x00 };
    const CBlowfish bf(key.data(), key.size());
    const OpenSslRoomCipher reference(key);
    const std::vector<uint8_t> record = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13 };
    std::vector<uint8_t> out(16);
    uint16_t outLen = 0;
    ASSERT_EQ(bf.Encrypt(record.data(), record.size(), out.data(), out.size(), outLen), 1);
    EXPECT_EQ(out, reference.Body(record));
}

TEST(CBlowfish, BodyLengthIsPlainPlusTwoRoundedToEight)
{
    const struct {
        size_t plain;
        size_t body;
    } cases[] = { { 0, 8 }, { 6, 8 }, { 7, 16 }, { 14, 16 }, { 15, 24 }, { 2542, 2544 }, { 2543, 2552 }, { 2558, 2560 } };
    for (const auto& c : cases) EXPECT_EQ(CBlowfish::GetEncryptedLength(c.plain), c.body) << c.plain;
}

TEST(CBlowfish, RefusesWhatCannotBeCarried)
{
    const CBlowfish bf;
    uint8_t buf[64] = {};
    uint8_t out[64];
    uint16_t len = 0;
    // Output too small for the body.
    EXPECT_EQ(bf.Encrypt(buf, 7, out, 15, len), -1);
    EXPECT_EQ(bf.Encrypt(buf, 7, out, 16, len), 1);
    EXPECT_EQ(len, 16);

    uint8_t body[16];
    uint16_t bodyLen = 0;
    ASSERT_EQ(bf.Encrypt(buf, 10, body, sizeof(body), bodyLen), 1);
    EXPECT_EQ(bf.Decrypt(nullptr, 16, out, sizeof(out), len), -1);
    EXPECT_EQ(bf.Decrypt(body, 0, out, sizeof(out), len), -1);
    EXPECT_EQ(bf.Decrypt(body, 12, out, sizeof(out), len), -1);
    // Plain bytes that would not fit the caller's buffer.
    EXPECT_EQ(bf.Decrypt(body, 16, out, 9, len), -1);
    EXPECT_EQ(bf.Decrypt(body, 16, out, 10, len), 1);
    EXPECT_EQ(len, 10);

    // A deciphered length beyond the body: L = 0xFFFF in one block.
    uint8_t bad[8] = { 0xFF, 0xFF, 0, 0, 0, 0, 0, 0 };
    uint32_t l = LoadLE(bad), r = LoadLE(bad + 4);
    bf.EncipherBlock(l, r);
    StoreLE(bad, l);
    StoreLE(bad + 4, r);
    EXPECT_EQ(bf.Decrypt(bad, 8, out, sizeof(out), len), -1);
}

TEST(CBlowfish, KeySettingReachesCiphersBuiltAfterIt)
{
    const CBlowfish defaultKey;
    CKernelSetting::SetBodyCipherKey("Other-k1");
    const CBlowfish otherKey;
    CKernelSetting::SetBodyCipherKey(CKernelSetting::DEFAULT_BODY_CIPHER_KEY);
    const CBlowfish againDefault;

    const uint8_t record[] = { 'x', 'y' };
    uint8_t a[8], b[8], c[8];
    uint16_t len;
    defaultKey.Encrypt(record, 2, a, 8, len);
    otherKey.Encrypt(record, 2, b, 8, len);
    againDefault.Encrypt(record, 2, c, 8, len);
    EXPECT_NE(std::memcmp(a, b, 8), 0);
    EXPECT_EQ(std::memcmp(a, c, 8), 0);
}

} // namespace
