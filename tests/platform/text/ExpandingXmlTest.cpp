// XML from outside that expands: a DTD's entity or attribute default named
// thousands of times. The readers refuse such a document as it is parsed,
// within a second of CPU and 100 MB, measured in a child process killed after
// a few seconds of CPU (growth of the peak resident size, so it holds under
// the address sanitizer too); documents without those declarations read as
// before.
#include "platform/XPath.h"
#include "platform/XmlParser.h"
#include "support/BoundedChild.h"
#include "support/CostBounds.h"
#include "support/ExpandingXml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using test_support::entityDoctype;
using test_support::entityReferences;

std::string repeated(const std::string& piece, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

struct Expanding {
    const char* why;
    std::string xml;
};

const Expanding kExpanding[] = {
    // 156 KB that became 2 GB of text when the element's content was read.
    {"a 64 KB entity named 30,000 times in text",
     entityDoctype("r", 64 * 1024) + "<r><a k=\"v\">" + entityReferences(30000) + "</a></r>"},
    // Read back through the attribute's value: quadratic as well.
    {"a small entity named 30,000 times in an attribute",
     entityDoctype("r", 1024) + "<r><a k=\"" + entityReferences(30000) + "\"/></r>"},
    // The classic: each level names the one below ten times.
    {"entities nested nine deep", [] {
         std::string dtd = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY e0 \"lol\">";
         for (int i = 1; i < 10; ++i)
             dtd += "<!ENTITY e" + std::to_string(i) + " \"" + repeated("&e" + std::to_string(i - 1) + ";", 10) +
                    "\">";
         return dtd + "]><r><a k=\"&e9;\">&e9;</a></r>";
     }()},
    // No entity at all: a default value repeated on every element.
    {"an attribute default of 64 KB on 30,000 elements",
     "<?xml version=\"1.0\"?><!DOCTYPE r [<!ATTLIST a k CDATA \"" + std::string(64 * 1024, 'x') + "\">]><r>" +
         repeated("<a/>", 30000) + "</r>"},
};

// What a reader gave, in bytes of text, across its matches.
long xpathBytes(const std::string& xml)
{
    long bytes = 0;
    for (const auto& node : platform::xpathQuery(xml, "//a")) {
        bytes += long(node.content.size() + node.text.size());
        for (const auto& [key, value] : node.attributes)
            bytes += long(value.size());
    }
    return bytes;
}

class CountingDelegate : public platform::XmlParserDelegate {
public:
    void didStartElement(const std::string&, const std::map<std::string, std::string>& attributes) override
    {
        for (const auto& [key, value] : attributes)
            bytes += long(value.size());
    }
    void foundCharacters(const std::string& text) override { bytes += long(text.size()); }
    long bytes = 0;
};

long parserBytes(const std::string& xml)
{
    platform::XmlParser parser(xml);
    CountingDelegate delegate;
    parser.setDelegate(&delegate);
    const bool ok = parser.parse();
    return ok ? delegate.bytes : -1;
}

// Both readers refuse the document within a second of CPU and 100 MB.
void expectBothReadersRefuseQuickly(const Expanding& row)
{
    SCOPED_TRACE(row.why);
    const auto xpath = test_support::costInChild([&] { return xpathBytes(row.xml); }, 4);
    EXPECT_TRUE(xpath.finished) << "the XPath reader was killed after 4 s of CPU, or crashed";
    if (xpath.finished) {
        EXPECT_EQ(xpath.result, 0) << "the document was read, not refused";
        EXPECT_LT(xpath.cpuSeconds, 1.0);
        EXPECT_LT(xpath.peakGrowthMiB, 100);
    }

    const auto events = test_support::costInChild([&] { return parserBytes(row.xml); }, 4);
    EXPECT_TRUE(events.finished) << "the event reader was killed after 4 s of CPU, or crashed";
    if (events.finished) {
        EXPECT_EQ(events.result, -1) << "the document was read, not refused";
        EXPECT_LT(events.cpuSeconds, 1.0);
        EXPECT_LT(events.peakGrowthMiB, 100);
    }
}

// One start tag of tens of thousands of attributes: libxml2 checks each
// name against every one before it, so a few hundred kilobytes took seconds
// and a megabyte half a minute.
std::string attributesOnTheRoot(int count)
{
    std::string tag = "<r";
    for (int i = 0; i < count; ++i)
        tag += " a" + std::to_string(i) + "=\"\"";
    return tag + "><a k=\"v\">t</a></r>";
}

} // namespace

TEST(ExpandingXmlTest, DocumentsThatDeclareExpansionsAreRefusedQuickly)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    for (const auto& row : kExpanding)
        expectBothReadersRefuseQuickly(row);
}

TEST(ExpandingXmlTest, StartTagsOfTensOfThousandsOfAttributesAreRefusedQuickly)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    const Expanding rows[] = {
        {"60,000 attributes on the root (700 KB)", attributesOnTheRoot(60000)},
        {"the same with single quotes and blanks around \"=\"", [] {
             std::string tag = "<r";
             for (int i = 0; i < 60000; ++i)
                 tag += " a" + std::to_string(i) + " = ''";
             return tag + "/>";
         }()},
        // The bound holds on the names as read, whatever the bytes' encoding.
        {"60,000 attributes in UTF-16", [] {
             const std::string ascii = attributesOnTheRoot(60000);
             std::string utf16 = "\xff\xfe";
             for (const char c : ascii)
                 utf16 += std::string{c, '\0'};
             return utf16;
         }()},
    };
    for (const auto& row : rows)
        expectBothReadersRefuseQuickly(row);
}

TEST(ExpandingXmlTest, ALongListOfFewNamesStillReads)
{
    // What real answers hold: thousands of elements of a few attributes each
    // (a long room list), thousands of distinct values and short texts, and
    // text full of "=" and quotes. Only names count against the bound.
    std::string xml = "<r><!-- a=\"1\" b='2' -->";
    for (int i = 0; i < 5000; ++i)
        xml += "<a id=\"" + std::to_string(i) + "\" name='n" + std::to_string(i) + "' k = \"v\">" +
               std::to_string(i % 1000) + "</a><b>x=\"1\"&amp;y='2'</b>";
    xml += "</r>";
    const auto nodes = platform::xpathQuery(xml, "//a");
    ASSERT_EQ(nodes.size(), 5000u);
    EXPECT_EQ(nodes.back().attribute("name"), "n4999");
    EXPECT_EQ(nodes.back().text, "999");
    EXPECT_GT(parserBytes(xml), 0);
}

TEST(ExpandingXmlTest, ADoctypeThatDeclaresNothingStillReads)
{
    const std::string xml = "<?xml version=\"1.0\"?><!DOCTYPE r><r><a k=\"v &amp; &#x4F60;\">t</a></r>";
    const auto nodes = platform::xpathQuery(xml, "//a");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].attribute("k"), "v & \xe4\xbd\xa0");
    EXPECT_EQ(nodes[0].text, "t");
    EXPECT_EQ(parserBytes(xml), long(std::string("v & \xe4\xbd\xa0").size() + 1));
}
