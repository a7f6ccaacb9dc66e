/*
 * Enciphers one block with an RSA public key read from a PEM file and answers it as base64 text
 * with line breaks. The input is checked first, then the key is loaded and its size decides how
 * much of the block is used. Each OpenSSL step must succeed before the next, and the owning
 * pointers release file, key and context on every early return.
 */
#include "foundation/EncryptWithPublicKeyFile.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The three deleters let unique_ptr own C handles; unique_ptr skips the deleter for a null
// pointer, so a failed open or load is never passed to one.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};

// Standard base64 with "=" padding and a CRLF after every 19th full group.
std::string encodeWithBreaks(std::span<const uint8_t> bytes)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    size_t groups = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += kAlphabet[(group >> 6) & 63];
        out += kAlphabet[group & 63];
        // 19 groups make 76 characters from 57 bytes. A 128-byte block has 42 groups, so breaks
        // follow groups 19 and 38, and its last 2 bytes become three characters and one "=".
        if (++groups % 19 == 0)
            out += "\r\n";
    }
    const size_t rest = bytes.size() - i;
    if (rest == 1) {
        out += kAlphabet[bytes[i] >> 2];
        out += kAlphabet[(bytes[i] & 3) << 4];
        out += "==";
    } else if (rest == 2) {
        out += kAlphabet[bytes[i] >> 2];
        out += kAlphabet[((bytes[i] & 3) << 4) | (bytes[i + 1] >> 4)];
        out += kAlphabet[(bytes[i + 1] & 15) << 2];
        out += '=';
    }
    return out;
}

} // namespace

std::optional<std::string> EncryptWithPublicKeyFile(const std::filesystem::path& keyFile,
                                                    std::span<const uint8_t> block)
{
    // The empty test has to come before block[0] is read.
    if (keyFile.empty() || block.empty() || block[0] == 0)
        return std::nullopt;

    std::unique_ptr<FILE, FileCloser> file(std::fopen(keyFile.c_str(), "rb"));
    if (!file)
        return std::nullopt;
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA)
        return std::nullopt;

    const int k = EVP_PKEY_get_size(key.get());
    // The sign is checked before the cast, since a negative size would turn into a huge size_t.
    if (k <= 0 || block.size() < static_cast<size_t>(k))
        return std::nullopt;

    std::unique_ptr<EVP_PKEY_CTX, ContextFree> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0)
        return std::nullopt;

    size_t outLength = static_cast<size_t>(k);
    std::vector<uint8_t> enciphered(outLength);
    // Without padding the input must be exactly as long as the modulus, so k is passed and bytes
    // past it are ignored. outLength goes in as the buffer's capacity and comes back as the count
    // written.
    if (EVP_PKEY_encrypt(ctx.get(), enciphered.data(), &outLength, block.data(), static_cast<size_t>(k)) <= 0
        || outLength != static_cast<size_t>(k))
        return std::nullopt;

    return encodeWithBreaks(enciphered);
}
