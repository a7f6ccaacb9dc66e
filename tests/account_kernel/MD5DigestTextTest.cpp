/*
 * Checks the hex text from MD5DigestText against the RFC 1321 table and against OpenSSL's digest
 * of the same bytes.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "account_kernel/pack/MD5DigestText.h"
#include "support/Rfc1321Suite.h"

namespace {

std::string DigestText(const void* data, size_t len)
{
    char text[MD5_DIGEST_TEXT_SIZE];
    // The x fill shows that MD5DigestText writes the terminator itself: index 32 follows the 32
    // hex digits, and the return below reads up to it.
    std::memset(text, 'x', sizeof(text));
    MD5DigestText(data, len, text);
    EXPECT_EQ(text[32], '\0');
    return text;
}

std::string OpenSslText(const std::vector<uint8_t>& data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < len; ++i) {
        // The high half goes first: a byte 0x9e becomes 9, then e, in lower case.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

} // namespace

TEST(MD5DigestText, Rfc1321Suite)
{
    for (const auto& row : test_support::kRfc1321Suite) EXPECT_EQ(DigestText(row.text, std::strlen(row.text)), row.digest) << row.text;
}

TEST(MD5DigestText, MatchesOpenSslAcrossBlockBoundaries)
{
    // The fixed seed gives the same lengths and bytes on each run, so a failing length can be run
    // again.
    std::mt19937 rng(1321);
    // Lengths around the 55/56/64-byte padding edges, then random ones.
    std::vector<size_t> lengths = { 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000 };
    for (int i = 0; i < 30; ++i) lengths.push_back(rng() % 5000);
    for (size_t n : lengths) {
        std::vector<uint8_t> data(n);
        for (auto& b : data) b = uint8_t(rng());
        const std::string text = DigestText(data.data(), n);
        EXPECT_EQ(text, OpenSslText(data)) << n;
        EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
    }
}
