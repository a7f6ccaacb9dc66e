// The peers' own codecs against outside references: published Blowfish and
// AES vectors, OpenSSL's big numbers, and the frame sizes the protocol fixes.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "peers/CrsCodec.h"
#include "peers/MpsCodec.h"
#include "peers/RoomRecords.h"
#include "peers/ServerKeyAgreement.h"

#include <gtest/gtest.h>
#include <openssl/blowfish.h>

namespace peers {
namespace {

// A published block (two big-endian words) in the kernel's block layout, where
// each word is stored little-endian.
Bytes kernelBlock(std::string_view publishedHex)
{
    Bytes b = fromHex(publishedHex);
    std::reverse(b.begin(), b.begin() + 4);
    std::reverse(b.begin() + 4, b.end());
    return b;
}

struct BlowfishVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's Blowfish ECB vectors, the set OpenSSL and most ports test with.
const BlowfishVector kPublished[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
};

TEST(PeerBlowfish, OpenSslMatchesThePublishedVectors)
{
    for (const auto& v : kPublished) {
        Bytes key = fromHex(v.key);
        BF_KEY schedule;
        BF_set_key(&schedule, static_cast<int>(key.size()), key.data());
        Bytes block = fromHex(v.plain);
        Bytes out(8);
        BF_ecb_encrypt(block.data(), out.data(), &schedule, BF_ENCRYPT);
        EXPECT_EQ(toHex(out), toHex(fromHex(v.cipher))) << v.key;
    }
}

// The kernel's folding drops the first of every four key bytes and leaves the
// low byte zero, so a published key whose bytes 3 and 7 are zero is the
// kernel key [any, b0, b1, b2, any, b4, b5, b6]: the published vector must
// then come out, word for word, in the kernel's little-endian block layout.
TEST(PeerBlowfish, KernelVariantReproducesPublishedVectorsThroughTheFolding)
{
    struct Case {
        Bytes kernelKey;
        BlowfishVector published;
    };
    const Case cases[] = {
        {fromHex("0000000000000000"), kPublished[0]},
        {fromHex("AA300000BB000000"), kPublished[2]},
        {fromHex("7F30000001000000"), kPublished[2]},
    };
    for (const auto& c : cases) {
        PeerBlowfish cipher(std::string_view(reinterpret_cast<const char*>(c.kernelKey.data()), c.kernelKey.size()));
        Bytes block = kernelBlock(c.published.plain);
        cipher.encryptBlock(block.data());
        EXPECT_EQ(toHex(block), toHex(kernelBlock(c.published.cipher))) << toHex(c.kernelKey);
        cipher.decryptBlock(block.data());
        EXPECT_EQ(toHex(block), toHex(kernelBlock(c.published.plain)));
    }
}

TEST(PeerBlowfish, FoldingFollowsTheKernelRule)
{
    // "Raq,7vtK": word i takes bytes 4i+1..4i+3 (wrapping) and a zero low byte.
    auto words = foldKernelKey(toBytes(kRoomKernelKey));
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i], i % 2 == 0 ? 0x61712C00u : 0x76744B00u) << i;
        EXPECT_EQ(words[i] & 0xFF, 0u);
    }
    // Sign extension: a high second byte falls out, a high third or fourth
    // byte fills the bits above it with ones.
    struct Case {
        const char* key;
        uint32_t word;
    };
    const Case cases[] = {
        {"00000080", 0xFFFF8000u},
        {"00008000", 0xFF800000u},
        {"00810000", 0x81000000u},
        {"80000000", 0x00000000u},
        {"01020304", 0x02030400u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(foldKernelKey(fromHex(c.key))[0], c.word) << c.key;
}

TEST(CrsFrame, SizesFollowThePaddedBody)
{
    PeerBlowfish cipher;
    struct Case {
        size_t recordLength;
        size_t frameLength;
    };
    const Case cases[] = {{6, 21}, {7, 29}, {0, 21}, {2542, 2557}};
    for (const auto& c : cases) {
        Bytes record(c.recordLength, 0x5A);
        Bytes frame = packCrsFrame(cipher, record, 7);
        ASSERT_EQ(frame.size(), c.frameLength) << c.recordLength;
        size_t n = frame[3] | frame[4] << 8;
        EXPECT_EQ(n, c.frameLength - 13);
        EXPECT_EQ(toHex(std::span(frame).first(3)), "010203");
        EXPECT_EQ(frame[5], 1);
        EXPECT_EQ(frame[6] | frame[7] << 8, 7);
        EXPECT_EQ(toHex(std::span(frame).subspan(8 + n, 3)), "040506");
        EXPECT_EQ(static_cast<size_t>(frame[11 + n] | frame[12 + n] << 8), n);

        CrsFrame back = unpackCrsFrame(cipher, frame);
        ASSERT_EQ(back.status, CrsFrame::Status::Complete);
        EXPECT_EQ(back.record, record);
        EXPECT_EQ(back.sequence, 7);
    }
}

TEST(CrsFrame, UnpackNamesEachFault)
{
    PeerBlowfish cipher;
    Bytes good = packCrsFrame(cipher, toBytes("abcdefgh"), 1);
    auto with = [&](size_t at, uint8_t value) {
        Bytes b = good;
        b[at] = value;
        return b;
    };
    struct Case {
        const char* name;
        Bytes data;
        CrsFrame::Status status;
    };
    size_t n = good.size() - 13;
    Bytes tooLong = good;
    tooLong[3] = 0x08;
    tooLong[4] = 0x0A;  // 2568
    const Case cases[] = {
        {"twelve bytes", Bytes(good.begin(), good.begin() + 12), CrsFrame::Status::NeedMore},
        {"one byte short", Bytes(good.begin(), good.end() - 1), CrsFrame::Status::NeedMore},
        {"start marker", with(1, 9), CrsFrame::Status::BadStart},
        {"end marker", with(8 + n + 2, 9), CrsFrame::Status::BadEnd},
        {"trailing length", with(11 + n, static_cast<uint8_t>(n + 8)), CrsFrame::Status::BadTrailer},
        {"body not a block multiple", frameCrsBody(Bytes(12, 0), 0), CrsFrame::Status::BadBody},
        {"empty body", frameCrsBody({}, 0), CrsFrame::Status::BadBody},
        {"body over 2560", tooLong, CrsFrame::Status::TooLong},
    };
    for (const auto& c : cases)
        EXPECT_EQ(unpackCrsFrame(cipher, c.data).status, c.status) << c.name;

    // A whole frame followed by the start of the next: only the first is taken.
    Bytes two = good;
    two.insert(two.end(), good.begin(), good.begin() + 5);
    CrsFrame first = unpackCrsFrame(cipher, two);
    ASSERT_EQ(first.status, CrsFrame::Status::Complete);
    EXPECT_EQ(first.frameLength, good.size());

    // A plain length that claims more than the body holds does not decipher.
    ByteWriter lying;
    lying.u16(7).raw(toBytes("abcd")).u16(0);
    Bytes body = lying.take();
    for (size_t i = 0; i < body.size(); i += 8)
        cipher.encryptBlock(body.data() + i);
    EXPECT_EQ(unpackCrsFrame(cipher, frameCrsBody(body, 0)).status, CrsFrame::Status::BadBody);
}

TEST(MpsFrame, LayoutAndFaults)
{
    Bytes frame = packMpsFrame(toBytes("xyz"));
    EXPECT_EQ(toHex(frame), "030009000078797a07");
    MpsFrame back = unpackMpsFrame(frame);
    ASSERT_EQ(back.status, MpsFrame::Status::Complete);
    EXPECT_EQ(back.payload, toBytes("xyz"));
    EXPECT_EQ(back.frameLength, 9u);

    MpsFrame empty = unpackMpsFrame(fromHex("03 0006 0000 07"));
    EXPECT_EQ(empty.status, MpsFrame::Status::Complete);
    EXPECT_TRUE(empty.payload.empty());

    EXPECT_EQ(unpackMpsFrame(fromHex("04 0006 0000 07")).status, MpsFrame::Status::BadStart);
    EXPECT_EQ(unpackMpsFrame(fromHex("03 0006 0000 08")).status, MpsFrame::Status::BadEnd);
    EXPECT_EQ(unpackMpsFrame(fromHex("03 0005 0000")).status, MpsFrame::Status::BadLength);
    EXPECT_EQ(unpackMpsFrame(fromHex("03 0a07 0000")).status, MpsFrame::Status::BadLength);
    EXPECT_EQ(unpackMpsFrame(fromHex("03 0009 0000 7879")).status, MpsFrame::Status::NeedMore);
}

TEST(MpsRecords, AnswerPushAndRedirectLayouts)
{
    EXPECT_EQ(toHex(encodeMpsLoginAnswer(7, toBytes("ab"), 0x01020304)), "80010000010203040007000002" "6162");
    EXPECT_EQ(toHex(encodeMpsPushMessage(1, toBytes("hi"), 0x0A0B0C0D)), "000200000a0b0c0d010002" "6869");
    EXPECT_EQ(toHex(mpsRedirectText("10.1.2.3", 0x1F90)), "0a010203901f");
    EXPECT_EQ(toHex(mpsRedirectText("10.1.2.3", 0x1F90, Order::Big)), "0a0102031f90");
}

TEST(ServerKeyAgreement, AesMatchesFips197)
{
    Bytes key = fromHex("000102030405060708090a0b0c0d0e0f");
    Bytes plain = fromHex("00112233445566778899aabbccddeeff");
    EXPECT_EQ(toHex(aesEcbEncrypt(key, plain)), "69c4e0d86a7b0430d8cdb78070b4c55a");
    EXPECT_EQ(toHex(aesEcbDecrypt(key, fromHex("69c4e0d86a7b0430d8cdb78070b4c55a"))), toHex(plain));
    // A partial block is zero-padded before enciphering.
    EXPECT_EQ(aesEcbEncrypt(key, toBytes("abc")).size(), 16u);
    Bytes back = aesEcbDecrypt(key, aesEcbEncrypt(key, toBytes("abc")));
    EXPECT_EQ(toHex(back), "616263" + std::string(26, '0'));
}

Bytes le128(const char* bigEndianHex)
{
    Bytes b = fromHex(bigEndianHex);
    std::reverse(b.begin(), b.end());
    return b;
}

TEST(ServerKeyAgreement, ModulusChecks)
{
    // 2^128 - 159 is the largest 128-bit prime; (2^61 - 1)(2^31 - 1) is a
    // 92-bit composite with no factor below 1000.
    EXPECT_TRUE(isPrimeLe(le128("ffffffffffffffffffffffffffffff61")));
    EXPECT_FALSE(isPrimeLe(le128("000000000fffffffdfffffff80000001")));
    struct Case {
        const char* name;
        Bytes modulus;
        bool accepted;
    };
    const Case cases[] = {
        {"2^128 - 159", le128("ffffffffffffffffffffffffffffff61"), true},
        {"2^128 - 161 (composite)", le128("ffffffffffffffffffffffffffffff5f"), false},
        {"127-bit prime 2^127 - 1", le128("7fffffffffffffffffffffffffffffff"), false},
        {"15 bytes", Bytes(15, 0xff), false},
        {"empty", Bytes{}, false},
    };
    for (const auto& c : cases) {
        ServerKeyAgreement agreement;
        EXPECT_EQ(agreement.acceptModulus(c.modulus).empty(), c.accepted) << c.name;
    }
}

TEST(ServerKeyAgreement, BothSidesDeriveTheSameKey)
{
    Bytes p = le128("ffffffffffffffffffffffffffffff61");
    ServerKeyAgreement server;
    ASSERT_EQ(server.acceptModulus(p), "");
    Bytes B = server.serverValue();
    Bytes x = le128("0123456789abcdef0011223344556677");
    Bytes A = powModLe(Bytes{5}, x, p);
    ASSERT_EQ(server.acceptClientValue(A), "");
    EXPECT_EQ(server.key(), powModLe(B, x, p));
    EXPECT_EQ(B, powModLe(Bytes{5}, server.secret(), p));
    // Small known answer: 5^3 mod 23 = 10, little-endian in 16 bytes.
    Bytes ten(16, 0);
    ten[0] = 10;
    EXPECT_EQ(powModLe(Bytes{5}, Bytes{3}, Bytes{23}), ten);

    EXPECT_NE(server.acceptClientValue(Bytes(16, 0)), "");
    EXPECT_NE(server.acceptClientValue(p), "");
}

TEST(ServerKeyAgreement, SecretStaysWithinTwoToPMinusTwo)
{
    Bytes p = le128("ffffffffffffffffffffffffffffff61");
    Bytes pMinus2 = le128("ffffffffffffffffffffffffffffff5f");
    Bytes two(16, 0);
    two[0] = 2;
    auto notBelow = [](const Bytes& a, const Bytes& b) {  // a >= b, little-endian
        return !std::lexicographical_compare(a.rbegin(), a.rend(), b.rbegin(), b.rend());
    };
    ServerKeyAgreement server;
    ASSERT_EQ(server.acceptModulus(p), "");
    for (int i = 0; i < 200; ++i) {
        server.serverValue();
        EXPECT_TRUE(notBelow(server.secret(), two));
        EXPECT_TRUE(notBelow(pMinus2, server.secret()));
    }
}

TEST(RoomRecords, ChatLayoutByHand)
{
    ChatLine line{.roomId = 42, .type = 2, .fromUserId = 1001, .toUserId = 7,
                  .mood = "m", .control = "cc", .content = "hello"};
    // id 5383, room 42, target 7 (type 2), body 21+1+2+5 = 29, L1, "m", L2,
    // "cc", "hello", from 1001, to 7, type 2, sender 1001.
    EXPECT_EQ(toHex(encodeChat(line)),
              "0715" "2a000000" "0700000000000000" "1d00" "0100" "6d" "0200" "6363" "68656c6c6f"
              "e903000000000000" "0700000000000000" "02" "e903000000000000");
    line.type = 0;
    Bytes publicLine = encodeChat(line);
    EXPECT_EQ(toHex(std::span(publicLine).subspan(6, 8)), "0000000000000000");
    auto back = decodeChat(publicLine);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->content, "hello");
    EXPECT_EQ(back->toUserId, 7);
}

} // namespace
} // namespace peers
