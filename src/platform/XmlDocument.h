// Reads an XML document from outside (a service's answer, a lyric file) into
// a libxml2 tree for the XPath readers. Pure function; any thread.
//
// Not for markup a person writes: a document that declares entities or
// attribute defaults in its DTD is refused whole. libxml2 leaves entity
// references in the tree, but every later read of text (node content,
// attribute values) expands them again with no bound, so a few kilobytes that
// name one entity thousands of times become gigabytes; the servers send no
// DTD, so refusing it costs nothing. The parse itself is linear in its input;
// nothing outside the given bytes is ever loaded.
#pragma once

#include <memory>
#include <string_view>

typedef struct _xmlDoc xmlDoc;

namespace platform {

struct XmlDocFree {
    void operator()(xmlDoc* doc) const;
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// nullptr when the bytes are not well formed or declare what is refused.
XmlDocPtr readOutsideXml(std::string_view xml);

} // namespace platform
