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
// kMaxNameBytes and a document past them is refused. Few names make as many
// attributes when combined (256 prefixes by 1,000 local names on one tag
// cost over a minute), so the attributes of one element are held to
// kMaxAttributesPerElement as well, counted while libxml2 reads the tag.
// A whole document is held to kMaxDocumentBytes and each node in it to
// kMaxNodeBytes. The parse is then linear in its input, and bounded by
// those; nothing outside the given bytes is ever loaded.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlParserCtxt xmlParserCtxt;
typedef struct _xmlSAXHandler xmlSAXHandler;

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
// The bytes of one text, comment, CDATA section, processing instruction or
// attribute value: no answer holds one past a few kilobytes, and libxml2
// gathers each whole before handing it on, at four times its size.
inline constexpr size_t kMaxNodeBytes = 4u << 20;
// The bytes of a whole document: the longest answers (a room list of
// thousands of halls) and lyric files are a few hundred kilobytes. What a
// reader builds from a document grows with its bytes (a tree node for every
// few), so this bounds an answer's time and memory as the other bounds keep
// them linear; past it a document is refused unread.
inline constexpr size_t kMaxDocumentBytes = 8u << 20;
// The attributes of one element, prefixed or not: libxml2 checks each
// against every one before it, and the tree appends each at the end of the
// element's list. Real answers hold a dozen.
inline constexpr size_t kMaxAttributesPerElement = 256;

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

// Whether the bytes keep within kMaxDocumentBytes and every text, comment,
// CDATA section, processing instruction and attribute value in them within
// kMaxNodeBytes, as far as a scan of the raw bytes can tell: a text runs to
// the next "<", a value to its closing quote. Refused before libxml2 copies
// or gathers anything; the readers check the nodes again as they are read.
bool xmlNodesWithinLimit(std::string_view xml);

// The bytes of a parse of outside XML, handed to libxml2 a piece at a time as
// it asks for them. Between pieces it looks at the start tag being read:
// libxml2 checks a tag's attributes against each other only once it holds
// them all, so a tag past kMaxAttributesPerElement is cut off there and the
// parse fails. Lives as long as the context made from it.
class XmlSource {
public:
    explicit XmlSource(std::string_view xml) : m_rest(xml) {}
    XmlSource(const XmlSource&) = delete;
    XmlSource& operator=(const XmlSource&) = delete;

    // A pull parser over the bytes, with the given handlers and user data
    // (nullptr for libxml2's tree builder); nullptr when none can be made.
    // The caller frees it.
    xmlParserCtxt* createContext(xmlSAXHandler* sax, void* userData);
    // Whether the parse was cut off at a start tag of too many attributes.
    bool tooManyAttributes() const { return m_tooManyAttributes; }

private:
    static int read(void* source, char* buffer, int length);

    std::string_view m_rest;
    xmlParserCtxt* m_context = nullptr;
    bool m_tooManyAttributes = false;
};

// nullptr when the bytes are not well formed or declare what is refused.
// One refused for a bound or a declaration is logged (see logXmlRefusal).
XmlDocPtr readOutsideXml(std::string_view xml);

// Why a document is refused, as the readers tell it.
inline constexpr const char* kXmlTooLong = "the document, or a node in it, is longer than a reader keeps";
inline constexpr const char* kXmlTooManyNames = "the document holds more names than a reader keeps";
inline constexpr const char* kXmlTooManyAttributes =
    "the document holds an element of more attributes than a reader keeps";
inline constexpr const char* kXmlTooManyNamespaces = "the document declares more namespaces than a reader keeps";
inline constexpr const char* kXmlDeclares = "the document declares entities or attribute defaults";
// Logs a document refused for a bound or a declaration, once for each
// distinct document: a service polled for the same answer leaves one line.
void logXmlRefusal(std::string_view xml, const char* why);

// Holds the parse of this context to kMaxNameBytes of names: past them it
// fails as malformed. For a reader of outside XML that builds no tree, after
// its options are set (setting them lifts the bound again).
void boundXmlNames(xmlParserCtxt* ctxt);
// Whether the parse stopped at that bound (or ran out of memory), which
// libxml2 does not count against the document's form: it is refused all
// the same, as what was read of it is only a part.
bool xmlNamesOverflowed(const xmlParserCtxt* ctxt);

} // namespace platform
