// The key library against outside references: FIPS 180-1 for SHA-1, OpenSSL's
// big numbers for the arithmetic and primality, OpenSSL's AES for the envelope.
#include "RoomKernel/crypt/MyCryptLib.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint32_t>;

namespace {

// Lets unique_ptr release OpenSSL numbers with BN_free, also when a failed ASSERT leaves a test
// early.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// Words are stored least significant first, so { 1, 2 } means 2 * 2^32 + 1. The shifts lay the
// bytes out low to high whatever the machine's own byte order.
Bn ToBn(const Words& w)
{
    Bytes le(w.size() * 4);
    for (size_t i = 0; i < w.size(); ++i)
        for (int b = 0; b < 4; ++b) le[4 * i + b] = uint8_t(w[i] >> (8 * b));
    return Bn(BN_lebin2bn(le.data(), int(le.size()), nullptr));
}

// Pads the number with zero words up to n, so results compare equal to the library's fixed-width
// arrays. A number too large for n words makes OpenSSL return -1, which is recorded as a test
// failure.
Words FromBn(const BIGNUM* bn, size_t n)
{
    Bytes le(n * 4);
    EXPECT_GE(BN_bn2lebinpad(bn, le.data(), int(le.size())), 0);
    Words w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = uint32_t(le[4 * i]) | (uint32_t(le[4 * i + 1]) << 8) | (uint32_t(le[4 * i + 2]) << 16)
            | (uint32_t(le[4 * i + 3]) << 24);
    return w;
}

// Reads n words from a buffer of at least 4 * n bytes, low byte first.
Words FromBytes(const uint8_t* le, size_t n)
{
    Words w(n);
    for (size_t i = 0; i < n; ++i)
        w[i] = uint32_t(le[4 * i]) | (uint32_t(le[4 * i + 1]) << 8) | (uint32_t(le[4 * i + 2]) << 16)
            | (uint32_t(le[4 * i + 3]) << 24);
    return w;
}

// Fills only the low words and leaves the rest zero. The filled words can by chance be zero too,
// so callers that need a non-zero divisor, exponent or modulus must check afterwards.
Words RandomWords(size_t n, size_t significant)
{
    Words w(n, 0);
    RAND_bytes(reinterpret_cast<uint8_t*>(w.data()), int(significant * 4));
    return w;
}

// BN_dec2bn allocates the number because raw is null; the unique_ptr then owns it.
Words Dec(const char* text, size_t n)
{
    BIGNUM* raw = nullptr;
    BN_dec2bn(&raw, text);
    Bn bn(raw);
    return FromBn(bn.get(), n);
}

// BN_check_prime gives 1 for a probable prime, 0 for a composite and -1 on an error, so only 1
// counts as prime.
bool OpenSslPrime(const Words& w)
{
    Bn bn = ToBn(w);
    return BN_check_prime(bn.get(), nullptr, nullptr) == 1;
}

// A chunk of 0 hashes the text in one call; any other value feeds pieces of that size, the last
// one cut to what is left. An empty text in chunks makes no Update call at all.
std::string Sha1Hex(const std::string& text, size_t chunk = 0)
{
    MyCryptLib::Sha1Context ctx;
    MyCryptLib::Sha1Start(ctx);
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    if (chunk == 0) {
        MyCryptLib::Sha1Update(ctx, p, text.size());
    } else {
        for (size_t i = 0; i < text.size(); i += chunk)
            MyCryptLib::Sha1Update(ctx, p + i, std::min(chunk, text.size() - i));
    }
    uint8_t digest[20];
    MyCryptLib::Sha1Final(ctx, digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

} // namespace

TEST(MyCryptLibSha1, Fips180Vectors)
{
    struct Case {
        std::string text;
        const char* digest;
    };
    const Case cases[] = {
        { "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
        { std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f" },
        { "", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 10));
        EXPECT_EQ(Sha1Hex(c.text), c.digest);
        // Sizes 63, 64 and 65 leave the context's buffer just short of, at and just past a 64-byte
        // block.
        for (size_t chunk : { 1, 7, 63, 64, 65 }) {
            // A million one-byte updates would add time and little else, so the long text skips
            // that size.
            if (c.text.size() > 100000 && chunk < 7) continue;
            EXPECT_EQ(Sha1Hex(c.text, chunk), c.digest) << "in chunks of " << chunk;
        }
    }
}

// There is deliberately no second Sha1Start: the digests agree only if Final resets the state and
// the length count.
TEST(MyCryptLibSha1, FinalStartsTheContextAfresh)
{
    MyCryptLib::Sha1Context ctx;
    MyCryptLib::Sha1Start(ctx);
    uint8_t first[20], second[20];
    MyCryptLib::Sha1Update(ctx, reinterpret_cast<const uint8_t*>("abc"), 3);
    MyCryptLib::Sha1Final(ctx, first);
    MyCryptLib::Sha1Update(ctx, reinterpret_cast<const uint8_t*>("abc"), 3);
    MyCryptLib::Sha1Final(ctx, second);
    EXPECT_EQ(Bytes(first, first + 20), Bytes(second, second + 20));
}

TEST(MyCryptLibArithmetic, ModExpMatchesOpenSslOnRandom128BitValues)
{
    BN_CTX* bnCtx = BN_CTX_new();
    for (int i = 0; i < 300; ++i) {
        const size_t n = 4;
        // The base always gets four random words while the modulus has one to four, so the base is
        // often larger than the modulus and must be reduced. Exponent and modulus share the same
        // width in each round.
        Words x = RandomWords(n, n), e = RandomWords(n, 1 + size_t(i % 4)), m = RandomWords(n, 1 + size_t(i % 4));
        // ModExp refuses a zero modulus or exponent, so a random zero is replaced before the call.
        if (m[0] == 0 && MyCryptLib::Significant(m.data(), n) == 0) m[0] = 7;
        if (MyCryptLib::Significant(e.data(), n) == 0) e[0] = 3;
        Words y(n);
        ASSERT_EQ(MyCryptLib::ModExp(y.data(), x.data(), e.data(), m.data(), n), 0);
        Bn r(BN_new());
        ASSERT_EQ(BN_mod_exp(r.get(), ToBn(x).get(), ToBn(e).get(), ToBn(m).get(), bnCtx), 1);
        EXPECT_EQ(y, FromBn(r.get(), n)) << "case " << i;
    }
    BN_CTX_free(bnCtx);
}

TEST(MyCryptLibArithmetic, DivideMatchesOpenSslAcrossShapes)
{
    BN_CTX* bnCtx = BN_CTX_new();
    // Divisors of one to four significant words (the long division and the
    // one-word path), dividends of up to eight, with normalising shifts of
    // every size and top digits that force the quotient estimate down.
    for (int i = 0; i < 400; ++i) {
        // The divisor's width changes each round and the dividend's every fourth, so all 32 pairs
        // come up in 32 rounds. Round 13 has two and four words; round 3 has a four-word divisor
        // under a one-word dividend, where the quotient is usually 0 and the remainder the
        // dividend.
        size_t vs = 1 + size_t(i % 4), us = 1 + size_t((i / 4) % 8);
        Words u = RandomWords(8, us), v = RandomWords(4, vs);
        if (MyCryptLib::Significant(v.data(), 4) == 0) v[0] = 1;
        // Shifting the top word right by 0 to 30 bits varies its leading zeros, and with them the
        // normalising shift; round 35 shifts by 4.
        if (i % 5 == 0) v[vs - 1] >>= (i % 31);
        if (i % 7 == 0 && vs >= 2) {
            v[vs - 1] = 0x80000000u;
            v[vs - 2] = 0;
            u[us - 1] = 0x7FFFFFFFu;
        }
        // The shift above can clear a one-word divisor, so zero is ruled out a second time.
        if (MyCryptLib::Significant(v.data(), 4) == 0) v[0] = 1;
        Words q(8), r(4);
        ASSERT_EQ(MyCryptLib::Divide(q.data(), r.data(), u.data(), 8, v.data(), 4), 0);
        Bn bq(BN_new()), br(BN_new());
        ASSERT_EQ(BN_div(bq.get(), br.get(), ToBn(u).get(), ToBn(v).get(), bnCtx), 1);
        EXPECT_EQ(q, FromBn(bq.get(), 8)) << "case " << i;
        EXPECT_EQ(r, FromBn(br.get(), 4)) << "case " << i;
    }
    // Digits that make the first quotient estimate one too large after the
    // correction step, so the multiply-subtract goes negative and adds back.
    const Words hard[][2] = {
        { { 0, 0xFFFFFFFEu, 0x80000000u, 0, 0, 0, 0, 0 }, { 0xFFFFFFFFu, 0x80000000u, 0, 0 } },
        { { 3, 0, 0x80000000u, 0, 0, 0, 0, 0 }, { 1, 0, 0x20000000u, 0 } },
        { { 0, 0, 0x80000000u, 0x7FFFFFFFu, 0, 0, 0, 0 }, { 1, 0, 0x80000000u, 0 } },
    };
    for (const auto& c : hard) {
        Words q(8), r(4);
        ASSERT_EQ(MyCryptLib::Divide(q.data(), r.data(), c[0].data(), 8, c[1].data(), 4), 0);
        Bn bq(BN_new()), br(BN_new());
        BN_div(bq.get(), br.get(), ToBn(c[0]).get(), ToBn(c[1]).get(), bnCtx);
        EXPECT_EQ(q, FromBn(bq.get(), 8));
        EXPECT_EQ(r, FromBn(br.get(), 4));
    }
    // A zero divisor is answered with -1 instead of a division fault.
    Words u = RandomWords(4, 4), zero(4, 0), q(4), r(4);
    EXPECT_EQ(MyCryptLib::Divide(q.data(), r.data(), u.data(), 4, zero.data(), 4), -1);
    BN_CTX_free(bnCtx);
}

TEST(MyCryptLibArithmetic, ModMultAndSquareMatchOpenSsl)
{
    BN_CTX* bnCtx = BN_CTX_new();
    for (int i = 0; i < 200; ++i) {
        const size_t n = 4;
        // The factors are not reduced first: a product of two four-word values needs up to eight
        // words before the modulus brings it back to four, so a product cut to four words would
        // give wrong results.
        Words a = RandomWords(n, n), b = RandomWords(n, n), m = RandomWords(n, 1 + size_t(i % 4));
        if (MyCryptLib::Significant(m.data(), n) == 0) m[0] = 3;
        Words prod(n), sq(n);
        ASSERT_EQ(MyCryptLib::ModMult(prod.data(), a.data(), b.data(), m.data(), n), 0);
        ASSERT_EQ(MyCryptLib::ModSquare(sq.data(), a.data(), m.data(), n), 0);
        Bn r(BN_new());
        BN_mod_mul(r.get(), ToBn(a).get(), ToBn(b).get(), ToBn(m).get(), bnCtx);
        EXPECT_EQ(prod, FromBn(r.get(), n));
        BN_mod_mul(r.get(), ToBn(a).get(), ToBn(a).get(), ToBn(m).get(), bnCtx);
        EXPECT_EQ(sq, FromBn(r.get(), n));
    }
    BN_CTX_free(bnCtx);
}

// Zero is refused with -1 whether it is the exponent or the modulus, so callers must look at the
// return value. ShortMod has no error code: with 0 as its third argument it returns 0, the same as
// an exact division.
TEST(MyCryptLibArithmetic, ModExpRefusesAZeroExponentOrModulus)
{
    Words x { 5, 0, 0, 0 }, zero(4, 0), m { 7, 0, 0, 0 }, e { 3, 0, 0, 0 }, y(4, 0xEE);
    EXPECT_EQ(MyCryptLib::ModExp(y.data(), x.data(), zero.data(), m.data(), 4), -1);
    EXPECT_EQ(MyCryptLib::ModExp(y.data(), x.data(), e.data(), zero.data(), 4), -1);
    EXPECT_EQ(MyCryptLib::ShortMod(nullptr, x.data(), 0, 4), 0u);
}

// The table mixes values below and above 1000 and widths of one to four words, so small primes,
// trial division and the probabilistic test are each reached. IsPrime gets four words each time
// and has to cope with leading zero words.
TEST(MyCryptLibPrimes, KnownPrimesAndComposites)
{
    struct Case {
        const char* value;
        int prime;
    };
    const Case cases[] = {
        { "3", 1 },
        { "5", 1 },
        { "997", 1 },
        { "1", 0 },
        { "2", 0 },  // even numbers are never taken
        { "9", 0 },
        { "999", 0 },
        { "1009", 1 },
        { "1022117", 0 },                                   // 1009 * 1013: no factor below 1000
        { "340282366920938463463374607431768211297", 1 },   // 2^128 - 159
        { "170141183460469231731687303715884105727", 1 },   // 2^127 - 1
        { "618970019642690137449562111", 1 },               // 2^89 - 1, three words
        { "4951760154835678088235319297", 0 },              // (2^61 - 1)(2^31 - 1)
        { "340282366920938463463374607431768211455", 0 },   // 2^128 - 1
        { "3215031751", 0 },                                // strong pseudoprime to bases 2, 3, 5, 7
    };
    MyCryptLib lib;
    for (const Case& c : cases) {
        Words w = Dec(c.value, 4);
        EXPECT_EQ(lib.IsPrime(w.data(), 4), c.prime) << c.value;
    }
}

TEST(MyCryptLibPrimes, AgreesWithOpenSslOnRandomOddNumbers)
{
    MyCryptLib lib;
    int primes = 0;
    for (int i = 0; i < 3000; ++i) {
        Words w = RandomWords(4, 1 + size_t(i % 4));
        // IsPrime never takes an even number, not even 2, while OpenSSL does take 2; odd input
        // keeps the two comparable.
        w[0] |= 1;
        bool ours = lib.IsPrime(w.data(), 4) == 1;
        EXPECT_EQ(ours, OpenSslPrime(w)) << i;
        primes += ours;
    }
    // Agreement on composites alone would prove little. About one odd 32-bit number in eleven is
    // prime, so the 750 one-word rounds alone should give far more than ten.
    EXPECT_GT(primes, 10);
}

TEST(MyCryptLibPrimes, TwoWordMultiplesOfThreeFailTrialDivision)
{
    MyCryptLib lib;
    Words w = Dec("18446744073709551615", 4);  // 2^64 - 1 = 3 * 5 * 17 * ...
    EXPECT_EQ(lib.IsPrime(w.data(), 4), 0);
}

TEST(MyCryptLibPrimes, PreparedModulusIsA128BitPrime)
{
    MyCryptLib a, b;
    uint8_t* pa = nullptr;
    uint8_t* pb = nullptr;
    int32_t wa = 0, wb = 0;
    EXPECT_EQ(a.PrepareModulus(pa, wa), 0);
    EXPECT_EQ(b.PrepareModulus(pb, wb), 0);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(wa, 4);
    Words p = FromBytes(pa, 4);
    // The top bit fixes the length at exactly 128 bits, and the low bit makes the number odd.
    EXPECT_TRUE(p[3] & 0x80000000u);
    EXPECT_TRUE(p[0] & 1u);
    EXPECT_EQ(MyCryptLib::BitLength(p.data(), 4), 128u);
    EXPECT_TRUE(OpenSslPrime(p));
    // The buffer handed out and the modulus the library keeps must be the same number, as AgreeKey
    // works with the kept one while the server gets the buffer.
    EXPECT_EQ(Words(a.GetModulus(), a.GetModulus() + 4), p);
    EXPECT_NE(Bytes(pa, pa + 16), Bytes(pb, pb + 16)) << "each library draws its own";
    MyCryptLib::FreeBuffer(pa);
    MyCryptLib::FreeBuffer(pb);
}

TEST(MyCryptLibPrimes, MakeRandomStaysWithinItsWidth)
{
    MyCryptLib lib;
    int seen[5] = {};
    for (int i = 0; i < 2000; ++i) {
        // Two words beyond the four requested hold a marker, so a write past the end shows.
        Words w(6, 0xDEADBEEF);
        size_t sig = lib.MakeRandom(w.data(), 4);
        ASSERT_LE(sig, 4u);
        EXPECT_EQ(w[4], 0xDEADBEEFu) << "writes only its n words";
        ++seen[MyCryptLib::Significant(w.data(), 4)];
    }
    // Filling all four words at random would nearly always give four significant ones. More than
    // 100 hits for each count in 2000 draws shows that the width is drawn as well.
    for (int c = 1; c <= 4; ++c) EXPECT_GT(seen[c], 100) << c << " words";
}

// The test plays the server with OpenSSL and never sees the library's key. Both sides reach
// 5^(a*b) mod p, the library from B and its own secret, the server from A and b, so an envelope
// sealed with the server's key opens only if the two agree.
TEST(MyCryptLibAgreement, KeyMatchesTheServersAndOpensItsEnvelopes)
{
    BN_CTX* bnCtx = BN_CTX_new();
    for (int round = 0; round < 5; ++round) {
        MyCryptLib lib;
        uint8_t* modulus = nullptr;
        int32_t words = 0;
        lib.PrepareModulus(modulus, words);
        Bn p(BN_lebin2bn(modulus, 16, nullptr));

        // The server: secret b, B = 5^b mod p; later K = A^b mod p.
        Bn b(BN_new()), big(BN_new()), k(BN_new()), g(BN_new());
        BN_rand_range(b.get(), p.get());
        BN_set_word(g.get(), 5);
        BN_mod_exp(big.get(), g.get(), b.get(), p.get(), bnCtx);
        Bytes serverValue(16);
        BN_bn2lebinpad(big.get(), serverValue.data(), 16);

        uint8_t* own = nullptr;
        // The length goes in as the modulus's word count, 4, and comes back as the size of the
        // value in bytes, 16.
        int32_t length = 4;
        ASSERT_EQ(lib.AgreeKey(serverValue.data(), own, length), 0);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(length, 16);
        Bn a(BN_lebin2bn(own, 16, nullptr));
        EXPECT_LT(BN_cmp(a.get(), p.get()), 0);
        EXPECT_FALSE(BN_is_one(a.get())) << "x = 0 or p - 1 would give A = 1";
        EXPECT_FALSE(BN_is_word(a.get(), 5)) << "x = 1 would give A = 5";
        BN_mod_exp(k.get(), a.get(), b.get(), p.get(), bnCtx);
        Bytes key(16);
        // The key is the shared number in 16 bytes, low byte first and padded with zeros; another
        // byte order would give a different AES key.
        BN_bn2lebinpad(k.get(), key.data(), 16);

        // An inner record of 20 bytes enciphered by the server: 32 bytes out.
        Bytes inner(20);
        RAND_bytes(inner.data(), 20);
        Bytes padded = inner;
        // AES works on 16-byte blocks, so 20 bytes are filled with zeros to 32.
        padded.resize(32, 0);
        Bytes sealed(32);
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
        int outLen = 0;
        EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
        // With padding off, EncryptUpdate writes both full blocks at once and no final call is
        // needed.
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        EVP_EncryptUpdate(ctx, sealed.data(), &outLen, padded.data(), 32);
        EVP_CIPHER_CTX_free(ctx);

        int32_t envLen = 32;
        uint8_t* opened = lib.DecryptEnvelope(sealed.data(), envLen);
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(envLen, 32);
        // The opened text still has its zero fill: the returned length is the padded 32, not the
        // inner record's 20.
        EXPECT_EQ(Bytes(opened, opened + 32), padded);
        MyCryptLib::FreeBuffer(opened);
        MyCryptLib::FreeBuffer(own);
        MyCryptLib::FreeBuffer(modulus);
    }
    BN_CTX_free(bnCtx);
}

TEST(MyCryptLibAgreement, RefusesWithoutModulusOrServerValue)
{
    MyCryptLib lib;
    uint8_t value[16] = { 9 };
    uint8_t* own = nullptr;
    int32_t length = 4;
    EXPECT_EQ(lib.AgreeKey(value, own, length), -1) << "no modulus yet";
    EXPECT_EQ(own, nullptr);
    // A null server value returns 0 and not -1, so success alone does not mean there is a value to
    // send; the caller has to check the pointer as well.
    EXPECT_EQ(lib.AgreeKey(nullptr, own, length), 0);
    EXPECT_EQ(own, nullptr);

    uint8_t* modulus = nullptr;
    int32_t words = 0;
    lib.PrepareModulus(modulus, words);
    // The library now has a four-word modulus, so a count of 3 is refused and no buffer is handed
    // out.
    length = 3;
    EXPECT_EQ(lib.AgreeKey(value, own, length), -1) << "word count other than the modulus's";
    EXPECT_EQ(own, nullptr);
    MyCryptLib::FreeBuffer(modulus);
}

TEST(MyCryptLibAgreement, EnvelopeRoundsUpAndStaysZeroWithoutKey)
{
    MyCryptLib lib;
    Bytes data(20, 0x5A);
    int32_t length = 20;
    uint8_t* out = lib.DecryptEnvelope(data.data(), length);
    ASSERT_NE(out, nullptr);
    // 20 is rounded up to the next multiple of 16. Without an agreed key the buffer is still
    // returned, all zeros, so a non-null result does not show that anything was deciphered.
    EXPECT_EQ(length, 32);
    EXPECT_EQ(Bytes(out, out + 32), Bytes(32, 0)) << "no key: the record id reads as 0";
    MyCryptLib::FreeBuffer(out);

    // The earlier call overwrote the length with 32, so it is set again. A null input and a length
    // of 0 both give null, with nothing to free.
    length = 20;
    EXPECT_EQ(lib.DecryptEnvelope(nullptr, length), nullptr);
    length = 0;
    EXPECT_EQ(lib.DecryptEnvelope(data.data(), length), nullptr);
}
