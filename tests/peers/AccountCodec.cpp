// OpenSSL 3 marks nothing used here deprecated; big numbers compute pi.
#include "peers/AccountCodec.h"

#include <openssl/bn.h>

#include <memory>
#include <utility>

namespace peers {
namespace {

// The first 18 words fill the P-array, the other 1024 the four S-boxes of 256 entries each, in
// that order.
constexpr size_t kWords = 18 + 4 * 256;

// pi = 16 atan(1/5) - 4 atan(1/239) in fixed point, then its fractional
// hexadecimal digits as 32-bit words: Blowfish's initial P-array and S-boxes.
std::array<uint32_t, kWords> computePiWords()
{
    const int fractionBits = int(kWords * 32);
    const int guardBits = 64;
    using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
    // Sums the series 1/x - 1/(3x^3) + 1/(5x^5) - ... in integers scaled by a power of two. The
    // term holds the bare power of 1/x, and the odd divisor is applied to a copy, so the next
    // power starts from an undivided value. The loop ends once the term has shrunk to zero.
    auto atanInverse = [&](BN_ULONG x) {
        BnPtr one(BN_new(), BN_free), term(BN_new(), BN_free), sum(BN_new(), BN_free), part(BN_new(), BN_free);
        BN_one(one.get());
        // The 72 extra low bits absorb what the truncating divisions lose over thousands of terms,
        // even after the multiplication by 16; they are shifted out at the end.
        BN_lshift(one.get(), one.get(), fractionBits + guardBits + 8);
        BN_copy(term.get(), one.get());
        BN_div_word(term.get(), x);
        BN_copy(sum.get(), term.get());
        for (BN_ULONG n = 1; !BN_is_zero(term.get()); ++n) {
            BN_div_word(term.get(), x * x);
            BN_copy(part.get(), term.get());
            BN_div_word(part.get(), 2 * n + 1);
            if (n % 2 == 1) BN_sub(sum.get(), sum.get(), part.get());
            else BN_add(sum.get(), sum.get(), part.get());
        }
        return sum;
    };
    BnPtr a = atanInverse(5);
    BnPtr b = atanInverse(239);
    BN_mul_word(a.get(), 16);
    BN_mul_word(b.get(), 4);
    BnPtr pi(BN_new(), BN_free);
    BN_sub(pi.get(), a.get(), b.get());
    BN_rshift(pi.get(), pi.get(), guardBits + 8);
    // Drop the integer part 3.
    BnPtr three(BN_new(), BN_free);
    BN_set_word(three.get(), 3);
    BN_lshift(three.get(), three.get(), fractionBits);
    BN_sub(pi.get(), pi.get(), three.get());
    Bytes digits(kWords * 4);
    // Pads on the left to the full width, so leading zero digits would still keep every word in
    // its place.
    BN_bn2binpad(pi.get(), digits.data(), int(digits.size()));
    std::array<uint32_t, kWords> words {};
    for (size_t i = 0; i < kWords; ++i) {
        words[i] = uint32_t(digits[4 * i]) << 24 | uint32_t(digits[4 * i + 1]) << 16 | uint32_t(digits[4 * i + 2]) << 8 |
                   digits[4 * i + 3];
    }
    return words;
}

const std::array<uint32_t, kWords>& piWords()
{
    // Computed on the first call and kept, since the series is costly and each cipher needs the
    // same words.
    static const auto words = computePiWords();
    return words;
}

} // namespace

// Gives 0x243F6A88, the start of pi's hexadecimal fraction, as a quick check on the whole
// computation.
uint32_t AccountCipher::firstPiWord()
{
    return piWords()[0];
}

AccountCipher::AccountCipher(std::string_view key)
{
    const auto& pi = piWords();
    for (size_t i = 0; i < 18; ++i) m_p[i] = pi[i];
    for (size_t box = 0; box < 4; ++box) {
        for (size_t j = 0; j < 256; ++j) m_s[box][j] = pi[18 + box * 256 + j];
    }
    size_t k = 0;
    for (auto& p : m_p) {
        uint32_t word = 0;
        // The key repeats cyclically over the 18 words, k running on from one word to the next. An
        // empty key leaves the P-array as pi's digits and avoids a modulo by zero.
        for (int n = 0; n < 4 && !key.empty(); ++n) {
            word |= uint32_t(int32_t(int8_t(key[k])));
            word <<= 8;
            k = (k + 1) % key.size();
        }
        p ^= word;
    }
    // Each result feeds the next encipherment, which already uses the entries just replaced. The
    // P-array must therefore be finished before the S-boxes, and the boxes filled in order.
    uint32_t l = 0, r = 0;
    for (size_t i = 0; i < 18; i += 2) {
        encipherBlock(l, r);
        m_p[i] = l;
        m_p[i + 1] = r;
    }
    for (auto& box : m_s) {
        for (size_t j = 0; j < 256; j += 2) {
            encipherBlock(l, r);
            box[j] = l;
            box[j + 1] = r;
        }
    }
}

// Blowfish's round function with its result inverted; both directions share it, so they stay in
// step.
uint32_t AccountCipher::f(uint32_t x) const
{
    return ~(((m_s[0][x >> 24] + m_s[1][(x >> 16) & 255]) ^ m_s[2][(x >> 8) & 255]) + m_s[3][x & 255]);
}

void AccountCipher::encipherBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = left, r = right;
    for (int i = 0; i < 16; ++i) {
        l ^= m_p[size_t(i)];
        r ^= f(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= m_p[16];
    l ^= m_p[17];
    // The halves leave inverted and exchanged; decipherBlock undoes exactly this before running
    // the P-array backwards from 17 to 0.
    left = ~r;
    right = ~l;
}

void AccountCipher::decipherBlock(uint32_t& left, uint32_t& right) const
{
    uint32_t l = ~right, r = ~left;
    for (int i = 17; i > 1; --i) {
        l ^= m_p[size_t(i)];
        r ^= f(l);
        std::swap(l, r);
    }
    std::swap(l, r);
    r ^= m_p[1];
    l ^= m_p[0];
    left = l;
    right = r;
}

Bytes AccountCipher::encipher(std::span<const uint8_t> plain) const
{
    // The length goes in front so that decipher can tell data from zero padding: 11 bytes become
    // 13 with the length, then 16. Blocks are enciphered independently of each other.
    Bytes message = ByteWriter().u16(uint16_t(plain.size())).raw(plain).take();
    message.resize((message.size() + 7) / 8 * 8, 0);
    for (size_t off = 0; off < message.size(); off += 8) {
        uint32_t l = loadLe32(&message[off]), r = loadLe32(&message[off + 4]);
        encipherBlock(l, r);
        storeLe32(&message[off], l);
        storeLe32(&message[off + 4], r);
    }
    return message;
}

std::optional<Bytes> AccountCipher::decipher(std::span<const uint8_t> message) const
{
    // At least one whole block is needed: the length read and the subtraction of 2 below rely on
    // it.
    if (message.empty() || message.size() % 8 != 0) return std::nullopt;
    Bytes plain(message.begin(), message.end());
    for (size_t off = 0; off < plain.size(); off += 8) {
        uint32_t l = loadLe32(&plain[off]), r = loadLe32(&plain[off + 4]);
        decipherBlock(l, r);
        storeLe32(&plain[off], l);
        storeLe32(&plain[off + 4], r);
    }
    const size_t length = size_t(plain[0]) | size_t(plain[1]) << 8;
    // A 16-byte message can hold at most 14 bytes of data; a larger length is refused, not cut.
    if (length > plain.size() - 2) return std::nullopt;
    return Bytes(plain.begin() + 2, plain.begin() + 2 + long(length));
}

Bytes packAccountPayload(const AccountCipher& cipher, const AccountPack& pack)
{
    std::string token = pack.token;
    // The token field is always 32 bytes: shorter tokens are filled with NULs, longer ones cut.
    token.resize(32, '\0');
    const Bytes body = ByteWriter()
                           .u8(pack.flag)
                           .u16(uint16_t(pack.data.size()))
                           .raw(pack.data)
                           .u16(pack.sequence)
                           .u8(pack.kind)
                           .u8(pack.needReply)
                           .i64(pack.userId)
                           .raw(std::string_view(token))
                           .take();
    const Bytes datagram = ByteWriter().u16(pack.prefix).raw(cipher.encipher(body)).u32(101100).take();
    // The outer length does not count itself. With empty data the body is 47 bytes, enciphered to
    // 56; prefix and trailer make 62, and the payload is 64.
    return ByteWriter().u16(uint16_t(datagram.size())).raw(datagram).take();
}

std::optional<AccountPack> unpackAccountPayload(const AccountCipher& cipher, std::span<const uint8_t> payload)
{
    ByteReader framing(payload);
    const uint16_t length = framing.u16();
    // 14 is the smallest datagram: a 2-byte prefix, one 8-byte block and the 4-byte trailer. Bytes
    // beyond the stated length are ignored.
    if (!framing.ok() || length > framing.remaining() || length < 14) return std::nullopt;
    const auto datagram = payload.subspan(2, length);
    auto body = cipher.decipher(datagram.subspan(2, datagram.size() - 6));
    if (!body) return std::nullopt;
    ByteReader reader(*body);
    AccountPack pack;
    pack.prefix = uint16_t(datagram[0] | datagram[1] << 8);
    pack.flag = reader.u8();
    pack.data = reader.raw(reader.u16());
    pack.sequence = reader.u16();
    pack.kind = reader.u8();
    pack.needReply = reader.u8();
    pack.userId = reader.i64();
    const Bytes token = reader.raw(32);
    // One check after the last field covers all the reads above, so nothing half-read is returned.
    if (!reader.ok()) return std::nullopt;
    pack.token.assign(token.begin(), token.end());
    // Cuts the token at its first NUL, undoing the padding; without one, all 32 bytes belong to
    // it.
    pack.token.resize(pack.token.find('\0') == std::string::npos ? 32 : pack.token.find('\0'));
    return pack;
}

} // namespace peers
