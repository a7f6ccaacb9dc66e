/*
 * Runs a key agreement in three steps that must come in order: PrepareModulus makes and keeps a
 * prime, AgreeKey raises the server's value to a secret exponent modulo that prime and keys the
 * cipher, and DecryptEnvelope deciphers with that key. The prime search and the exponent both draw
 * on one generator, whose state is filled from the operating system at the first draw. Each
 * modular product goes through Divide, the one place where long division is done. The modulus, the
 * cipher and the exponent are shared between calls and guarded by one mutex in those three steps;
 * a new modulus leaves the cipher's old key in place until the next AgreeKey.
 */
#include "RoomKernel/crypt/MyCryptLib.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <sys/random.h>
#include <unistd.h>

#include "RoomKernel/base/KernelLog.h"

namespace {

using Words = std::unique_ptr<uint32_t[]>;

// Zeroed scratch memory that frees itself. A failed allocation gives null instead of an exception,
// which is how the arithmetic can answer -1 when memory runs out; a count of 0 still gets one
// word.
Words NewWords(size_t n)
{
    Words w(new (std::nothrow) uint32_t[n == 0 ? 1 : n]);
    if (w) std::memset(w.get(), 0, sizeof(uint32_t) * (n == 0 ? 1 : n));
    return w;
}

// The 167 odd primes below 1000.
constexpr auto kSmallPrimes = [] {
    std::array<uint16_t, 167> primes {};
    size_t count = 0;
    for (uint16_t v = 3; v < 1000; v += 2) {
        bool prime = true;
        for (uint16_t d = 3; d * d <= v; d += 2)
            if (v % d == 0) {
                prime = false;
                break;
            }
        if (prime) primes[count++] = v;
    }
    return primes;
}();
// Checks the size as well as the contents: an array one entry too long would end in 0, not 997. A
// zero entry would do harm, because ShortMod answers 0 for a zero divisor and IsPrime would then
// take every larger number for composite.
static_assert(kSmallPrimes[0] == 3 && kSmallPrimes[166] == 997);

// Schoolbook product of two n-word numbers into 2n words. apOut must not overlap an input, since
// it is cleared before the inputs are read.
void Multiply(uint32_t* apOut, const uint32_t* apX, const uint32_t* apY, size_t n)
{
    std::memset(apOut, 0, sizeof(uint32_t) * 2 * n);
    for (size_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < n; ++j) {
            // Cannot overflow: the largest case, (2^32 - 1)^2 + 2 * (2^32 - 1), is exactly 2^64 -
            // 1.
            uint64_t t = uint64_t(apX[i]) * apY[j] + apOut[i + j] + carry;
            apOut[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        // A plain store is enough, because earlier rows reached no higher than word i + n - 1.
        apOut[i + n] = uint32_t(carry);
    }
}

// Squaring: the cross products once, doubled, then the squares.
void Square(uint32_t* apOut, const uint32_t* apX, size_t n)
{
    std::memset(apOut, 0, sizeof(uint32_t) * 2 * n);
    for (size_t i = 0; i < n; ++i) {
        uint64_t carry = 0;
        for (size_t j = i + 1; j < n; ++j) {
            uint64_t t = uint64_t(apX[i]) * apX[j] + apOut[i + j] + carry;
            apOut[i + j] = uint32_t(t);
            carry = t >> 32;
        }
        apOut[i + n] = uint32_t(carry);
    }
    // Doubles the cross products by shifting the whole number left one bit. Nothing is lost at the
    // top, since twice their sum is at most the square, which fits 2n words. With x = {3, 2} the
    // cross product 6 in word 1 becomes 12, and the squares 9 and 4 then land in words 0 and 2,
    // giving {9, 12, 4, 0}.
    uint32_t top = 0;
    for (size_t k = 0; k < 2 * n; ++k) {
        uint32_t next = apOut[k] >> 31;
        apOut[k] = (apOut[k] << 1) | top;
        top = next;
    }
    uint64_t carry = 0;
    for (size_t i = 0; i < n; ++i) {
        uint64_t t = uint64_t(apX[i]) * apX[i] + apOut[2 * i] + carry;
        apOut[2 * i] = uint32_t(t);
        t = (t >> 32) + apOut[2 * i + 1];
        apOut[2 * i + 1] = uint32_t(t);
        carry = t >> 32;
    }
}

// Adds one word in place and stops as soon as the carry dies out. True means that the sum ran past
// n words and has wrapped.
bool AddSmall(uint32_t* apA, uint32_t aiValue, size_t n)
{
    uint64_t carry = aiValue;
    for (size_t i = 0; i < n && carry != 0; ++i) {
        uint64_t t = uint64_t(apA[i]) + carry;
        apA[i] = uint32_t(t);
        carry = t >> 32;
    }
    return carry != 0;
}

// Subtracts one word in place, borrowing upwards: {0, 1} less 1 becomes {0xFFFFFFFF, 0}. The
// number must be at least aiValue, since a borrow out of the top word is dropped and not reported.
void SubSmall(uint32_t* apA, uint32_t aiValue, size_t n)
{
    uint64_t borrow = aiValue;
    for (size_t i = 0; i < n && borrow != 0; ++i) {
        uint64_t t = uint64_t(apA[i]) - borrow;
        apA[i] = uint32_t(t);
        borrow = (t >> 32) ? 1 : 0;
    }
}

// Least significant byte first, matching the word order, so the whole array reads as one
// little-endian number: the bytes 01 00 00 00 give 1. BytesFromWords is the exact inverse. SHA-1
// packs its words the other way round and does not use this pair.
void WordsFromBytes(uint32_t* apOut, const uint8_t* apIn, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        apOut[i] = uint32_t(apIn[4 * i]) | (uint32_t(apIn[4 * i + 1]) << 8) | (uint32_t(apIn[4 * i + 2]) << 16)
            | (uint32_t(apIn[4 * i + 3]) << 24);
}

void BytesFromWords(uint8_t* apOut, const uint32_t* apIn, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        for (size_t b = 0; b < 4; ++b) apOut[4 * i + b] = uint8_t(apIn[i] >> (8 * b));
}

// k must be 1 to 31; with 0 the right shift would be by 32, which is undefined for a 32-bit word.
uint32_t Rol(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

void Sha1Block(uint32_t aiState[5], const uint8_t* apBlock)
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t(apBlock[4 * i]) << 24) | (uint32_t(apBlock[4 * i + 1]) << 16)
            | (uint32_t(apBlock[4 * i + 2]) << 8) | uint32_t(apBlock[4 * i + 3]);
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = aiState[0], b = aiState[1], c = aiState[2], d = aiState[3], e = aiState[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        uint32_t t = Rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = Rol(b, 30);
        b = a;
        a = t;
    }
    aiState[0] += a;
    aiState[1] += b;
    aiState[2] += c;
    aiState[3] += d;
    aiState[4] += e;
}

// The seed must not be guessable: the kernel's secrets all grow from it.
void OsRandom(uint8_t* apOut, size_t aiLen)
{
    size_t got = 0;
    // getrandom may deliver only part of the request or be interrupted by a signal, so the loop
    // carries on from got. Any other failure leaves the bytes still wanted to /dev/urandom,
    // keeping those already received.
    while (got < aiLen) {
        ssize_t r = getrandom(apOut + got, aiLen - got, 0);
        if (r > 0) {
            got += size_t(r);
            continue;
        }
        if (r < 0 && errno == EINTR) continue;
        break;
    }
    if (got == aiLen) return;
    if (FILE* f = std::fopen("/dev/urandom", "rb")) {
        got += std::fread(apOut + got, 1, aiLen - got, f);
        std::fclose(f);
    }
    if (got < aiLen) {
        KernelLog("MyCryptLib: no system random source, seeding from the clock\n");
        timespec ts {};
        clock_gettime(CLOCK_REALTIME, &ts);
        uint64_t mix = uint64_t(ts.tv_nsec) ^ (uint64_t(ts.tv_sec) << 20) ^ (uint64_t(getpid()) << 40);
        for (size_t i = got; i < aiLen; ++i) {
            mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
            apOut[i] = uint8_t(mix >> 56);
        }
    }
}

} // namespace

