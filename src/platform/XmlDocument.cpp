#include "platform/XmlDocument.h"

#include "platform/Log.h"
#include "platform/RefusalLog.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

void ignoreParseError(void*, xmlErrorPtr) {}

// What one parse keeps beside libxml2's context.
struct Reading {
    bool refused = false;
    // Which bound or declaration, for the log.
    const char* why = nullptr;
    // A name the dictionary refused: libxml2 reports it once as a failed
    // allocation, then reads on as if the name were missing.
    bool namesOverflowed = false;
    XmlNamespaceScope namespaces;
    // The text gathered into the current text node.
    size_t textBytes = 0;
};

Reading& reading(void* ctx) { return *static_cast<Reading*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

// The parse stops at the first declaration that would multiply text (or at
// a bound passed); the flag it leaves makes the document refused even if
// what came before was well formed.
void refuse(xmlParserCtxtPtr ctxt, const char* why)
{
    auto* r = static_cast<Reading*>(ctxt->_private);
    if (!r->refused)
        r->why = why;
    r->refused = true;
    xmlStopParser(ctxt);
}

void startElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int namespaces,
                  const xmlChar** declarations, int attributes, int defaulted, const xmlChar** values)
{
    Reading& r = reading(ctx);
    r.textBytes = 0;
    if (!r.namespaces.enter(namespaces))
        return refuse(static_cast<xmlParserCtxtPtr>(ctx), kXmlTooManyNamespaces);
    if (size_t(attributes) > kMaxAttributesPerElement)
        return refuse(static_cast<xmlParserCtxtPtr>(ctx), kXmlTooManyAttributes);
    xmlSAX2StartElementNs(ctx, localName, prefix, uri, namespaces, declarations, attributes, defaulted, values);
}

void endElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri)
{
    Reading& r = reading(ctx);
    r.textBytes = 0;
    r.namespaces.leave();
    xmlSAX2EndElementNs(ctx, localName, prefix, uri);
}

// Text arrives in pieces that libxml2 joins into one node.
void countText(void* ctx, int length)
{
    Reading& r = reading(ctx);
    r.textBytes += size_t(length > 0 ? length : 0);
    if (r.textBytes > kMaxNodeBytes)
        refuse(static_cast<xmlParserCtxtPtr>(ctx), kXmlTooLong);
}

void characters(void* ctx, const xmlChar* text, int length)
{
    countText(ctx, length);
    if (!reading(ctx).refused)
        xmlSAX2Characters(ctx, text, length);
}

void cdataBlock(void* ctx, const xmlChar* text, int length)
{
    countText(ctx, length);
    if (!reading(ctx).refused)
        xmlSAX2CDataBlock(ctx, text, length);
}

void comment(void* ctx, const xmlChar* text)
{
    reading(ctx).textBytes = 0;
    if (xmlStrlen(text) > int(kMaxNodeBytes))
        return refuse(static_cast<xmlParserCtxtPtr>(ctx), kXmlTooLong);
    xmlSAX2Comment(ctx, text);
}

void noteError(void* ctx, xmlErrorPtr error)
{
    if (error && error->code == XML_ERR_NO_MEMORY)
        reading(ctx).namesOverflowed = true;
}

void refuseEntity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    refuse(static_cast<xmlParserCtxtPtr>(ctx), kXmlDeclares);
}

void refuseAttributeDefault(void* ctx, const xmlChar*, const xmlChar*, int, int, const xmlChar*,
                            xmlEnumerationPtr tree)
{
    xmlFreeEnumeration(tree); // the handler owns it
    refuse(static_cast<xmlParserCtxtPtr>(ctx), kXmlDeclares);
}

// Errors of a parse go to this thread's handler; keep them off stderr.
class QuietParseErrors {
public:
    QuietParseErrors() { xmlSetStructuredErrorFunc(nullptr, &ignoreParseError); }
    ~QuietParseErrors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

} // namespace

void logXmlRefusal(std::string_view xml, const char* why)
{
    static RefusalLog refusals;
    if (refusals.firstRefusalOf(xml))
        VLOG_WARN("an XML document of %zu bytes is refused: %s", xml.size(), why);
}

void boundXmlNames(xmlParserCtxtPtr ctxt)
{
    // libxml2 keeps every name once in the context's dictionary, which
    // refuses to grow past its limit; the parse fails there.
    xmlDictSetLimit(ctxt->dict, kMaxNameBytes);
}

bool xmlNamesOverflowed(const xmlParserCtxt* ctxt)
{
    // A lookup the dictionary refuses is reported as a failed allocation.
    return ctxt->errNo == XML_ERR_NO_MEMORY;
}

void XmlDocFree::operator()(xmlDoc* doc) const
{
    xmlFreeDoc(doc);
}

