// XML from outside that expands: a DTD's entity or attribute default named
// thousands of times. The readers refuse such a document as it is parsed,
// within a second of CPU and 100 MB, measured in a child process killed after
// a few seconds of CPU (growth of the peak resident size, so it holds under
// the address sanitizer too); documents without those declarations read as
// before.
#include "platform/XPath.h"
#include "platform/XmlDocument.h"
#include "platform/XmlParser.h"
#include "support/BoundedChild.h"
#include "support/CostBounds.h"
#include "support/ExpandingXml.h"
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

// `elements` elements, each declaring `prefixes` namespaces and holding an
// attribute for every prefix and each of `names` local names: a few hundred
// distinct names, so the bound on names never trips, that make
// prefixes × names attributes on each element. No prefix at all
// (prefixes 0) gives `names` plain attributes an element.
std::string combinedAttributes(int elements, int prefixes, int names)
{
    std::string declarations;
    for (int p = 0; p < prefixes; ++p)
        declarations += " xmlns:p" + std::to_string(p) + "=\"urn:" + std::to_string(p) + "\"";
    std::string attributes;
    for (int p = 0; p < std::max(prefixes, 1); ++p) {
        const std::string prefix = prefixes > 0 ? "p" + std::to_string(p) + ":" : "";
        for (int n = 0; n < names; ++n)
            attributes += " " + prefix + "a" + std::to_string(n) + "=\"\"";
    }
    return "<r><a k=\"v\">t</a>" + repeated("<b" + declarations + attributes + "/>", size_t(elements)) + "</r>";
}

// What each reader gave of an element "a": its attribute "k" and its own
// text, in bytes, and the text of its child "b"; -1 when it refused the
// document.
struct ReadBack {
    long attribute = -1, text = -1, childText = -1;
    bool operator==(const ReadBack&) const = default;
};

ReadBack readBackByXPath(const std::string& xml)
{
    const auto a = platform::xpathQuery(xml, "//a");
    const auto b = platform::xpathQuery(xml, "//a/b");
    if (a.empty())
        return {};
    return {long(a[0].attribute("k").size()), long(a[0].text.size()), b.empty() ? 0 : long(b[0].text.size())};
}

class ReadBackDelegate : public platform::XmlParserDelegate {
public:
    void didStartElement(const std::string& name, const std::map<std::string, std::string>& attributes) override
    {
        if (name == "a" && attributes.contains("k"))
            read.attribute = long(attributes.at("k").size());
    }
    void didEndElement(const std::string& name, const std::string& text) override
    {
        if (name == "a")
            read.text = long(text.size());
        else if (name == "b")
            read.childText = long(text.size());
    }
    ReadBack read;
};

ReadBack readBackByEvents(const std::string& xml)
{
    platform::XmlParser parser(xml);
    ReadBackDelegate delegate;
    delegate.read.childText = 0;
    parser.setDelegate(&delegate);
    return parser.parse() ? delegate.read : ReadBack{};
}

} // namespace

// Few names that make many attributes when combined: libxml2 checks each
// attribute of a tag against every one before it, and the tree appends each
// to the end of its element's list, so the cost grew with the square of the
// attributes on one element. Both readers refuse within a second of CPU.
TEST(ExpandingXmlTest, AttributesCombiningPrefixesAndNamesAreRefusedQuickly)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    const Expanding rows[] = {
        // 620 KB: 5.5 to 12.7 s in the tree readers, 1 s in the event reader.
        {"256 prefixes by 200 names on one element", combinedAttributes(1, 256, 200)},
        // 3.2 MB: over 60 s in the tree readers, 18.8 s in the event reader.
        {"256 prefixes by 1,000 names on one element", combinedAttributes(1, 256, 1000)},
        // 7 MB: 18.8 s.
        {"40 elements of 256 prefixes by 60 names", combinedAttributes(40, 256, 60)},
        // 4.3 MB: 3.5 s.
        {"200 elements of 2,500 plain names", combinedAttributes(200, 0, 2500)},
    };
    for (const auto& row : rows)
        expectBothReadersRefuseQuickly(row);
}