MyCryptLib::MyCryptLib() = default;

MyCryptLib::~MyCryptLib() { delete[] m_pModulus; }

// ---- agreement ---------------------------------------------------------

int32_t MyCryptLib::PrepareModulus(uint8_t*& apOut, int32_t& aiWordCount)
{
    // Held through the whole prime search, so AgreeKey and DecryptEnvelope wait until it ends. The
    // mutex is not recursive: the helpers called from here must not lock it again.
    std::lock_guard<std::mutex> lock(m_oMutex);
    delete[] m_pModulus;
    // Cleared before the allocation, which can throw; otherwise the member would still point at
    // freed memory. It is set again only once the prime is complete.
    m_pModulus = nullptr;
    auto* p = new uint32_t[KEY_WORDS];
    MakePrime(p, KEY_WORDS);
    m_pModulus = p;
    apOut = new uint8_t[KEY_BYTES];
    BytesFromWords(apOut, p, KEY_WORDS);
    aiWordCount = KEY_WORDS;
    return 0;
}

int32_t MyCryptLib::AgreeKey(const uint8_t* apServerValue, uint8_t*& apOwnValue, int32_t& aiLength)
{
    // Answers 0 with apOwnValue and aiLength untouched, so 0 alone does not tell the caller that a
    // buffer was handed out.
    if (apServerValue == nullptr) return 0;
    std::lock_guard<std::mutex> lock(m_oMutex);
    // aiLength counts words on the way in and bytes on the way out. After a success it holds 16,
    // so a caller that reuses the variable must set it back to 4 or be turned away here.
    if (m_pModulus == nullptr || aiLength != KEY_WORDS) return -1;
    const size_t n = KEY_WORDS;
    const uint32_t* p = m_pModulus;

    // x in [2, p - 2]: 0 and 1 would give a known key, p - 1 a key of 1 or p - 1.
    uint32_t pMinus2[KEY_WORDS];
    std::memcpy(pMinus2, p, sizeof pMinus2);
    SubSmall(pMinus2, 2, n);
    uint32_t two[KEY_WORDS];
    SetSmall(two, 2, n);
    // MakeRandom may return fewer significant words, or a value outside the range, so the draw is
    // repeated until it fits.
    do {
        MakeRandom(m_aiExponent, n);
    } while (Compare(m_aiExponent, two, n) < 0 || Compare(m_aiExponent, pMinus2, n) > 0);

    uint32_t b[KEY_WORDS];
    WordsFromBytes(b, apServerValue, n);
    uint32_t k[KEY_WORDS];
    uint32_t g[KEY_WORDS];
    uint32_t a[KEY_WORDS];
    SetSmall(g, GENERATOR, n);
    // Both powers are computed before the cipher is touched, so a failure here leaves the previous
    // session key working.
    if (ModExp(k, b, m_aiExponent, p, n) != 0 || ModExp(a, g, m_aiExponent, p, n) != 0) return -1;

    uint8_t key[KEY_BYTES];
    BytesFromWords(key, k, n);
    m_oCipher.SetKey(key, nullptr, KEY_BYTES, KEY_BYTES);
    std::memset(key, 0, sizeof key);
    std::memset(k, 0, sizeof k);

    apOwnValue = new uint8_t[KEY_BYTES];
    BytesFromWords(apOwnValue, a, n);
    aiLength = KEY_BYTES;
    return 0;
}

