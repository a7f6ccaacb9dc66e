// The envelope cipher against FIPS-197 and OpenSSL.
#include "RoomKernel/crypt/CRijndael.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <string>
#include <vector>

#include "RecordHex.h"

using Bytes = std::vector<uint8_t>;

namespace {

// The bytes differ on each run, so tests using them compare two implementations or a round trip,
// not a stored answer.
Bytes Random(size_t n)
{
    Bytes b(n);
    RAND_bytes(b.data(), int(n));
    return b;
}

// The reference side of the comparisons. With padding off the output is as long as the input, so
// ECB and CBC need plain to be whole 16-byte blocks. An empty iv means that none is passed.
Bytes OpenSslEncrypt(const EVP_CIPHER* cipher, const Bytes& key, const Bytes& iv, const Bytes& plain)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data());
    // With padding on, ECB and CBC would append a whole block to these inputs and the deciphered
    // result would no longer equal plain.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(plain.size() + 32);
    int len = 0, tail = 0;
    EVP_EncryptUpdate(ctx, out.data(), &len, plain.data(), int(plain.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + len, &tail);
    EVP_CIPHER_CTX_free(ctx);
    // The buffer was made 32 bytes larger than needed; only what both calls reported writing is
    // kept.
    out.resize(size_t(len + tail));
    return out;
}

} // namespace

// Reaches the byte-wise rounds that wide blocks use, to hold them against the
// table-driven 16-byte rounds.
struct CRijndaelProbe {
    static void EncipherGeneric(const CRijndael& c, const uint8_t* in, uint8_t* out) { c.EncipherGeneric(in, out); }
    static void DecipherGeneric(const CRijndael& c, const uint8_t* in, uint8_t* out) { c.DecipherGeneric(in, out); }
};

TEST(CRijndael, Fips197KnownAnswers)
{
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        // Appendix B and C.1 to C.3.
        { "2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32" },
        { "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a" },
        { "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
          "dda97ca4864cdfe06eaf70a0ec0d7191" },
        { "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
          "8ea2b7ca516745bfeafc49904b496089" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Bytes key = recordhex::H(c.key), plain = recordhex::H(c.plain), expected = recordhex::H(c.cipher);
        CRijndael aes;
        // The arguments are key, IV, key length and block length, the lengths in bytes. No IV is
        // needed, as single blocks and ECB do not chain.
        aes.SetKey(key.data(), nullptr, int32_t(key.size()), 16);
        ASSERT_TRUE(aes.IsKeyReady());
        Bytes out(16);
        aes.EncipherBlock(plain.data(), out.data());
        EXPECT_EQ(out, expected);
        aes.DecipherBlock(expected.data(), out.data());
        EXPECT_EQ(out, plain);
        // The same block goes through the buffer call too, so both ways of deciphering are held to
        // the published answer.
        aes.DecipherBuffer(expected.data(), out.data(), 16, CRijndael::ECB);
        EXPECT_EQ(out, plain);
    }
}

TEST(CRijndael, DeciphersWhatOpenSslEnciphersInEveryMode)
{
    for (int round = 0; round < 20; ++round) {
        // Lengths run from one block to seven: round 6 gives 16 * 7 = 112 bytes and round 7 is
        // back at 16.
        Bytes key = Random(16), iv = Random(16), plain = Random(16 * size_t(1 + round % 7));
        struct Mode {
            int32_t mode;
            const EVP_CIPHER* cipher;
        };
        for (Mode m : { Mode { CRijndael::ECB, EVP_aes_128_ecb() }, Mode { CRijndael::CBC, EVP_aes_128_cbc() },
                        Mode { CRijndael::CFB, EVP_aes_128_cfb128() } }) {
            SCOPED_TRACE(m.mode);
            Bytes cipher = OpenSslEncrypt(m.cipher, key, m.mode == CRijndael::ECB ? Bytes {} : iv, plain);
            // A new object for each mode, because the chaining value moves on as data is
            // deciphered and would spoil the next mode's first block.
            CRijndael aes;
            aes.SetKey(key.data(), iv.data(), 16, 16);
            Bytes out(cipher.size());
            aes.DecipherBuffer(cipher.data(), out.data(), out.size(), m.mode);
            EXPECT_EQ(out, plain);
        }
    }
}

TEST(CRijndael, ChainCarriesAcrossCallsInCbc)
{
    Bytes key = Random(16), iv = Random(16), plain = Random(64);
    Bytes cipher = OpenSslEncrypt(EVP_aes_128_cbc(), key, iv, plain);
    CRijndael aes;
    aes.SetKey(key.data(), iv.data(), 16, 16);
    Bytes out(64);
    aes.DecipherBuffer(cipher.data(), out.data(), 32, CRijndael::CBC);
    // The first block here must be chained with cipher bytes 16 to 31, the last block of the call
    // before. Starting again from the IV would garble plain bytes 32 to 47.
    aes.DecipherBuffer(cipher.data() + 32, out.data() + 32, 32, CRijndael::CBC);
    EXPECT_EQ(out, plain);
}

