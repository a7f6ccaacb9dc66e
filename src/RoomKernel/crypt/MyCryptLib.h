// The key library of the session-key agreement: multi-precision arithmetic on
// arrays of 32-bit words (least significant first), primes, a random source
// seeded from the operating system through SHA-1, and the AES cipher that the
// agreed key opens envelopes with. The three agreement operations lock the
// library, so the one-shot modulus thread and the network thread may share it;
// the arithmetic operations that draw random numbers are for whoever holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "RoomKernel/crypt/CRijndael.h"

class MyCryptLib {
public:
    enum {
        KEY_WORDS = 4,          // 128-bit modulus, exponents and key
        KEY_BYTES = 16,
        GENERATOR = 5,
        PRIME_ROUNDS = 10,      // Miller-Rabin rounds of the modulus search
        MT_WORDS = 624,
        SHA1_BYTES = 20,
    };

    struct Sha1Context {
        uint32_t aiState[5];
        uint64_t iBitCount;
        uint8_t aBuffer[64];
    };

    MyCryptLib();
    virtual ~MyCryptLib();
    MyCryptLib(const MyCryptLib&) = delete;
    MyCryptLib& operator=(const MyCryptLib&) = delete;

    // Makes a new random 128-bit prime p and keeps it; hands out a new 16-byte
    // copy (free with FreeBuffer) and the word count 4. Answers 0. Virtual so
    // that a library of a slow machine, which takes seconds, can stand in.
    virtual int32_t PrepareModulus(uint8_t*& apOut, int32_t& aiWordCount);

    // With the server's value B (aiLength words in, here 4): draws a secret x
    // in [2, p - 2], keys the session cipher with K = B^x mod p and hands out
    // A = 5^x mod p as a new buffer, aiLength then its byte count. Null B does
    // nothing and answers 0; -1 (nothing handed out) when no modulus has been
    // prepared or the word count is not the modulus's.
    int32_t AgreeKey(const uint8_t* apServerValue, uint8_t*& apOwnValue, int32_t& aiLength);

    // Deciphers aiLength bytes (taken as zero-padded to a multiple of 16, the
    // rounded length stored back) with the session key in ECB mode into a new
    // zeroed buffer. Null data or a length of 0 or less answers null. Without
    // a key the buffer stays zero.
    uint8_t* DecryptEnvelope(const uint8_t* apData, int32_t& aiLength);

    static void FreeBuffer(uint8_t* apBuffer) { delete[] apBuffer; }

    // Multi-precision arithmetic; every number has n words unless said otherwise.
    static void SetSmall(uint32_t* apA, uint32_t aiValue, size_t n);
    static size_t Significant(const uint32_t* apA, size_t n);  // words up to the highest non-zero one
    static size_t BitLength(const uint32_t* apA, size_t n);
    static int Compare(const uint32_t* apA, const uint32_t* apB, size_t n);
    // Quotient (aiULen words, may be null) and remainder (aiVLen words, may be
    // null) of u by v. -1 for a zero divisor or when memory runs out.
    static int Divide(uint32_t* apQ, uint32_t* apR, const uint32_t* apU, size_t aiULen, const uint32_t* apV,
                      size_t aiVLen);
    static int Mod(uint32_t* apR, const uint32_t* apU, size_t aiULen, const uint32_t* apV, size_t aiVLen);
    // Remainder of a by one word d (0 for d = 0); the quotient goes to apQ when given.
    static uint32_t ShortMod(uint32_t* apQ, const uint32_t* apA, uint32_t aiD, size_t n);
    static int ModMult(uint32_t* apA, const uint32_t* apX, const uint32_t* apY, const uint32_t* apM, size_t n);
    static int ModSquare(uint32_t* apA, const uint32_t* apX, const uint32_t* apM, size_t n);
    // y = x^e mod m; -1 when e is zero, m is zero or memory runs out.
    static int ModExp(uint32_t* apY, const uint32_t* apX, const uint32_t* apE, const uint32_t* apM, size_t n);

    // 1 prime, 0 not (also when memory runs out).
    int IsPrime(const uint32_t* apW, size_t n, size_t aiRounds = PRIME_ROUNDS);
    int MillerRabin(const uint32_t* apW, size_t n, size_t aiRounds);
    // A random n-word prime with the top and lowest bits set; its bit length.
    size_t MakePrime(uint32_t* apP, size_t n);
    // A random number of 1 to n significant words, its top word possibly
    // shortened; answers its significant word count.
    size_t MakeRandom(uint32_t* apA, size_t n);
    uint32_t RandomWord();
    // Four generator words' low bytes, the first the least significant.
    uint32_t RandomChoice();
    // A random value in [0, aiMax].
    uint32_t RandomAtMost(uint32_t aiMax);

    static void Sha1Start(Sha1Context& aCtx);
    static void Sha1Update(Sha1Context& aCtx, const uint8_t* apData, size_t aiLen);
    // Writes the 20-byte digest and starts the context afresh.
    static void Sha1Final(Sha1Context& aCtx, uint8_t apDigest[SHA1_BYTES]);

    // Chained SHA-1 output from a starting block the operating system gives.
    void SeedStream(uint8_t* apOut, size_t aiLen);

    // The modulus as words (null until prepared); for the holder of the library.
    const uint32_t* GetModulus() const { return m_pModulus; }

private:
    void Twist();

    std::mutex m_oMutex;  // the agreement operations
    uint32_t m_iMtIndex = 0;
    uint32_t m_aiMt[MT_WORDS] = {};
    bool m_bSeeded = false;
    CRijndael m_oCipher;
    uint32_t* m_pModulus = nullptr;  // KEY_WORDS words, owned
    uint32_t m_aiExponent[KEY_WORDS] = {};
};