uint8_t* MyCryptLib::DecryptEnvelope(const uint8_t* apData, int32_t& aiLength)
{
    if (apData == nullptr || aiLength <= 0) return nullptr;
    const size_t len = size_t(aiLength);
    // Rounds up to whole blocks: 17 bytes give (17 + 15) / 16 * 16 = 32, while 16 stay 16. The
    // input is copied to a padded buffer because the cipher would otherwise read past the caller's
    // data in the last block.
    const size_t rounded = (len + KEY_BYTES - 1) / KEY_BYTES * KEY_BYTES;
    auto* out = new uint8_t[rounded]();
    std::unique_ptr<uint8_t[]> padded(new uint8_t[rounded]());
    std::memcpy(padded.get(), apData, len);
    {
        // Only the deciphering needs the lock, as AgreeKey may be rekeying the same cipher on
        // another thread; the buffers belong to this call.
        std::lock_guard<std::mutex> lock(m_oMutex);
        m_oCipher.DecipherBuffer(padded.get(), out, rounded, CRijndael::ECB);
    }
    aiLength = int32_t(rounded);
    return out;
}

// ---- arithmetic --------------------------------------------------------

void MyCryptLib::SetSmall(uint32_t* apA, uint32_t aiValue, size_t n)
{
    if (n == 0) return;
    std::memset(apA, 0, sizeof(uint32_t) * n);
    apA[0] = aiValue;
}