TEST(CRijndael, RefusesBadKeysAndPartialBlocks)
{
    // The key holds 32 bytes, so the length 33 below has to be refused before the key is read.
    Bytes key = Random(32);
    for (int32_t keyLen : { 0, 8, 15, 17, 20, 33 }) {
        CRijndael aes;
        aes.SetKey(key.data(), nullptr, keyLen, 16);
        EXPECT_FALSE(aes.IsKeyReady()) << keyLen;
    }
    CRijndael noKey;
    noKey.SetKey(nullptr, nullptr, 16, 16);
    EXPECT_FALSE(noKey.IsKeyReady());
    CRijndael badBlock;
    // The key length is good here; 12 is refused as a block length.
    badBlock.SetKey(key.data(), nullptr, 16, 12);
    EXPECT_FALSE(badBlock.IsKeyReady());

    // The 0xAA fill makes any write to the output show up.
    Bytes in = Random(32), out(32, 0xAA);
    noKey.DecipherBuffer(in.data(), out.data(), 32, CRijndael::ECB);
    EXPECT_EQ(out, Bytes(32, 0xAA)) << "no key: output untouched";

    CRijndael aes;
    aes.SetKey(key.data(), nullptr, 16, 16);
    // 20 is one whole block and 4 bytes over. The call is refused as a whole, so not even the
    // first 16 bytes are deciphered.
    aes.DecipherBuffer(in.data(), out.data(), 20, CRijndael::ECB);
    EXPECT_EQ(out, Bytes(32, 0xAA)) << "partial block: output untouched";
    aes.DecipherBuffer(in.data(), out.data(), 0, CRijndael::ECB);
    EXPECT_EQ(out, Bytes(32, 0xAA));
}

// The count is the longer length in 4-byte words plus 6. A 16-byte key with a 24-byte block gives
// 24 / 4 + 6 = 12, and with a 32-byte block 14.
TEST(CRijndael, RoundCountsFollowTheLongerLength)
{
    struct Case {
        int32_t key, block, rounds;
    };
    Bytes key = Random(32);
    for (Case c : { Case { 16, 16, 10 }, Case { 24, 16, 12 }, Case { 16, 24, 12 }, Case { 24, 24, 12 },
                    Case { 32, 16, 14 }, Case { 16, 32, 14 }, Case { 32, 32, 14 } }) {
        CRijndael aes;
        aes.SetKey(key.data(), nullptr, c.key, c.block);
        EXPECT_EQ(aes.GetRounds(), c.rounds) << c.key << "/" << c.block;
    }
}

// Wide blocks have no OpenSSL counterpart here, so they are checked in two steps: the generic
// rounds must match the fast ones on 16-byte blocks, then 24 and 32-byte blocks must survive a
// round trip.
TEST(CRijndael, WideBlockRoundsAgreeWithTheFastPathAndInvert)
{
    for (int32_t keyLen : { 16, 24, 32 }) {
        Bytes key = Random(size_t(keyLen)), block = Random(16);
        CRijndael aes;
        aes.SetKey(key.data(), nullptr, keyLen, 16);
        Bytes fast(16), generic(16), back(16);
        aes.EncipherBlock(block.data(), fast.data());
        CRijndaelProbe::EncipherGeneric(aes, block.data(), generic.data());
        EXPECT_EQ(generic, fast) << keyLen;
        // Deciphers the fast path's output, so the generic inverse is checked against the other
        // implementation and not just against its own forward rounds.
        CRijndaelProbe::DecipherGeneric(aes, fast.data(), back.data());
        EXPECT_EQ(back, block) << keyLen;

        for (int32_t blockLen : { 24, 32 }) {
            Bytes wide = Random(size_t(blockLen));
            CRijndael w;
            w.SetKey(key.data(), nullptr, keyLen, blockLen);
            // Written with static_cast because Bytes enc(size_t(blockLen)) would be parsed as the
            // declaration of a function.
            Bytes enc(static_cast<size_t>(blockLen)), dec(static_cast<size_t>(blockLen));
            w.EncipherBlock(wide.data(), enc.data());
            // Without this, a pair of functions that merely copied the block would pass the round
            // trip below.
            EXPECT_NE(enc, wide);
            w.DecipherBuffer(enc.data(), dec.data(), dec.size(), CRijndael::ECB);
            EXPECT_EQ(dec, wide) << keyLen << "/" << blockLen;
        }
    }
}
