// XPath queries over an XML or HTML document held in memory (libxml2), for
// the lyric files, the older list services' XML answers and the HTML
// fragments of room broadcasts. Pure functions; any thread.
//
// Matched elements come back as plain values copied out of the document, with
// their attributes, their own text (text and CDATA directly inside them, not
// their children's) and their child elements in document order. A matched
// attribute gives a node named after it whose text is its value; a matched
// text node gives a node named "text". Malformed input or a bad expression
// gives no nodes. External entities and DTDs are never loaded, and an XML
// document that declares entities is refused (see XmlDocument.h).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct XmlNode {
    std::string name; // qualified, "prefix:name" as written
    std::map<std::string, std::string> attributes;
    std::string text;
    // For a matched element only: its whole text in document order, its
    // descendants' included (libxml2's node content).
    std::string content;
    std::vector<XmlNode> children;

    // The attribute's value, "" when absent.
    std::string attribute(const std::string& key) const;
    // Child elements with that name, in document order.
    std::vector<const XmlNode*> childrenNamed(std::string_view childName) const;
};

// Namespace prefixes declared on the root element may be used in `expr`.
std::vector<XmlNode> xpathQuery(std::string_view xml, std::string_view expr);

// The same over HTML, read as UTF-8 and with libxml2's forgiving HTML parser.
std::vector<XmlNode> htmlXpathQuery(std::string_view html, std::string_view expr);

} // namespace platform