size_t MyCryptLib::Significant(const uint32_t* apA, size_t n)
{
    while (n > 0 && apA[n - 1] == 0) --n;
    return n;
}

size_t MyCryptLib::BitLength(const uint32_t* apA, size_t n)
{
    size_t s = Significant(apA, n);
    if (s == 0) return 0;
    // The top significant word is non-zero here, as __builtin_clz requires. For {0, 1} the result
    // is 32 * 1 + (32 - 31) = 33.
    return 32 * (s - 1) + size_t(32 - __builtin_clz(apA[s - 1]));
}

// Starts at the most significant word, so the first difference decides. Both numbers must have n
// words; a shorter one has to be zero-extended first.
int MyCryptLib::Compare(const uint32_t* apA, const uint32_t* apB, size_t n)
{
    for (size_t i = n; i-- > 0;) {
        if (apA[i] > apB[i]) return 1;
        if (apA[i] < apB[i]) return -1;
    }
    return 0;
}

// Divides from the top word down. rem stays below aiD, so each quotient digit fits in 32 bits. apQ
// may be the same array as apA, because each word is read before its quotient is stored.
uint32_t MyCryptLib::ShortMod(uint32_t* apQ, const uint32_t* apA, uint32_t aiD, size_t n)
{
    if (aiD == 0) return 0;
    uint64_t rem = 0;
    for (size_t i = n; i-- > 0;) {
        uint64_t num = (rem << 32) | apA[i];
        if (apQ != nullptr) apQ[i] = uint32_t(num / aiD);
        rem = num % aiD;
    }
    return uint32_t(rem);
}

