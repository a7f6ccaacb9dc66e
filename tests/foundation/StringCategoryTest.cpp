// Display localisation, tag removal and the text helpers of the app.
#include "foundation/VMStringCategory.h"
#include "foundation/VMWebClientManager.h"
#include "platform/UserDefaults.h"

#include <gtest/gtest.h>

#include <string>

using namespace VMStringCategory;

namespace {

// The display script lives in the standard user defaults under "localizedString", which outlast a
// single test. TearDown removes the key, so a script set here can't change what a later test sees.
class ScriptTest : public ::testing::Test {
protected:
    void TearDown() override { platform::UserDefaults::standard().removeObjectForKey("localizedString"); }
    void useScript(const char* script) { platform::UserDefaults::standard().set("localizedString", script); }
};

} // namespace

TEST(FlattenHTML, RemovesTagsTheWayServerTextNeeds)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Tags go whatever their letter case and whether or not they are paired. &nbsp; and &gt; are
    // dropped, not decoded, while &lt; stays as written: "a&nbsp;b&gt;c&lt;" gives "abc&lt;". A
    // '<' that opens no complete tag is ordinary text, so in "x < y <i>z</i>" the first one
    // survives and the tags after it still go.
    const Case cases[] = {
        {"<b>hi</b>", "hi"},
        {"a&nbsp;b&gt;c&lt;", "abc&lt;"},
        {"x < y <i>z</i>", "x < y z"},
        {"<B>a</B><b>b", "ab"},
        {"a&NBSP;b&GT;", "ab"},
        {"no tags", "no tags"},
        {"open < only", "open < only"},
        {"tail <unclosed", "tail <unclosed"},
        {"<font color=red>红</font>字", "红字"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(flattenHTML(c.in), c.out);
    }
}

TEST_F(ScriptTest, TraditionalDisplayByTheCodeTables)
{
    useScript("zh-Hant");
    EXPECT_EQ(currentAppLocatiString("国发"), "國發");
    EXPECT_EQ(currentAppLocatiString("硅"), "硅");
    // Characters outside the tables pass through whole: ASCII, a two-byte letter and a four-byte
    // emoji around 国, the one character that changes. Converting byte by byte would break these
    // sequences.
    EXPECT_EQ(currentAppLocatiString("Live 中国 123, ok! é😀"), "Live 中國 123, ok! é😀");
}

TEST_F(ScriptTest, SimplifiedDisplayByTheCodeTables)
{
    useScript("zh-Hans");
    EXPECT_EQ(currentAppLocatiString("國發"), "国发");
    EXPECT_EQ(currentAppLocatiString("abc 國 ☆"), "abc 国 ☆");
}

TEST_F(ScriptTest, OtherScriptsLeaveTextUnchanged)
{
    // "国發" mixes a simplified and a traditional character, so a conversion in either direction
    // would change it and fail here.
    for (const char* script : {"en", "ja", ""}) {
        useScript(script);
        EXPECT_EQ(currentAppLocatiString("国發"), "国發");
        EXPECT_EQ(currentAppLocatiStringEXT("国發"), "国發");
    }
    // A missing key is a state of its own, apart from the values tried in the loop, and must also
    // leave text alone.
    platform::UserDefaults::standard().removeObjectForKey("localizedString");
    EXPECT_EQ(currentAppLocatiString("国發"), "国發");
}

TEST_F(ScriptTest, ExtendedListsConvertBothWays)
{
    const auto& client = VMWebClientManager::defaultWebClient();
    // Both lists are dereferenced below, so the test stops here when either is absent.
    ASSERT_TRUE(client.string_GB);
    ASSERT_TRUE(client.string_BIG5);
    EXPECT_EQ(client.string_GB->size(), client.string_BIG5->size());

    useScript("zh-Hant");
    EXPECT_EQ(currentAppLocatiStringEXT("国发 ok"), "國發 ok");
    useScript("zh-Hans");
    // 發 and 髮 both become 发. Simplifying merges characters, so text converted this way can't be
    // turned back reliably.
    EXPECT_EQ(currentAppLocatiStringEXT("國發髮"), "国发发");
    EXPECT_EQ(currentAppLocatiStringEXT(""), "");
}

// Everyday words in their standard written forms on both sides of the strait.
// Characters with a rare variant form (家/傢, 同/衕, 面/麫, 劃/㓰) are where
// the lists can go wrong: the common form must win in both directions.
TEST_F(ScriptTest, ExtendedListsGiveTheCommonFormOfEveryWord)
{
    struct Case {
        const char* script;
        const char* in;
        const char* out;
    };
    // Rows whose input equals their output guard against converting too much: 同意 is already right
    // in traditional script and must stay. The simplified rows also cover the rarer traditional
    // forms, such as 儘 to 尽 and 瀋 to 沈.
    const Case cases[] = {
        {"zh-Hant", "国家", "國家"},
        {"zh-Hant", "同意", "同意"},
        {"zh-Hant", "方面", "方面"},
        {"zh-Hant", "教育", "教育"},
        {"zh-Hant", "真的", "真的"},
        {"zh-Hant", "布告", "布告"},
        {"zh-Hant", "方向", "方向"},
        {"zh-Hant", "现在", "現在"},
        {"zh-Hans", "計劃", "计划"},
        {"zh-Hans", "儘管", "尽管"},
        {"zh-Hans", "麪條", "面条"},
        {"zh-Hans", "瀋陽", "沈阳"},
        {"zh-Hans", "瀰漫", "弥漫"},
        {"zh-Hans", "國家", "国家"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script) + " " + c.in);
        useScript(c.script);
        EXPECT_EQ(currentAppLocatiStringEXT(c.in), c.out);
    }
}

