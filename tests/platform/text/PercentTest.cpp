/*
 * Checks percent-escaping and its reverse against fixed expected texts and by round trip. The
 * second argument of percentEscape names the characters left as they are, and the tests run the
 * same kinds of text through the different keep sets. Decoding comes in two forms: percentUnescape
 * answers UTF-8 text or the empty text, while percentUnescapeBytes answers raw bytes in an
 * optional, so that text in another charset can be passed on to toUtf8.
 */
#include "platform/Percent.h"
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

using platform::percentEscape;
using platform::percentUnescape;
using platform::percentUnescapeBytes;

TEST(Percent, EscapesLikeAnOutsideEncoder)
{
    // Reference values from Python's urllib.parse.quote (safe='' and safe='~').
    const std::string text = "直播 间&a=b/c?d%e+f~😀";
    EXPECT_EQ(percentEscape(text),
              "%E7%9B%B4%E6%92%AD%20%E9%97%B4%26a%3Db%2Fc%3Fd%25e%2Bf%7E%F0%9F%98%80");
    EXPECT_EQ(percentEscape(text, platform::kPercentKeepTilde),
              "%E7%9B%B4%E6%92%AD%20%E9%97%B4%26a%3Db%2Fc%3Fd%25e%2Bf~%F0%9F%98%80");
    EXPECT_EQ(percentEscape("!*'();:@&=+$,/?%#[]~", platform::kPercentKeepTilde),
              "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D~");
}

TEST(Percent, QueryFormEscapesEveryReservedCharacter)
{
    const std::string reserved = ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`";
    // Guards the literal itself: a backslash lost in an edit would silently drop a character from
    // the loop below.
    ASSERT_EQ(reserved.size(), 30u);
    for (char c : reserved) {
        std::string escaped = percentEscape(std::string(1, c));
        EXPECT_EQ(escaped.size(), 3u) << c;
        EXPECT_EQ(escaped[0], '%') << c;
    }
    EXPECT_EQ(percentEscape("AZaz09-._"), "AZaz09-._");
}

TEST(Percent, LegacyUrlFormKeepsUrlCharacters)
{
    const auto keep = platform::kPercentKeepUrlLegal;
    // The input holds no character outside the keep set, so it comes back unchanged; the cases
    // below show that line breaks, blanks, non-ASCII bytes and the percent sign are still escaped.
    EXPECT_EQ(percentEscape("http://h:80/p?a=1&b=x+y/z=#top", keep), "http://h:80/p?a=1&b=x+y/z=#top");
    EXPECT_EQ(percentEscape("line\r\nnext", keep), "line%0D%0Anext");
    EXPECT_EQ(percentEscape("a b%c", keep), "a%20b%25c");
    EXPECT_EQ(percentEscape("key=主播", keep), "key=%E4%B8%BB%E6%92%AD");
}

TEST(Percent, Utf8RoundTrips)
{
    const std::string texts[] = {"", "plain", "直播 间&a=b/c?d%e+f~😀", "\r\n\t\"'<>", "𠀀 ext B"};
    const std::string_view keeps[] = {platform::kPercentKeepNone, platform::kPercentKeepTilde,
                                      platform::kPercentKeepUrlLegal};
    for (const auto& text : texts) {
        for (auto keep : keeps) {
            SCOPED_TRACE(text + " / " + std::string(keep));
            // This holds only because the percent sign is escaped under each keep set: the "%e+"
            // in the third text is not a valid escape and would make decoding fail if it were left
            // as it stands.
            EXPECT_EQ(percentUnescape(percentEscape(text, keep)), text);
        }
    }
}

TEST(Percent, Unescaping)
{
    EXPECT_EQ(percentUnescape("%e4%b8%ad%E6%96%87"), "中文");
    // A plus turns into a blank only on request; by default it stays a plus, which the round trip
    // above needs where the keep set leaves plus signs unescaped.
    EXPECT_EQ(percentUnescape("a+b%20c", /*plusAsSpace=*/true), "a b c");
    EXPECT_EQ(percentUnescape("a+b%20c"), "a+b c");
    EXPECT_EQ(percentUnescape("%2B"), "+");

    // Malformed escapes and bytes that are not UTF-8 give the empty text.
    for (const char* bad : {"%", "abc%2", "%zz", "%G0", "%FF", "%E4%B8"})
        EXPECT_EQ(percentUnescape(bad), "") << bad;
    // The optional tells a malformed escape from an input that decodes to nothing, which the empty
    // text from percentUnescape cannot.
    EXPECT_FALSE(percentUnescapeBytes("%2").has_value());
    EXPECT_FALSE(percentUnescapeBytes("x%").has_value());

    // Escaped GB18030 bytes decode through the text encodings.
    auto bytes = percentUnescapeBytes("%D6%D0+%CE%C4", /*plusAsSpace=*/true);
    // D6 D0 and CE C4 are the GB18030 codes of the two characters. They are not valid UTF-8, so
    // percentUnescape would answer the empty text here.
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(platform::encoding::toUtf8(*bytes, "GB18030"), "中 文");
}
