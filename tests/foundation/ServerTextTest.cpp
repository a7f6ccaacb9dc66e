// Server byte strings to display text and back, in both wire encodings.
#include "foundation/VMUitily.h"
#include "platform/UserDefaults.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>

namespace {

// Runs the same VMUitily object under both encodings by changing the ISUTF8 setting.
class ServerTextTest : public ::testing::Test {
protected:
    // The user defaults are shared by the whole process, so a switch left on would change how
    // later tests decode.
    void TearDown() override { platform::UserDefaults::standard().removeObjectForKey("ISUTF8"); }
    void utf8(bool on)
    {
        // On is stored as the text "1", and off is the absence of the key.
        if (on)
            platform::UserDefaults::standard().set("ISUTF8", "1");
        else
            platform::UserDefaults::standard().removeObjectForKey("ISUTF8");
    }
    // This is the shared instance, so a change of the setting has to take effect on an object that
    // already exists.
    VMUitily& uitily = VMUitily::defaultUitily();
};

// What the system's iconv program makes of the text.
std::string iconvProgram(const std::string& text, const char* to)
{
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before the program reads it.
    const auto file = foundation_test::home() / "iconv-input.txt";
    std::ofstream(file, std::ios::binary) << text;
    return foundation_test::runProgram(std::string("iconv -f UTF-8 -t ") + to + " '" + file.string() + "'");
}

} // namespace

TEST_F(ServerTextTest, Utf8SwitchKeepsTagsGb18030RemovesThem)
{
    utf8(true);
    EXPECT_TRUE(uitily.isUseUTF8String());
    EXPECT_EQ(uitily.exchangeString("<b>hi</b>"), "<b>hi</b>");
    utf8(false);
    EXPECT_FALSE(uitily.isUseUTF8String());
    EXPECT_EQ(uitily.exchangeString("<b>hi</b>"), "hi");
    // In this mode &nbsp; and &gt; are dropped, not turned into characters, while &lt; stays as it
    // is.
    EXPECT_EQ(uitily.exchangeString("a&nbsp;b&gt;c&lt;"), "abc&lt;");
}

TEST_F(ServerTextTest, Gb18030BytesEqualIconvOutput)
{
    const std::string mixed = "Hi 你好，主播！國發 №5 € 😀 ありがとう";
    const std::string expected = iconvProgram(mixed, "GB18030");
    // Without output from the iconv program there is nothing to compare with, so the test stops
    // here.
    ASSERT_FALSE(expected.empty());
    utf8(false);
    EXPECT_EQ(uitily.exchangeC(mixed), expected);
    EXPECT_EQ(uitily.exchangeString(expected.c_str()), mixed);

    utf8(true);
    EXPECT_EQ(uitily.exchangeC(mixed), mixed);
}

TEST_F(ServerTextTest, NothingDecodableGivesTheEmptyText)
{
    for (bool on : {true, false}) {
        utf8(on);
        EXPECT_EQ(uitily.exchangeString(nullptr), "");
        EXPECT_EQ(uitily.exchangeC(""), "");
    }
    utf8(true);
    // C3 opens a two-byte sequence, but 28 is a plain bracket and cannot continue it. One bad
    // sequence empties the whole result.
    EXPECT_EQ(uitily.exchangeString("\xC3\x28"), "");
    EXPECT_EQ(uitily.exchangeStringEncodingType(nullptr, "GBK"), "");
}

TEST_F(ServerTextTest, ExplicitEncodingsDecodeWithoutTagRemoval)
{
    // GBK bytes of "<i>中</i>".
    EXPECT_EQ(uitily.exchangeStringEncodingType("<i>\xD6\xD0</i>", "GBK"), "<i>中</i>");
    EXPECT_EQ(uitily.exchangeStringEncodingType("<i>\xE4\xB8\xAD</i>", "UTF-8"), "<i>中</i>");
    // The plus becomes a space, D6 D0 are the GBK bytes of the character, and the decoded tag is
    // kept.
    EXPECT_EQ(uitily.exchangeStringHasURLCodeWithHtml("a+%D6%D0%3Cb%3E"), "a 中<b>");
    EXPECT_EQ(uitily.exchangeStringHasURLCode("%E4%B8%AD", "UTF-8"), "中");
    // Z is no hexadecimal digit, so the whole text is given up.
    EXPECT_EQ(uitily.exchangeStringHasURLCode("%Z1", "UTF-8"), "");
}

TEST_F(ServerTextTest, IntegersFitTheirBuffer)
{
    EXPECT_EQ(uitily.exchangeCWithInt(123456789), "123456789");
    EXPECT_EQ(uitily.exchangeCWithInt(0), "0");
    // The longest result: ten digits and a sign, plus the ending zero if it is written to a C
    // buffer.
    EXPECT_EQ(uitily.exchangeCWithInt(INT_MIN), "-2147483648");
    EXPECT_EQ(uitily.exchangeCWithInt(INT_MAX), "2147483647");
    EXPECT_TRUE(uitily.exchageboolToBOOL(2));
    EXPECT_FALSE(uitily.exchageboolToBOOL(0));
}