// What the bound lets in: elements each holding as many attributes as an
// element may, read whole within a second, each attribute checked against
// a bounded number of others (a quarter of a megabyte of attributes costs
// the readers a third of a second under the address sanitizer, as many as
// it does eight to an element); one attribute more on one element is
// refused.
TEST(ExpandingXmlTest, ElementsAtTheBoundOnAttributesReadInLinearTime)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    const int perElement = int(platform::kMaxAttributesPerElement);
    struct Row {
        const char* why;
        std::string xml;
        bool read;
    };
    // As many such elements as make a quarter of a megabyte.
    const auto filling = [](int prefixes, int names) {
        const size_t frame = combinedAttributes(0, prefixes, names).size();
        return int((size_t(256) << 10) / (combinedAttributes(1, prefixes, names).size() - frame));
    };
    const Row rows[] = {
        {"plain attributes at the bound, 256 KB of them",
         combinedAttributes(filling(0, perElement), 0, perElement), true},
        {"16 prefixes by 16 names, 256 KB of them",
         combinedAttributes(filling(16, perElement / 16), 16, perElement / 16), true},
        {"one attribute past the bound", combinedAttributes(1, 0, perElement + 1), false},
        {"one attribute past the bound, in prefixes", combinedAttributes(1, 1, perElement + 1), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_LE(row.xml.size(), platform::kMaxDocumentBytes);
        const auto xpath = test_support::costInChild([&] { return long(platform::xpathQuery(row.xml, "//b").size()); }, 4);
        const auto events = test_support::costInChild([&] { return parserBytes(row.xml); }, 4);
        ASSERT_TRUE(xpath.finished && events.finished) << "killed after 4 s of CPU, or crashed";
        EXPECT_EQ(xpath.result > 0, row.read);
        EXPECT_EQ(events.result >= 0, row.read);
        EXPECT_LT(xpath.cpuSeconds, 1.0);
        EXPECT_LT(events.cpuSeconds, 1.0);
        std::printf("%s (%zu bytes): XPath %.2f s %ld MB, events %.2f s %ld MB\n", row.why, row.xml.size(),
                    xpath.cpuSeconds, xpath.peakGrowthMiB, events.cpuSeconds, events.peakGrowthMiB);
    }
}

// Each node is measured by itself: a long attribute value and a long text
// after it are two nodes, and an element's text and its child's are two
// texts. Past the bound on a whole document, refused unread.
TEST(ExpandingXmlTest, NodesAreMeasuredAsNodesAndADocumentWhole)
{
    const size_t MB = 1 << 20;
    const size_t kMax = platform::kMaxDocumentBytes;
    struct Row {
        const char* why;
        std::string xml;
        ReadBack read;
    };
    const auto element = [](size_t attribute, size_t text, size_t childText) {
        std::string xml;
        xml.reserve(attribute + text + childText + 64);
        xml.append("<r><a k=\"").append(attribute, 'v').append("\">").append(text, 't');
        if (childText > 0)
            xml.append("<b>").append(childText, 'c').append("</b>");
        return xml.append("</a></r>");
    };
    // The bytes of a document with one letter of value, 4 MiB of text and
    // a child's text that are neither.
    const size_t frame = element(1, 4 * MB, 1).size() - 1;
    const Row rows[] = {
        // Refused by every reader: measured from one "<" to the next, the
        // value and the text were one node of 4.5 MB.
        {"a 2.5 MB attribute value, then 2 MB of text", element(5 * MB / 2, 2 * MB, 0),
         {long(5 * MB / 2), long(2 * MB), 0}},
        // The tree reader counted the child's text on top of its parent's.
        {"3 MB of text, then a child holding another 3 MB", element(1, 3 * MB, 3 * MB), {1, long(3 * MB), long(3 * MB)}},
        {"a document at the bound", element(1, 4 * MB, kMax - frame), {1, long(4 * MB), long(kMax - frame)}},
        {"a document a byte past it", element(1, 4 * MB, kMax - frame + 1), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_EQ(row.xml.size() <= platform::kMaxDocumentBytes, row.read.attribute >= 0);
        EXPECT_TRUE(readBackByXPath(row.xml) == row.read);
        EXPECT_TRUE(readBackByEvents(row.xml) == row.read);
    }
}

// A node is held to its bound in a document well under the document's own:
// a value a byte over it is refused by both readers, one at it is read,
// whichever quote holds it.
TEST(ExpandingXmlTest, AnAttributeValueAByteOverTheNodeBoundIsRefusedInASmallDocument)
{
    const size_t kMax = platform::kMaxNodeBytes;
    const auto element = [](size_t attribute, char quote) {
        std::string xml;
        xml.reserve(attribute + 64);
        xml.append("<r><a k=").append(1, quote).append(attribute, 'v').append(1, quote).append(">t</a></r>");
        return xml;
    };
    struct Row {
        const char* why;
        std::string xml;
        ReadBack read;
    };
    const Row rows[] = {
        {"a value at the bound", element(kMax, '"'), {long(kMax), 1, 0}},
        {"a value a byte over it", element(kMax + 1, '"'), {}},
        {"a value at the bound, single-quoted", element(kMax, '\''), {long(kMax), 1, 0}},
        {"a value a byte over it, single-quoted", element(kMax + 1, '\''), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        ASSERT_LT(row.xml.size(), platform::kMaxDocumentBytes);
        EXPECT_TRUE(readBackByXPath(row.xml) == row.read);
        EXPECT_TRUE(readBackByEvents(row.xml) == row.read);
    }
}

// Many texts each under the node bound made one answer of any size: 60 of
// just under 4 MiB each cost 12.7 s and 1.2 GB in the tree reader. Past the
// bound on a document, both readers refuse it at once.
TEST(ExpandingXmlTest, ManyLongTextsPastTheDocumentBoundAreRefusedQuickly)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    const std::string text = std::string(platform::kMaxNodeBytes - 16, 'x');
    std::string xml = "<r><a k=\"v\">t</a>";
    for (int i = 0; i < 16; ++i)
        xml.append("<b>").append(text).append("</b>");
    expectBothReadersRefuseQuickly({"16 texts of just under 4 MiB", xml + "</r>"});
}
