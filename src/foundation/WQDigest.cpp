/*
 * Turns text into lower-case hex digests. The HMAC forms share one helper and differ in the hash
 * they pass to it, while plain MD5 is left to VMStringCategory.
 */
#include "foundation/WQDigest.h"

#include "foundation/VMStringCategory.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace WQDigest {
namespace {

std::string hmac(const EVP_MD* md, std::string_view text, std::string_view key)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A failed HMAC gives an empty string, which no successful digest does.
    if (!HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
              text.size(), out, &length))
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA7 gives "a", then "7".
        hex += kHex[out[i] >> 4];
        hex += kHex[out[i] & 15];
    }
    return hex;
}

} // namespace

std::string md5Digest(std::string_view text) { return VMStringCategory::MD5(text); }
std::string hmacSha1Digest(std::string_view text, std::string_view key) { return hmac(EVP_sha1(), text, key); }
std::string hmacSha256Digest(std::string_view text, std::string_view key) { return hmac(EVP_sha256(), text, key); }
std::string hmacMD5Digest(std::string_view text, std::string_view key) { return hmac(EVP_md5(), text, key); }

} // namespace WQDigest