// Knuth's Algorithm D over 32-bit digits.
int MyCryptLib::Divide(uint32_t* apQ, uint32_t* apR, const uint32_t* apU, size_t aiULen, const uint32_t* apV,
                       size_t aiVLen)
{
    const size_t n = Significant(apV, aiVLen);
    if (n == 0) return -1;
    const size_t m = Significant(apU, aiULen);

    // Results are built in scratch arrays and copied out at the end, so apQ and apR may overlap
    // the inputs, and a failure leaves them unwritten. Words above the result come out as zero.
    Words q = NewWords(aiULen);
    Words r = NewWords(aiVLen);
    if (!q || !r) return -1;

    // A dividend with fewer significant words is smaller than the divisor: the quotient stays zero
    // and the dividend is the remainder.
    if (m < n) {
        std::memcpy(r.get(), apU, sizeof(uint32_t) * m);
    } else if (n == 1) {
        r[0] = ShortMod(q.get(), apU, apV[0], m);
    } else {
        // Shifts both numbers left until the divisor's top bit is set, which keeps each estimated
        // quotient digit close to the true one. The dividend gains a word for the bits pushed out.
        // A shift of 0 is handled apart, since shifting a word right by 32 is undefined.
        const int s = __builtin_clz(apV[n - 1]);
        Words vn = NewWords(n);
        Words un = NewWords(m + 1);
        if (!vn || !un) return -1;
        for (size_t i = n - 1; i > 0; --i)
            vn[i] = s == 0 ? apV[i] : (apV[i] << s) | (apV[i - 1] >> (32 - s));
        vn[0] = apV[0] << s;
        un[m] = s == 0 ? 0 : apU[m - 1] >> (32 - s);
        for (size_t i = m - 1; i > 0; --i)
            un[i] = s == 0 ? apU[i] : (apU[i] << s) | (apU[i - 1] >> (32 - s));
        un[0] = apU[0] << s;

        const uint64_t base = uint64_t(1) << 32;
        for (size_t j = m - n + 1; j-- > 0;) {
            uint64_t num = (uint64_t(un[j + n]) << 32) | un[j + n - 1];
            uint64_t qhat = num / vn[n - 1];
            uint64_t rhat = num % vn[n - 1];
            // Estimates the digit from the top two dividend words, then lowers it while the
            // divisor's second word shows it is too large. The loop must stop once rhat reaches
            // 2^32, because rhat << 32 would no longer fit.
            while (qhat >= base || qhat * vn[n - 2] > ((rhat << 32) | un[j + n - 2])) {
                --qhat;
                rhat += vn[n - 1];
                if (rhat >= base) break;
            }
            int64_t k = 0;
            int64_t t = 0;
            for (size_t i = 0; i < n; ++i) {
                uint64_t p = qhat * vn[i];
                t = int64_t(un[i + j]) - k - int64_t(p & 0xFFFFFFFFu);
                un[i + j] = uint32_t(t);
                // The next borrow is the product's high half plus whatever this word fell short
                // by; t >> 32 is negative when it did.
                k = int64_t(p >> 32) - (t >> 32);
            }
            t = int64_t(un[j + n]) - k;
            un[j + n] = uint32_t(t);
            // The estimate was still one too large and the subtraction went below zero, so the
            // divisor is added back once. The carry out of the top word cancels the earlier
            // borrow.
            if (t < 0) {
                --qhat;
                uint64_t c = 0;
                for (size_t i = 0; i < n; ++i) {
                    uint64_t sum = uint64_t(un[i + j]) + vn[i] + c;
                    un[i + j] = uint32_t(sum);
                    c = sum >> 32;
                }
                un[j + n] = uint32_t(uint64_t(un[j + n]) + c);
            }
            q[j] = uint32_t(qhat);
        }
        // Undoes the scaling: the quotient is unaffected by it, but the remainder was shifted left
        // by s along with the operands.
        for (size_t i = 0; i + 1 < n; ++i) r[i] = s == 0 ? un[i] : (un[i] >> s) | (un[i + 1] << (32 - s));
        r[n - 1] = un[n - 1] >> s;
    }
    if (apQ != nullptr) std::memcpy(apQ, q.get(), sizeof(uint32_t) * aiULen);
    if (apR != nullptr) std::memcpy(apR, r.get(), sizeof(uint32_t) * aiVLen);
    return 0;
}

int MyCryptLib::Mod(uint32_t* apR, const uint32_t* apU, size_t aiULen, const uint32_t* apV, size_t aiVLen)
{
    return Divide(nullptr, apR, apU, aiULen, apV, aiVLen);
}

int MyCryptLib::ModMult(uint32_t* apA, const uint32_t* apX, const uint32_t* apY, const uint32_t* apM, size_t n)
{
    Words product = NewWords(2 * n);
    if (!product) return -1;
    Multiply(product.get(), apX, apY, n);
    return Mod(apA, product.get(), 2 * n, apM, n);
}

