// Reads an XML document from outside (a service's answer, a lyric file) into
// a libxml2 tree for the XPath readers. Pure function; any thread.
//
// Not for markup a person writes: a document that declares entities or
// attribute defaults in its DTD is refused whole. libxml2 leaves entity
// references in the tree, but every later read of text (node content,
// attribute values) expands them again with no bound, so a few kilobytes that
// name one entity thousands of times become gigabytes; the servers send no
// DTD, so refusing it costs nothing. Nor is it for documents of thousands
// of distinct names: libxml2 checks each attribute of a start tag against
// every one before it, so one tag of 60,000 attributes (700 KB) cost seconds
// and a megabyte half a minute; the names a parse meets are held to
// kMaxNameBytes and a document past them is refused. The parse is then
// linear in its input; nothing outside the given bytes is ever loaded.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlParserCtxt xmlParserCtxt;

namespace platform {

struct XmlDocFree {
    void operator()(xmlDoc* doc) const;
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// The bytes of the distinct names (of elements, attributes, prefixes and
// namespaces) one document may hold: the services' answers and the lyric
// files use a few dozen.
inline constexpr size_t kMaxNameBytes = 16 * 1024;

// The namespace bindings in scope at once: libxml2 looks every name's prefix
// up through all of them (and the tree holds one copy per element), so the
// same few prefixes declared again on 250 nested elements made a megabyte
// cost seconds. Real answers hold a handful.
inline constexpr size_t kMaxNamespaceBindings = 256;
// The bytes of one text, comment, CDATA section or tag: no answer holds
// one past a few kilobytes, and libxml2 gathers each whole before handing it
// on, at four times its size.
inline constexpr size_t kMaxNodeBytes = 4u << 20;

// The bindings in scope while a document is read, one count per open
// element.
class XmlNamespaceScope {
public:
    // False once the bindings in scope pass kMaxNamespaceBindings.
    bool enter(int declared)
    {
        m_declared.push_back(size_t(declared > 0 ? declared : 0));
        m_inScope += m_declared.back();
        return m_inScope <= kMaxNamespaceBindings;
    }
    void leave()
    {
        if (m_declared.empty())
            return;
        m_inScope -= m_declared.back();
        m_declared.pop_back();
    }

private:
    std::vector<size_t> m_declared;
    size_t m_inScope = 0;
};

// Whether every text, comment, CDATA section and tag of the bytes keeps
// within kMaxNodeBytes, as far as a scan of the raw bytes can tell: a text
// (or an attribute's value) holds no "<", so a longer run without one is a
// node past the bound. Refused before libxml2 gathers it.
bool xmlNodesWithinLimit(std::string_view xml);

// nullptr when the bytes are not well formed or declare what is refused.
XmlDocPtr readOutsideXml(std::string_view xml);

// Holds the parse of this context to kMaxNameBytes of names: past them it
// fails as malformed. For a reader of outside XML that builds no tree, after
// its options are set (setting them lifts the bound again).
void boundXmlNames(xmlParserCtxt* ctxt);
// Whether the parse stopped at that bound (or ran out of memory), which
// libxml2 does not count against the document's form: it is refused all
// the same, as what was read of it is only a part.
bool xmlNamesOverflowed(const xmlParserCtxt* ctxt);

} // namespace platform
