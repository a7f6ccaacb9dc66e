// The receipt encoder and the lenient decoder against RFC 4648, and password
// encryption checked by deciphering with OpenSSL and the test's private key.
#include "foundation/Base64.h"
#include "foundation/EncryptWithPublicKeyFile.h"
#include "foundation/WQExtension.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

// Copies each char into a uint8_t. A literal reaches this through std::string_view, which measures
// it up to its first zero byte, so a test value with an embedded zero would be cut short here.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

struct RfcVector {
    const char* plain;
    const char* padded;
};
// RFC 4648 section 10.
const RfcVector kRfcVectors[] = {
    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

// The RFC vectors are stored with padding, while the encoder is expected to leave it out, so the
// expectation is trimmed here. "Zg==" has its last other character at index 1, so erasing starts
// at 2 and leaves "Zg".
std::string withoutPadding(std::string text)
{
    // For empty text the search gives npos, and npos + 1 wraps to 0. The erase then starts at 0,
    // which is valid even on an empty string, so the "" vector needs no case of its own.
    text.erase(text.find_last_not_of('=') + 1);
    return text;
}

} // namespace

TEST(Base64, EncodesTheRfcVectorsWithoutPadding)
{
    for (const auto& v : kRfcVectors) {
        SCOPED_TRACE(v.plain);
        // Both entry points are held to the same unpadded text, so a change to one that leaves the
        // other behind shows up here.
        EXPECT_EQ(Base64::base64EncodedString(bytes(v.plain)), withoutPadding(v.padded));
        EXPECT_EQ(Base64::base64Encode(bytes(v.plain), false), withoutPadding(v.padded));
    }
    EXPECT_EQ(Base64::base64EncodedString(bytes("abc")), "YWJj");
    EXPECT_EQ(Base64::base64EncodedString(bytes("ab")), "YWI");
    EXPECT_EQ(Base64::base64EncodedString(bytes("a")), "YQ");
}

TEST(Base64, NeverBreaksLines)
{
    // 57 bytes fill exactly one line of 76 characters and 300 bytes would run over several, so an
    // encoder that wraps its lines would be caught at one of these lengths.
    for (size_t length : {48u, 57u, 300u}) {
        const std::string text = Base64::base64EncodedString(std::vector<uint8_t>(length, 0xA5));
        // Integer form of 4n/3 rounded up, the unpadded length: 48 gives 64, 57 gives 76 and 300
        // gives 400.
        EXPECT_EQ(text.size(), (length * 4 + 2) / 3);
        EXPECT_EQ(text.find_first_of("\r\n="), std::string::npos);
    }
}

TEST(Base64, DecodesTheRfcVectorsAndStopsAtPadding)
{
    for (const auto& v : kRfcVectors) {
        SCOPED_TRACE(v.padded);
        EXPECT_EQ(WQExtension::base64Decoded(v.padded), bytes(v.plain));
    }
    EXPECT_EQ(WQExtension::base64Decoded("YWJj"), bytes("abc"));
    EXPECT_EQ(WQExtension::base64Decoded("YWI="), bytes("ab"));
    // An unfinished group without "=" is dropped, bytes outside the alphabet skipped.
    EXPECT_EQ(WQExtension::base64Decoded("YWI"), bytes(""));
    // The line break falls inside a group. Skipping it must not reset the group, or the four
    // letters would no longer join into "abc".
    EXPECT_EQ(WQExtension::base64Decoded("YW\r\nJj"), bytes("abc"));
    // Decoding ends at the first padded group; the complete group after it is ignored, not
    // appended.
    EXPECT_EQ(WQExtension::base64Decoded("YQ==YWJj"), bytes("a"));
}

class RsaPasswordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // SetUp runs before each test, so each one gets a fresh key. 1024 bits make a modulus of
        // 128 bytes, the figure the block and text lengths below are built on.
        m_key.reset(EVP_RSA_gen(1024));
        ASSERT_TRUE(m_key);
        m_keyFile = foundation_test::home() / "test-public-key.pem";
        FILE* out = std::fopen(m_keyFile.c_str(), "w");
        ASSERT_TRUE(out);
        ASSERT_EQ(PEM_write_PUBKEY(out, m_key.get()), 1);
        // Closing flushes the buffered PEM text. Without it the code under test could open a file
        // that is still empty or incomplete.
        std::fclose(out);
    }

    std::vector<uint8_t> decipher(const std::string& base64)
    {
        // The text arrives with line breaks in it; the decoder skips them, so no unwrapping is
        // needed first.
        const std::vector<uint8_t> enciphered = WQExtension::base64Decoded(base64);
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new(m_key.get(), nullptr), EVP_PKEY_CTX_free);
        EXPECT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
        // With no padding scheme OpenSSL hands back the whole 128-byte block, zeros included, so
        // the caller can compare every byte and not just the password.
        EXPECT_EQ(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING), 1);
        std::vector<uint8_t> plain(256);
        // Goes in as the room available, 256 bytes, and comes back as the number written, to which
        // the buffer is then cut.
        size_t length = plain.size();
        EXPECT_EQ(EVP_PKEY_decrypt(ctx.get(), plain.data(), &length, enciphered.data(), enciphered.size()), 1);
        plain.resize(length);
        return plain;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key{nullptr, EVP_PKEY_free};
    std::filesystem::path m_keyFile;
};

TEST_F(RsaPasswordTest, OpenSslDeciphersThePasswordFollowedByZeros)
{
    // The password sits at the front and zeros fill the rest. Only the first 128 of the 1024 bytes
    // are expected back: 11 password bytes and 117 zeros.
    std::vector<uint8_t> block(1024, 0);
    const std::string password = "s3cret-Pass";
    std::copy(password.begin(), password.end(), block.begin());

    const auto text = EncryptWithPublicKeyFile(m_keyFile, block);
    ASSERT_TRUE(text);
    std::vector<uint8_t> expected(block.begin(), block.begin() + 128);
    EXPECT_EQ(decipher(*text), expected);
}

TEST_F(RsaPasswordTest, WritesLinesOfSeventySixCharacters)
{
    std::vector<uint8_t> block(1024, 0);
    block[0] = 'x';
    const auto text = EncryptWithPublicKeyFile(m_keyFile, block);
    ASSERT_TRUE(text);
    // 128 bytes make 43 groups, or 172 characters. Lines of 76, 76 and 20 need two breaks of two
    // characters each, 176 in all, which puts the second break at 76 + 2 + 76 = 154.
    ASSERT_EQ(text->size(), 172u + 4u);
    EXPECT_EQ(text->substr(76, 2), "\r\n");
    EXPECT_EQ(text->substr(154, 2), "\r\n");
    EXPECT_EQ(text->size() - 156, 20u);
    // 128 is 42 * 3 + 2, so the last group carries one "=". Finding it at the very end also shows
    // that no line break follows the last line.
    EXPECT_EQ(text->back(), '=');
    EXPECT_EQ(text->find('\n', 156), std::string::npos);
}

TEST_F(RsaPasswordTest, FailuresAnswerNothingNeverAnEmptyPassword)
{
    // This block would be accepted with a good key, so the refusals that use it come from the key
    // file alone.
    std::vector<uint8_t> block(1024, 0);
    block[0] = 'p';
    EXPECT_FALSE(EncryptWithPublicKeyFile("", block));
    EXPECT_FALSE(EncryptWithPublicKeyFile(foundation_test::home() / "missing.pem", block));
    // A block of zeros holds no password at all, and is refused although its length and the key
    // are fine.
    std::vector<uint8_t> empty(1024, 0);
    EXPECT_FALSE(EncryptWithPublicKeyFile(m_keyFile, empty));
    // A block shorter than the modulus.
    EXPECT_FALSE(EncryptWithPublicKeyFile(m_keyFile, std::vector<uint8_t>(100, 'p')));
    // A number larger than the modulus.
    EXPECT_FALSE(EncryptWithPublicKeyFile(m_keyFile, std::vector<uint8_t>(1024, 0xFF)));
    const auto notAKey = foundation_test::home() / "not-a-key.pem";
    std::ofstream(notAKey) << "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
    EXPECT_FALSE(EncryptWithPublicKeyFile(notAKey, block));
}