int MyCryptLib::ModSquare(uint32_t* apA, const uint32_t* apX, const uint32_t* apM, size_t n)
{
    Words product = NewWords(2 * n);
    if (!product) return -1;
    Square(product.get(), apX, n);
    return Mod(apA, product.get(), 2 * n, apM, n);
}

// Square and multiply from the highest exponent bit down. That bit is covered by starting at y =
// x, so the loop begins one below it. For e = 5 (binary 101), y goes x, x^2, x^4, then x^5. For e
// = 1 the loop does not run and the answer is x mod m.
int MyCryptLib::ModExp(uint32_t* apY, const uint32_t* apX, const uint32_t* apE, const uint32_t* apM, size_t n)
{
    const size_t bits = BitLength(apE, n);
    if (bits == 0 || Significant(apM, n) == 0) return -1;
    Words x = NewWords(n);
    Words y = NewWords(n);
    if (!x || !y) return -1;
    if (Mod(x.get(), apX, n, apM, n) != 0) return -1;
    std::memcpy(y.get(), x.get(), sizeof(uint32_t) * n);
    for (size_t bit = bits - 1; bit-- > 0;) {
        // y may be both input and output, since the product has its own array and Divide writes
        // the remainder last.
        if (ModSquare(y.get(), y.get(), apM, n) != 0) return -1;
        if ((apE[bit / 32] >> (bit % 32)) & 1) {
            if (ModMult(y.get(), y.get(), x.get(), apM, n) != 0) return -1;
        }
    }
    std::memcpy(apY, y.get(), sizeof(uint32_t) * n);
    return 0;
}

// ---- primes ------------------------------------------------------------

int MyCryptLib::IsPrime(const uint32_t* apW, size_t n, size_t aiRounds)
{
    const size_t s = Significant(apW, n);
    if (s == 0 || (apW[0] & 1) == 0) return 0;
    // Small values are looked up, because the trial division below would reject each of these
    // primes as divisible by itself.
    if (s == 1 && apW[0] <= 997) {
        for (uint16_t p : kSmallPrimes)
            if (apW[0] == p) return 1;
        return 0;
    }
    for (uint16_t p : kSmallPrimes)
        if (ShortMod(nullptr, apW, p, s) == 0) return 0;
    return MillerRabin(apW, n, aiRounds);
}

int MyCryptLib::MillerRabin(const uint32_t* apW, size_t n, size_t aiRounds)
{
    const size_t sig = Significant(apW, n);
    if (sig == 0 || (sig == 1 && apW[0] < 2)) return 0;

    Words m1 = NewWords(n);  // N - 1
    Words d = NewWords(n);
    Words w = NewWords(n);
    Words y = NewWords(n);
    if (!m1 || !d || !w || !y) return 0;
    std::memcpy(m1.get(), apW, sizeof(uint32_t) * n);
    SubSmall(m1.get(), 1, n);
    std::memcpy(d.get(), m1.get(), sizeof(uint32_t) * n);
    size_t s = 0;
    // Splits N - 1 into d * 2^s with d odd. For N = 13, 12 becomes d = 3 and s = 2; base 2 then
    // gives 2^3 = 8, whose square 64 mod 13 is 12 = N - 1, so the round passes.
    while (Significant(d.get(), n) != 0 && (d[0] & 1) == 0) {
        for (size_t i = 0; i < n; ++i) d[i] = (d[i] >> 1) | (i + 1 < n ? d[i + 1] << 31 : 0);
        ++s;
    }
    const bool oneWord = Significant(m1.get(), n) <= 1;
    Words one = NewWords(n);
    if (!one) return 0;
    SetSmall(one.get(), 1, n);

    for (size_t round = 0; round < aiRounds; ++round) {
        // With N - 1 below 3 the range m1[0] - 2 could wrap below zero, so the base is fixed. For
        // N = 3 it gives y = 2 = N - 1, a pass.
        if (oneWord && m1[0] < 3) {
            SetSmall(w.get(), 2, n);
        } else {
            do {
                uint32_t maxExtra = oneWord ? m1[0] - 2 : 0xFFFFFFFFu - 2;  // N - 3, or 2^32 - 3
                SetSmall(w.get(), 0, n);
                uint64_t v = uint64_t(2) + RandomAtMost(maxExtra);
                w[0] = uint32_t(v);
                if (n > 1) w[1] = uint32_t(v >> 32);
            } while (Compare(w.get(), apW, n) >= 0);
        }
        if (ModExp(y.get(), w.get(), d.get(), apW, n) != 0) return 0;
        if (Compare(y.get(), one.get(), n) == 0 || Compare(y.get(), m1.get(), n) == 0) continue;
        bool passed = false;
        for (size_t i = 1; i < s; ++i) {
            if (ModSquare(y.get(), y.get(), apW, n) != 0) return 0;
            if (Compare(y.get(), m1.get(), n) == 0) {
                passed = true;
                break;
            }
            // Reaching 1 from a value that was neither 1 nor N - 1 means 1 has another square root
            // modulo N, which a prime does not allow.
            if (Compare(y.get(), one.get(), n) == 0) return 0;
        }
        if (!passed) return 0;
    }
    return 1;
}