bool xmlNodesWithinLimit(std::string_view xml)
{
    if (xml.size() > kMaxDocumentBytes)
        return false;
    const auto within = [&](size_t from, size_t to) {
        return (to == std::string_view::npos ? xml.size() : to) - from <= kMaxNodeBytes;
    };
    for (size_t at = 0; at < xml.size();) {
        const size_t open = xml.find('<', at);
        if (!within(at, open))
            return false; // a text
        if (open == std::string_view::npos)
            return true;
        // A comment, CDATA section or processing instruction may hold "<"
        // and quotes: measured from end to end.
        const std::string_view rest = xml.substr(open);
        const char* end = rest.starts_with("<!--")        ? "-->"
                          : rest.starts_with("<![CDATA[") ? "]]>"
                          : rest.starts_with("<?")        ? "?>"
                                                          : nullptr;
        if (end) {
            const size_t close = xml.find(end, open + 2);
            if (!within(open, close))
                return false;
            if (close == std::string_view::npos)
                return true;
            at = close + std::strlen(end);
            continue;
        }
        // A tag: each quoted value a node of its own, the names and blanks
        // between them another.
        size_t unquoted = 0;
        at = open + 1;
        while (at < xml.size() && xml[at] != '>') {
            if (xml[at] != '"' && xml[at] != '\'') {
                if (++unquoted > kMaxNodeBytes)
                    return false;
                ++at;
                continue;
            }
            const size_t close = xml.find(xml[at], at + 1);
            if (!within(at + 1, close))
                return false;
            if (close == std::string_view::npos)
                return true;
            at = close + 1;
        }
        ++at;
    }
    return true;
}

xmlParserCtxt* XmlSource::createContext(xmlSAXHandler* sax, void* userData)
{
    m_context = xmlCreateIOParserCtxt(sax, userData, &XmlSource::read, nullptr, this, XML_CHAR_ENCODING_NONE);
    return m_context;
}

int XmlSource::read(void* source, char* buffer, int length)
{
    XmlSource& self = *static_cast<XmlSource*>(source);
    // libxml2 keeps five pointers an attribute for the tag it is reading and
    // grows them to twice what the tag then needs: past this, the tag holds
    // more attributes than a reader keeps. Ending the bytes here leaves it
    // unfinished, checked against each other only as far as it was read.
    const size_t attributesHeld = size_t(std::max(self.m_context ? self.m_context->maxatts : 0, 0)) / 10;
    if (attributesHeld > kMaxAttributesPerElement + 1)
        self.m_tooManyAttributes = true;
    if (self.m_tooManyAttributes)
        return -1;
    const size_t n = std::min(self.m_rest.size(), size_t(std::max(length, 0)));
    // A view of no bytes may point nowhere (an empty body), and memcpy is
    // never handed a null pointer, even for nothing.
    if (n > 0)
        std::memcpy(buffer, self.m_rest.data(), n);
    self.m_rest.remove_prefix(n);
    return int(n);
}

XmlDocPtr readOutsideXml(std::string_view xml)
{
    if (!xmlNodesWithinLimit(xml)) {
        logXmlRefusal(xml, kXmlTooLong);
        return nullptr;
    }
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    QuietParseErrors quiet;
    XmlSource source(xml);
    xmlParserCtxtPtr ctxt = source.createContext(nullptr, nullptr);
    if (!ctxt)
        return nullptr;
    // The context owns a copy of the default handlers; the callbacks get the
    // context itself as their user data.
    // No XML_PARSE_NOENT and no XML_PARSE_DTDLOAD: nothing outside the bytes
    // is read. XML_PARSE_NODICT keeps short texts out of the dictionary, which
    // then holds names alone.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NODICT);
    boundXmlNames(ctxt);
    Reading state;
    ctxt->_private = &state;
    ctxt->sax->entityDecl = &refuseEntity;
    ctxt->sax->attributeDecl = &refuseAttributeDefault;
    ctxt->sax->startElementNs = &startElement;
    ctxt->sax->endElementNs = &endElement;
    ctxt->sax->characters = &characters;
    if (ctxt->sax->ignorableWhitespace == &xmlSAX2Characters)
        ctxt->sax->ignorableWhitespace = &characters;
    ctxt->sax->cdataBlock = &cdataBlock;
    ctxt->sax->comment = &comment;
    ctxt->sax->serror = &noteError;
    xmlParseDocument(ctxt);
    XmlDocPtr doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    const bool overflowed = xmlNamesOverflowed(ctxt) || state.namesOverflowed;
    const bool sound = ctxt->wellFormed && !state.refused && !overflowed && !source.tooManyAttributes();
    xmlFreeParserCtxt(ctxt);
    if (source.tooManyAttributes())
        logXmlRefusal(xml, kXmlTooManyAttributes);
    else if (state.refused)
        logXmlRefusal(xml, state.why);
    else if (overflowed)
        logXmlRefusal(xml, kXmlTooManyNames);
    if (!sound)
        doc.reset();
    return doc;
}

} // namespace platform
