/*
 * Plays the server half of a Diffie-Hellman exchange on OpenSSL big numbers and offers AES-128 ECB
 * for use with the resulting key. The calls must run in the order acceptModulus, serverValue,
 * acceptClientValue, since each relies on state the one before it stored. Unacceptable client
 * values come back as an error text, while failed allocations and a serverValue call without a
 * modulus throw.
 */
#include "peers/ServerKeyAgreement.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace peers {

namespace {

struct BnFree {
    // Wipes the number before freeing it, since the same deleter also serves secrets.
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Ctx = std::unique_ptr<BN_CTX, CtxFree>;

Bn fromLe(std::span<const uint8_t> bytes)
{
    // The first byte is the least significant, so 05 01 reads as 261. The null target makes
    // OpenSSL allocate the number.
    Bn n(BN_lebin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
    if (!n)
        throw std::bad_alloc();
    return n;
}

Bytes toLe(const BIGNUM* n, size_t width)
{
    Bytes out(width, 0);
    // Fills the high end with zeros: 5 in a width of 4 becomes 05 00 00 00. A number too large for
    // the width throws instead of being cut.
    if (BN_bn2lebinpad(n, out.data(), static_cast<int>(width)) < 0)
        throw std::length_error("number wider than its field");
    return out;
}

Bn newBn()
{
    Bn n(BN_new());
    if (!n)
        throw std::bad_alloc();
    return n;
}

Ctx newCtx()
{
    Ctx c(BN_CTX_new());
    if (!c)
        throw std::bad_alloc();
    return c;
}

} // namespace

Bytes powModLe(std::span<const uint8_t> base, std::span<const uint8_t> exponent,
               std::span<const uint8_t> modulus, size_t width)
{
    // For example, base 5, exponent 3 and modulus 23 give 125 mod 23 = 10. The result is below the
    // modulus, so a width equal to the modulus's size is enough.
    Bn b = fromLe(base), e = fromLe(exponent), m = fromLe(modulus), r = newBn();
    Ctx ctx = newCtx();
    if (BN_mod_exp(r.get(), b.get(), e.get(), m.get(), ctx.get()) != 1)
        throw std::runtime_error("BN_mod_exp failed");
    return toLe(r.get(), width);
}

bool isPrimeLe(std::span<const uint8_t> number)
{
    Bn n = fromLe(number);
    Ctx ctx = newCtx();
    // OpenSSL returns 0 for a composite number and -1 on error; both count as not prime here.
    return BN_check_prime(n.get(), ctx.get(), nullptr) == 1;
}

std::string ServerKeyAgreement::acceptModulus(std::span<const uint8_t> modulus)
{
    // Cleared before any check, so a refused modulus leaves no secret or key from an earlier
    // round.
    m_modulus.clear();
    m_secret.clear();
    m_key.clear();
    if (modulus.size() != kKeyBytes)
        return "modulus is " + std::to_string(modulus.size()) + " bytes, not 16";
    Bn p = fromLe(modulus);
    // Sixteen bytes can still hold a smaller number: a last byte of 7f gives at most 127 bits.
    if (BN_num_bits(p.get()) != 128)
        return "modulus has " + std::to_string(BN_num_bits(p.get())) + " bits, not 128";
    if (!isPrimeLe(modulus))
        return "modulus " + toHex(modulus) + " is not prime";
    m_modulus.assign(modulus.begin(), modulus.end());
    return {};
}

Bytes ServerKeyAgreement::serverValue()
{
    if (m_modulus.empty())
        throw std::logic_error("no modulus accepted yet");
    Bn p = fromLe(m_modulus), range = newBn(), b = newBn(), g = newBn(), B = newBn();
    Ctx ctx = newCtx();
    // b = 2 + r, r uniform in [0, p - 4], so b lies in [2, p - 2].
    BN_copy(range.get(), p.get());
    // BN_priv_rand_range excludes its upper bound, so p - 3 makes p - 4 the largest draw. With p =
    // 23 it draws 0 to 19, and b falls in 2 to 21.
    BN_sub_word(range.get(), 3);
    if (BN_priv_rand_range(b.get(), range.get()) != 1)
        throw std::runtime_error("BN_priv_rand_range failed");
    BN_add_word(b.get(), 2);
    BN_set_word(g.get(), kGenerator);
    BN_mod_exp(B.get(), g.get(), b.get(), p.get(), ctx.get());
    // A second call replaces the secret, so the client value must answer the latest B.
    m_secret = toLe(b.get(), kKeyBytes);
    return toLe(B.get(), kKeyBytes);
}

std::string ServerKeyAgreement::acceptClientValue(std::span<const uint8_t> clientValue)
{
    m_key.clear();
    if (m_secret.empty())
        return "no server value was sent";
    if (clientValue.size() != kKeyBytes)
        return "client value is " + std::to_string(clientValue.size()) + " bytes, not 16";
    // A stored secret implies an accepted modulus, so m_modulus is not empty here.
    Bn p = fromLe(m_modulus), a = fromLe(clientValue);
    // A value of 0 would make K zero whatever the secret is.
    if (BN_is_zero(a.get()) || BN_cmp(a.get(), p.get()) >= 0)
        return "client value " + toHex(clientValue) + " is not in [1, p - 1]";
    m_key = powModLe(clientValue, m_secret, m_modulus);
    return {};
}

namespace {

Bytes aesEcb(std::span<const uint8_t> key, std::span<const uint8_t> data, bool encrypt)
{
    if (key.size() != kKeyBytes)
        throw std::invalid_argument("AES-128 key must be 16 bytes");
    Bytes in(data.begin(), data.end());
    // Rounds up to whole blocks: 0 stays 0, 1 becomes 16, 16 stays 16 and 17 becomes 32. The
    // original length is not recorded, so decrypting returns the added zeros too.
    in.resize((in.size() + 15) / 16 * 16, 0);
    Bytes out(in.size() + 16);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0, tail = 0;
    if (!ctx
        || EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_CipherUpdate(ctx.get(), out.data(), &length, in.data(), static_cast<int>(in.size())) != 1
        || EVP_CipherFinal_ex(ctx.get(), out.data() + length, &tail) != 1)
        throw std::runtime_error("AES-128 ECB failed");
    out.resize(static_cast<size_t>(length + tail));
    return out;
}

} // namespace

Bytes aesEcbEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    return aesEcb(key, data, true);
}

Bytes aesEcbDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> data)
{
    return aesEcb(key, data, false);
}

} // namespace peers
