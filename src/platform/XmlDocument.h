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
