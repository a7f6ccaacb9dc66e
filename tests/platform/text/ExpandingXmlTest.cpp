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
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using test_support::entityDoctype;
using test_support::entityReferences;

using test_support::repeated;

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
    std::printf("%s: XPath %.2f s %ld MB, events %.2f s %ld MB\n", row.why, xpath.cpuSeconds, xpath.peakGrowthMiB,
                events.cpuSeconds, events.peakGrowthMiB);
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

// The same few prefixes declared again on each of 250 nested elements, in
// half of `bytes`, and short elements in the other half: libxml2 looks each
// name up through all the bindings in scope.
std::string namespacesRedeclared(size_t bytes)
{
    const size_t perElement = bytes / 2 / 250 / 16;
    std::string declarations;
    for (size_t i = 0; i < perElement; ++i)
        declarations += " xmlns:p" + std::to_string(i) + "=\"u\"";
    std::string xml;
    for (int level = 0; level < 250; ++level)
        xml += "<e" + declarations + ">";
    xml += "<a k=\"v\">t</a>";
    xml += repeated("<b/><p0:c/>", int(bytes / 2 / 11));
    for (int level = 0; level < 250; ++level)
        xml += "</e>";
    return xml;
}

// A text of `bytes` in the one element (or comment, or CDATA section)
// between `open` and `close`.
std::string oneLongNode(const char* open, size_t bytes, const char* close)
{
    // Built in place once: on a machine where a page's first touch is dear,
    // each copy of 60 MB costs the test a second.
    std::string xml;
    xml.reserve(bytes + 64);
    xml.append("<r><a k=\"v\">t</a>").append(open).append(bytes, 'x').append(close).append("</r>");
    return xml;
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

// Each bounded within a second of CPU and 100 MB beyond the input: the
// namespace bindings in scope, the size of one node and the attributes of
// one tag, whatever the names.
// (Two cases, so that each has a whole time-out of its own on a loaded
// machine: a 60 MB document costs seconds of page faults alone.)
TEST(ExpandingXmlTest, NamespacesAndRepeatedAttributesAreRefusedQuickly)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    const Expanding rows[] = {
        // 1.09 MB: the list reader killed at 30 s, the pay check 10.4 s.
        {"prefixes declared again on 250 nested elements, 1 MB", namespacesRedeclared(1 << 20)},
        {"the same at 4 MB", namespacesRedeclared(4 << 20)},
        // What a 64 KB answer holds: each name checked against every one
        // before it.
        {"12,000 attributes of one name in one tag", "<r><a k=\"v\">t</a><b" + repeated(" a=''", 12000) + "/></r>"},
        {"12,000 attributes of 12,000 prefixes", [] {
             std::string tag = "<b xmlns:p=\"u\" xmlns:q=\"u\"";
             for (int i = 0; i < 6000; ++i)
                 tag += " p:a" + std::to_string(i % 600) + "='' q:a" + std::to_string(i % 600) + "=''";
             return "<r><a k=\"v\">t</a>" + tag + "/></r>";
         }()},
    };
    for (const auto& row : rows)
        expectBothReadersRefuseQuickly(row);
}

TEST(ExpandingXmlTest, ANodeOf60MBIsRefusedQuickly)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    struct Row {
        const char* why;
        const char* open;
        const char* close;
    };
    const Row rows[] = {
        {"a text of 60 MB", "<b>", "</b>"},
        {"a comment of 60 MB", "<!--", "-->"},
        {"a CDATA section of 60 MB", "<b><![CDATA[", "]]></b>"},
        {"an attribute value of 60 MB", "<b k=\"", "\"/>"},
    };
    // One document at a time: each reader runs in a forked child, and a
    // fork of a process holding them all costs more than the readers.
    for (const auto& row : rows)
        expectBothReadersRefuseQuickly({row.why, oneLongNode(row.open, 60 << 20, row.close)});
}

// What real answers do with namespaces, and texts as long as a lyric file
// gets, read as before.
TEST(ExpandingXmlTest, NamespacesInTurnAndLongTextsStillRead)
{
    std::string siblings = "<r xmlns:m=\"urn:m\">";
    for (int i = 0; i < 5000; ++i)
        siblings += "<a xmlns=\"urn:x\" xmlns:n=\"urn:n\" n:id=\"" + std::to_string(i) + "\">t</a>";
    siblings += "</r>";
    std::string nested;
    for (int i = 0; i < 100; ++i)
        nested += "<e xmlns=\"urn:x\" xmlns:n=\"urn:n\">";
    nested += "<a n:id=\"1\">t</a>";
    for (int i = 0; i < 100; ++i)
        nested += "</e>";
    const Expanding rows[] = {
        {"5,000 siblings, each declaring two namespaces", siblings},
        {"100 nested elements, each declaring two", nested},
        {"a text of 2 MB", oneLongNode("<b>", 2 << 20, "</b>")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_GT(parserBytes(row.xml), 0);
        EXPECT_FALSE(platform::xpathQuery(row.xml, "//*").empty());
    }
}
