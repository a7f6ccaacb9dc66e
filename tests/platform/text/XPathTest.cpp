#include "platform/XPath.h"

#include <gtest/gtest.h>

#include <libxml/xmlmemory.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

using platform::htmlXpathQuery;
using platform::xpathQuery;

TEST(XPath, LyricLinesWithTheirWords)
{
    const char* lyric = R"(<?xml version="1.0" encoding="UTF-8"?>
<lyric title="歌">
  <line at="1"><word ly="你" b="0.5" e="0.9"/><word ly="好" b="0.9" e="1.25"/></line>
  <line><word ly="😀 &amp; 𠀀" b="2" e="3"/></line>
</lyric>)";
    auto lines = xpathQuery(lyric, "//lyric/line");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].name, "line");
    EXPECT_EQ(lines[0].attribute("at"), "1");
    EXPECT_EQ(lines[1].attribute("at"), "");
    auto words = lines[0].childrenNamed("word");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0]->attribute("ly"), "你");
    EXPECT_EQ(words[1]->attribute("e"), "1.25");
    ASSERT_EQ(lines[1].childrenNamed("word").size(), 1u);
    EXPECT_EQ(lines[1].childrenNamed("word")[0]->attribute("ly"), "😀 & 𠀀");
}

TEST(XPath, ElementTextAttributesAndTextNodes)
{
    const char* xml = R"(<rooms count="2">
  <room id="11"><name>直播 &amp; 聊天</name><ip><![CDATA[10.0.0.1<a>]]></ip></room>
  <room id="12"><name>second</name></room>
</rooms>)";
    auto names = xpathQuery(xml, "//room/name");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].text, "直播 & 聊天");
    EXPECT_EQ(names[1].text, "second");

    auto rooms = xpathQuery(xml, "/rooms/room[@id='11']");
    ASSERT_EQ(rooms.size(), 1u);
    ASSERT_EQ(rooms[0].children.size(), 2u);
    EXPECT_EQ(rooms[0].children[1].name, "ip");
    EXPECT_EQ(rooms[0].children[1].text, "10.0.0.1<a>");

    auto ids = xpathQuery(xml, "//room/@id");
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0].name, "id");
    EXPECT_EQ(ids[1].text, "12");

    auto texts = xpathQuery(xml, "//room[2]/name/text()");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].name, "text");
    EXPECT_EQ(texts[0].text, "second");
}

TEST(XPath, RootNamespacePrefixesCanBeUsed)
{
    const char* xml = R"(<g:list xmlns:g="urn:gifts"><g:item g:price="5">rose</g:item></g:list>)";
    auto items = xpathQuery(xml, "//g:item");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "g:item");
    EXPECT_EQ(items[0].attribute("g:price"), "5");
    EXPECT_EQ(items[0].text, "rose");
}

TEST(XPath, BadInputGivesNoNodes)
{
    const struct {
        std::string xml, expr;
    } cases[] = {
        {"<a>", "//a"},
        {"", "//a"},
        {"not xml", "//a"},
        {"<a/>", "//["},
        {"<a/>", ""},
        {"<a/>", "count(//a)"},   // not a node set
        {"<a/>", "//undeclared:a"},
        {"<a/>", "//b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml + " | " + c.expr);
        EXPECT_TRUE(xpathQuery(c.xml, c.expr).empty());
    }
}

TEST(XPath, ExternalEntitiesAreNeverRead)
{
    auto nodes = xpathQuery("<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                            "<r>&x;</r>",
                            "/r");
    for (const auto& node : nodes)
        EXPECT_EQ(node.text.find("root:"), std::string::npos);
}

TEST(XPath, HtmlFragmentsAsUtf8)
{
    const char* html = R"(<div class="msg"><a href="showuserinfo://1001">主播</a> 说: <span>你好 &amp; 欢迎</span><br>
<input type="hidden" value="42"></div><div>second</div>)";
    auto links = htmlXpathQuery(html, "//a");
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0].attribute("href"), "showuserinfo://1001");
    EXPECT_EQ(links[0].text, "主播");

    auto spans = htmlXpathQuery(html, "//span");
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].text, "你好 & 欢迎");

    auto inputs = htmlXpathQuery(html, "//input");
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].attribute("value"), "42");

    auto divs = htmlXpathQuery(html, "//div");
    ASSERT_EQ(divs.size(), 2u);
    EXPECT_EQ(divs[0].attribute("class"), "msg");
    EXPECT_NE(divs[0].text.find("说: "), std::string::npos);
    EXPECT_EQ(divs[1].text, "second");
}

namespace {

// What libxml2 asks of realloc while it is installed: the bytes each call
// leaves in the block, which a buffer grown a few bytes at a time copies
// over and over.
class LibxmlReallocBytes {
public:
    LibxmlReallocBytes()
    {
        xmlMemGet(&m_free, &m_malloc, &m_realloc, &m_strdup);
        s_bytes = 0;
        xmlMemSetup(m_free, m_malloc, &counting, m_strdup);
    }
    ~LibxmlReallocBytes() { xmlMemSetup(m_free, m_malloc, m_realloc, m_strdup); }
    size_t bytes() const { return s_bytes; }

private:
    static void* counting(void* block, size_t size)
    {
        s_bytes += size;
        return std::realloc(block, size);
    }
    static inline std::atomic<size_t> s_bytes = 0;
    xmlFreeFunc m_free = nullptr;
    xmlMallocFunc m_malloc = nullptr;
    xmlReallocFunc m_realloc = nullptr;
    xmlStrdupFunc m_strdup = nullptr;
};

} // namespace

// A matched element's whole text is gathered once: an answer whose element
// holds its text in thousands of pieces (text between CDATA sections, or
// between comments in a page) costs in proportion to its bytes. libxml2's
// own gathering grew its buffer a few bytes a piece, copying all it had each
// time: 300 KB of such an answer took ten seconds.
TEST(XPath, ElementTextInManyPiecesCostsItsBytes)
{
    constexpr size_t kPieces = 8000;
    const struct {
        const char* what;
        bool html;
        std::string head, piece, tail;
        std::string expr;
    } cases[] = {
        // The shape of the older services' answers read as "/*/wage".
        {"text between CDATA sections", false, "<answer><wage>", "x<![CDATA[abcdefgh]]>", "</wage></answer>",
         "/*/wage"},
        // Comments split text nodes as a broadcast's fragment may.
        {"text between comments in HTML", true, "<div>", "x<!---->abcdefgh", "</div>", "//div"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string document = c.head;
        std::string expected;
        for (size_t i = 0; i < kPieces; ++i)
            document += c.piece;
        document += c.tail;
        for (size_t i = 0; i < kPieces; ++i)
            expected += "xabcdefgh";

        LibxmlReallocBytes counted;
        const auto nodes = c.html ? htmlXpathQuery(document, c.expr) : xpathQuery(document, c.expr);
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].content, expected);
        EXPECT_EQ(nodes[0].text, expected);
        // Reading and copying are a few passes over the document; the
        // piecemeal growth was thousands.
        EXPECT_LT(counted.bytes(), 64 * document.size());
    }
}

// An answer with no body at all comes as a view of no bytes, whose pointer
// is null; reading it is reading nothing, never a copy from null.
TEST(XPath, AnswerOfNoBytesGivesNoNodes)
{
    const std::vector<uint8_t> none;
    const std::string_view empty(reinterpret_cast<const char*>(none.data()), none.size());
    EXPECT_TRUE(xpathQuery(empty, "/*").empty());
    EXPECT_TRUE(xpathQuery(std::string_view(), "//a").empty());
}
