/*
 * Checks the conversions between UTF-8 and other charsets against the system's iconv program, run
 * through a shell on a temporary file, and against fixed codes of a few characters. Conversion is
 * all or nothing: input that is malformed, cannot be held by the target or names an unknown
 * charset gives the empty text, never the part converted so far. The iconv program must be on the
 * path, since the round-trip test asserts that it produced a reference.
 */
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using platform::encoding::fromUtf8;
using platform::encoding::toUtf8;

namespace {

// What the system's iconv program makes of the bytes; nothing when it refuses them.
std::optional<std::string> iconvProgram(const std::string& bytes, const std::string& from, const std::string& to)
{
    // The process id separates test processes running at once and the counter separates calls
    // within one, so no two of them write the same input file.
    static int serial = 0;
    auto input = std::filesystem::temp_directory_path()
        / ("velmora-iconv-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    {
        // The inner block closes the stream, and so flushes it, before iconv opens the file;
        // without it the program could read a short or empty input.
        std::ofstream file(input, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Messages on stderr are dropped because a refusal is an expected outcome for some cases; it
    // is reported through the exit status instead.
    std::string command = "iconv -f " + from + " -t " + to + " " + input.string() + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    int status = pipe ? ::pclose(pipe) : -1;
    std::filesystem::remove(input);
    // iconv may already have written the characters before a bad one, so the output counts only
    // when the program exited normally with status 0.
    if (status != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

// Makes byte strings readable in failure messages: the byte 0xD6 gives "D6", from 0xD6 >> 4 = 13
// and 0xD6 & 15 = 6. The loop variable must be unsigned, or bytes from 0x80 up would index before
// the digits.
std::string hex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// A text, held as UTF-8, and a charset able to hold all its characters, as the round trip
// requires.
struct Sample {
    const char* charset;
    std::string utf8;
};

} // namespace

TEST(TextEncoding, RoundTripsAgainstTheIconvProgram)
{
    std::string longText;
    // Gives about 73 KB of UTF-8, with numbers of one to four digits shifting where the multi-byte
    // characters fall, so a conversion done in pieces meets characters split across their edges.
    for (int i = 0; i < 2000; ++i)
        longText += "第" + std::to_string(i) + "行: 直播间 welcome 主播 ";
    const Sample samples[] = {
        {"GB18030", "Velmora 直播间 欢迎你! 主播: 小明 (id 10086) 礼物×3 €5 😀 𠀀 ©"},
        {"GB18030", longText},
        {"GBK", "Velmora 直播间 欢迎你! 主播: 小明, 送出礼物"},
        {"BIG5", "Velmora 直播間 歡迎你! 主播: 小明, 送出禮物"},
        {"UTF-8", "plain ASCII and 中文 and 😀"},
    };
    for (const auto& s : samples) {
        SCOPED_TRACE(s.charset);
        auto reference = iconvProgram(s.utf8, "UTF-8", s.charset);
        ASSERT_TRUE(reference.has_value());
        ASSERT_FALSE(reference->empty());
        // Each direction is compared with the program on its own: a pair of matching mistakes in
        // fromUtf8 and toUtf8 would pass a plain round trip.
        EXPECT_EQ(hex(fromUtf8(s.utf8, s.charset)), hex(*reference));
        EXPECT_EQ(toUtf8(*reference, s.charset), s.utf8);
        // Each character of the longer text must survive, not just the first run.
        auto back = iconvProgram(*reference, s.charset, "UTF-8");
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, s.utf8);
    }
}

TEST(TextEncoding, PublishedCodesOfKnownCharacters)
{
    EXPECT_EQ(hex(fromUtf8("中文", "GB18030")), "D6D0CEC4");
    EXPECT_EQ(hex(fromUtf8("中文", "GBK")), "D6D0CEC4");
    EXPECT_EQ(hex(fromUtf8("中文", "BIG5")), "A4A4A4E5");
    EXPECT_EQ(hex(fromUtf8("国", "GB18030")), "B9FA");
    EXPECT_EQ(hex(fromUtf8("國", "BIG5")), "B0EA");
    // Four-byte GB18030 form of a character outside the basic plane.
    EXPECT_EQ(hex(fromUtf8("\xF0\x9F\x98\x80", "GB18030")), "9439FC36");
    // The same four bytes must decode to the one character, not to two two-byte ones.
    EXPECT_EQ(toUtf8(std::string("\x94\x39\xFC\x36", 4), "GB18030"), "\xF0\x9F\x98\x80");
}

TEST(TextEncoding, UndecodableBytesGiveTheEmptyText)
{
    const struct {
        const char* charset;
        std::string bytes;
    } cases[] = {
        {"GB18030", "abc\xFF"},              // 0xFF never starts a character
        {"GB18030", "ok\x81"},               // lead byte cut off at the end
        {"GB18030", "\x81\x20zz"},           // lead byte followed by a blank
        {"GB18030", "\x81\x30\x81"},         // four-byte form cut short
        {"GBK", "\xD6\xD0\xFF\xFF"},
        {"GBK", "\xD6"},
        {"BIG5", "\xA4\xA4\xA4"},
        {"BIG5", "\xA4\x20"},
        {"UTF-8", "bad \xC3\x28"},
        {"UTF-8", "\xED\xA0\x80"},           // encoded surrogate
        {"UTF-8", "\xC0\xAF"},               // overlong slash
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.charset) + " " + hex(c.bytes));
        // The outside converter refuses them too, so these really are undecodable.
        EXPECT_FALSE(iconvProgram(c.bytes, c.charset, "UTF-8").has_value());
        // The valid start is dropped as well: "abc\xFF" gives "", not "abc".
        EXPECT_EQ(toUtf8(c.bytes, c.charset), "");
    }
}

TEST(TextEncoding, CharactersTheTargetCannotHoldGiveTheEmptyText)
{
    // One character the target lacks empties the whole result, including the "abc " that GBK could
    // hold; nothing is replaced or skipped.
    EXPECT_EQ(fromUtf8("abc 😀", "GBK"), "");
    EXPECT_EQ(fromUtf8("abc 😀", "BIG5"), "");
    EXPECT_EQ(fromUtf8("bad \xFF utf8", "GB18030"), "");
    EXPECT_EQ(fromUtf8("中", "ISO-8859-1"), "");
}

TEST(TextEncoding, UnknownCharsetAndEmptyInput)
{
    EXPECT_EQ(toUtf8("abc", "NO-SUCH-CHARSET"), "");
    EXPECT_EQ(fromUtf8("abc", "NO-SUCH-CHARSET"), "");
    // Empty input gives the same answer as a failure, so a caller who must tell them apart has to
    // look at the input first.
    EXPECT_EQ(toUtf8("", "GB18030"), "");
    EXPECT_EQ(fromUtf8("", "GB18030"), "");
}

TEST(TextEncoding, EmbeddedNulBytesAreKept)
{
    // The lengths are given so that the NUL does not end the strings: 1 + 1 + 2 bytes in GB18030,
    // and 1 + 1 + 3 in UTF-8, where the last character takes three.
    std::string bytes("a\0\xD6\xD0", 4);
    EXPECT_EQ(toUtf8(bytes, "GB18030"), std::string("a\0中", 5));
    EXPECT_EQ(fromUtf8(std::string("a\0中", 5), "GB18030"), bytes);
}