size_t MyCryptLib::MakePrime(uint32_t* apP, size_t n)
{
    if (n == 0) return 0;
    for (;;) {
        for (size_t i = 0; i < n; ++i) apP[i] = RandomWord();
        // The top bit fixes the width at 32 * n bits and the low bit makes the candidate odd.
        // Steps of 2 keep it odd, and a sum past the width leaves at most 1, so a cleared top bit
        // reveals the wrap.
        apP[n - 1] |= 0x80000000u;
        apP[0] |= 1;
        bool ranPast = false;
        while (!IsPrime(apP, n, PRIME_ROUNDS)) {
            AddSmall(apP, 2, n);
            if ((apP[n - 1] & 0x80000000u) == 0) {
                ranPast = true;  // wrapped past the width: start over
                break;
            }
        }
        if (!ranPast) return BitLength(apP, n);
    }
}

size_t MyCryptLib::MakeRandom(uint32_t* apA, size_t n)
{
    if (n == 0) return 0;
    const size_t count = n == 1 ? 1 : size_t(RandomAtMost(uint32_t(n - 1))) + 1;
    // Words above the drawn count are zeroed, so the result is a full n-word number that Compare
    // and ModExp can take.
    for (size_t i = 0; i < n; ++i) apA[i] = i < count ? RandomWord() : 0;
    const uint32_t a = RandomAtMost(64);
    if (a >= 1 && a <= 31) apA[count - 1] &= 0xFFFFFFFFu >> a;
    return Significant(apA, n);
}

// ---- random source -----------------------------------------------------

void MyCryptLib::Twist()
{
    // Renews the state in place, so order matters: from i = 227 on, the index i + 397 wraps round
    // to words already renewed in this pass, as the Mersenne Twister requires.
    for (uint32_t i = 0; i < MT_WORDS; ++i) {
        uint32_t y = (m_aiMt[i] & 0x80000000u) | (m_aiMt[(i + 1) % MT_WORDS] & 0x7FFFFFFFu);
        m_aiMt[i] = m_aiMt[(i + 397) % MT_WORDS] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
    }
    m_iMtIndex = 0;
}