TEST(StringHelpers, OnlyHanZiIsOneCommonCharacter)
{
    // The accepted range runs from 一 (U+4E00) to 龥 (U+9FA5), both ends included. The string must
    // hold exactly one such character, so "中文" fails although both of its characters are in range.
    EXPECT_TRUE(onlyHanZi("中"));
    EXPECT_TRUE(onlyHanZi("一"));
    EXPECT_TRUE(onlyHanZi("龥"));
    EXPECT_FALSE(onlyHanZi("中文"));
    EXPECT_FALSE(onlyHanZi("a"));
    EXPECT_FALSE(onlyHanZi(""));
    EXPECT_FALSE(onlyHanZi("㐀")); // extension A lies outside
}

TEST(StringHelpers, ReplaceAllMatchesCaseInsensitively)
{
    // Both the capital and the small letter match "a"; the replacement goes in exactly as given.
    EXPECT_EQ(replaceAllString("AbA", "a", "b"), "bbb");
    // An empty search text matches nothing and leaves the input as it is.
    EXPECT_EQ(replaceAllString("x", "", "y"), "x");
    // Matches are taken from the left and don't overlap: the first two letters become "b", and the
    // single "a" left over is too short to match.
    EXPECT_EQ(replaceAllString("aaa", "aa", "b"), "ba");
}

TEST(StringHelpers, MD5MatchesRfc1321)
{
    // RFC 1321 appendix A.5.
    EXPECT_EQ(MD5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5("a"), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(MD5("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(MD5("message digest"), "f96b697d7cb7938d525a2f31aaf161d0");
    // The view is seven bytes long, yet the digest is that of "abc": hashing ends at the first
    // NUL, not at the length of the view.
    EXPECT_EQ(MD5(std::string_view("abc\0def", 7)), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(StringHelpers, EncodeURLEscapesEverythingButUnreserved)
{
    // A space becomes %20, not '+', and é is escaped as its two UTF-8 bytes, C3 and A9.
    EXPECT_EQ(encodeURL("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
    // Letters, digits, '-', '_' and '.' stay. '~' becomes %7E even though RFC 3986 counts it as
    // unreserved, so servers comparing encoded text see this form.
    EXPECT_EQ(encodeURL("A-z_0.9~:?#[]@!$'()*+,;\"<>%{}|\\^`"),
              "A-z_0.9%7E%3A%3F%23%5B%5D%40%21%24%27%28%29%2A%2B%2C%3B%22%3C%3E%25%7B%7D%7C%5C%5E%60");
    // Bytes that aren't valid UTF-8 give an empty result rather than escaped bytes.
    EXPECT_EQ(encodeURL("\xFF\xFE"), "");
}

TEST(StringHelpers, KeyValuesReadsLinesAndContinuations)
{
    // A line splits at its first '=', so b starts as "x=y". "more" has no '=' and is joined to the
    // value before it with its line break, giving "x=y\nmore".
    const auto values = keyValues("a=1\nb=x=y\nmore\nc=");
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values.at("a"), "1");
    EXPECT_EQ(values.at("b"), "x=y\nmore");
    EXPECT_EQ(values.at("c"), "");

    // Without an earlier key there is nothing to continue, so such lines are dropped.
    EXPECT_TRUE(keyValues("no equals\nat all").empty());
    // A repeated key keeps its last value, and the closing line break adds nothing to it.
    EXPECT_EQ(keyValues("k=1\nk=2\n").at("k"), "2");
    EXPECT_EQ(keyValues("=v").at(""), "v");
}

TEST(StringHelpers, PhotoNameGetsTheSizeBeforeItsExtension)
{
    EXPECT_EQ(photoStringBySizeString("pic/a.jpg", "_240x180"), "pic/a_240x180.jpg");
    // The size goes before the last dot of the file name; the dots in the folder "p.q" and after
    // "a" are left alone.
    EXPECT_EQ(photoStringBySizeString("http://h/p.q/a.b.png", "_s"), "http://h/p.q/a.b_s.png");
    EXPECT_FALSE(photoStringBySizeString("pic/a", "_s"));
    // A dot in a folder name is no extension. With no place for the size, the answer is empty
    // instead of the unchanged name.
    EXPECT_FALSE(photoStringBySizeString("pic.d/a", "_s"));
    EXPECT_FALSE(photoStringBySizeString("", "_s"));
}
