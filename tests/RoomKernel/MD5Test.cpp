/*
 * Checks the MD5 class against the RFC 1321 suite and against OpenSSL. The suite runs with a fresh
 * context for each text and then with one context for all, which holds only if Final leaves the
 * context ready for the next text. The second test feeds random data in uneven pieces, so
 * buffering between Update calls is covered too.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "RoomKernel/base/CMD5.h"
#include "support/Rfc1321Suite.h"

namespace {

std::string DigestHex(const uint8_t (&digest)[CMD5::DIGEST_LEN])
{
    std::string out;
    // Two hex digits and the terminator snprintf writes.
    char two[3];
    for (uint8_t b : digest) {
        std::snprintf(two, sizeof(two), "%02x", b);
        out += two;
    }
    return out;
}

std::string Digest(CMD5& md5, const std::string& text)
{
    md5.Update(text.data(), uint32_t(text.size()));
    uint8_t digest[CMD5::DIGEST_LEN];
    md5.Final(digest);
    return DigestHex(digest);
}

TEST(CMD5, Rfc1321TestSuite)
{
    const auto& suite = test_support::kRfc1321Suite;
    for (const auto& c : suite) {
        CMD5 fresh;
        EXPECT_EQ(Digest(fresh, c.text), c.digest) << '"' << c.text << '"';
    }
    // One context used again after each Final gives the same digests.
    CMD5 reused;
    for (const auto& c : suite) EXPECT_EQ(Digest(reused, c.text), c.digest) << '"' << c.text << '"';
}

TEST(CMD5, PiecewiseUpdatesMatchOpenSsl)
{
    std::mt19937 rng(1321);
    // The lengths sit around the padding limits: 55 bytes still fit one 64-byte block with the
    // 0x80 byte and the 8-byte length, 56 need a second block; 119 and 120 repeat this one block
    // later.
    for (size_t len : { 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 4097u }) {
        SCOPED_TRACE(len);
        std::vector<uint8_t> data(len);
        for (auto& b : data) b = uint8_t(rng());
        uint8_t reference[EVP_MAX_MD_SIZE];
        unsigned int referenceLen = 0;
        ASSERT_EQ(EVP_Digest(data.data(), data.size(), reference, &referenceLen, EVP_md5(), nullptr), 1);
        ASSERT_EQ(referenceLen, 16u);

        CMD5 md5;
        size_t off = 0;
        while (off < len) {
            // Pieces of 1 to 70 bytes end inside, on and beyond a block boundary.
            const size_t piece = std::min<size_t>(len - off, 1 + rng() % 70);
            md5.Update(data.data() + off, uint32_t(piece));
            off += piece;
        }
        uint8_t digest[CMD5::DIGEST_LEN];
        md5.Final(digest);
        EXPECT_EQ(std::vector<uint8_t>(digest, digest + 16), std::vector<uint8_t>(reference, reference + 16));
    }
}

} // namespace