uint32_t MyCryptLib::RandomWord()
{
    // Seeding waits for the first draw. It cannot be left out, since an all-zero state twists into
    // itself and would yield only zeros. Setting the index to MT_WORDS makes the seed go through
    // Twist before a word is taken from it.
    if (!m_bSeeded) {
        uint8_t seed[MT_WORDS * 4];
        SeedStream(seed, sizeof seed);
        WordsFromBytes(m_aiMt, seed, MT_WORDS);
        std::memset(seed, 0, sizeof seed);
        m_bSeeded = true;
        m_iMtIndex = MT_WORDS;
    }
    if (m_iMtIndex >= MT_WORDS) Twist();
    uint32_t y = m_aiMt[m_iMtIndex++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

uint32_t MyCryptLib::RandomChoice()
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= (RandomWord() & 0xFFu) << (8 * i);
    return v;
}

uint32_t MyCryptLib::RandomAtMost(uint32_t aiMax)
{
    // Spreads the highest set bit downwards to get the smallest all-ones mask covering aiMax. For
    // 9 the mask is 15, and draws of 10 to 15 are thrown away; a remainder would favour the low
    // values instead. More than half of the masked values are in range, so few repeats are needed.
    uint32_t mask = aiMax;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    uint32_t v;
    do {
        v = RandomChoice() & mask;
    } while (v > aiMax);
    return v;
}

void MyCryptLib::SeedStream(uint8_t* apOut, size_t aiLen)
{
    uint8_t block[SHA1_BYTES];
    OsRandom(block, sizeof block);
    Sha1Context ctx;
    Sha1Start(ctx);
    size_t pos = 0;
    while (pos < aiLen) {
        Sha1Update(ctx, block, sizeof block);
        // Sha1Final also restarts the context, so each block is the digest of the previous 20
        // bytes alone. The generator's 2496-byte seed takes 124 whole digests and 16 bytes of the
        // next.
        Sha1Final(ctx, block);
        size_t take = aiLen - pos < sizeof block ? aiLen - pos : sizeof block;
        std::memcpy(apOut + pos, block, take);
        pos += take;
    }
    std::memset(block, 0, sizeof block);
}

// ---- SHA-1 -------------------------------------------------------------

void MyCryptLib::Sha1Start(Sha1Context& aCtx)
{
    aCtx.aiState[0] = 0x67452301u;
    aCtx.aiState[1] = 0xEFCDAB89u;
    aCtx.aiState[2] = 0x98BADCFEu;
    aCtx.aiState[3] = 0x10325476u;
    aCtx.aiState[4] = 0xC3D2E1F0u;
    aCtx.iBitCount = 0;
    std::memset(aCtx.aBuffer, 0, sizeof aCtx.aBuffer);
}

void MyCryptLib::Sha1Update(Sha1Context& aCtx, const uint8_t* apData, size_t aiLen)
{
    // The buffer's fill level is not stored but derived from the bit count, so it must be read
    // before the count is raised.
    size_t used = size_t((aCtx.iBitCount / 8) % 64);
    aCtx.iBitCount += uint64_t(aiLen) * 8;
    size_t i = 0;
    if (used > 0) {
        size_t take = aiLen < 64 - used ? aiLen : 64 - used;
        std::memcpy(aCtx.aBuffer + used, apData, take);
        i = take;
        used += take;
        if (used < 64) return;
        Sha1Block(aCtx.aiState, aCtx.aBuffer);
    }
    for (; i + 64 <= aiLen; i += 64) Sha1Block(aCtx.aiState, apData + i);
    if (i < aiLen) std::memcpy(aCtx.aBuffer, apData + i, aiLen - i);
}

void MyCryptLib::Sha1Final(Sha1Context& aCtx, uint8_t apDigest[SHA1_BYTES])
{
    // Saved first, because feeding the padding through Sha1Update raises the count, and the
    // trailer must hold the message's own length.
    const uint64_t bits = aCtx.iBitCount;
    uint8_t pad[72] = { 0x80 };
    size_t used = size_t((bits / 8) % 64);
    // Pads to 8 bytes short of a block boundary. A 3-byte message takes 53 bytes, and the length
    // then completes the block; with 60 bytes used there is no room left, so 60 more run into a
    // second block.
    size_t padLen = used < 56 ? 56 - used : 120 - used;
    Sha1Update(aCtx, pad, padLen);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (56 - 8 * i));
    Sha1Update(aCtx, length, 8);
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) apDigest[4 * i + b] = uint8_t(aCtx.aiState[i] >> (24 - 8 * b));
    Sha1Start(aCtx);
}
