#include "platform/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>
#include <libxml/tree.h>

#include <climits>
#include <cstddef>
#include <mutex>

namespace platform {

namespace {

void ignoreParseError(void*, xmlErrorPtr) {}

// What one parse keeps beside libxml2's context.
struct Reading {
    bool refused = false;
    XmlNamespaceScope namespaces;
    // The text gathered into the current text node.
    size_t textBytes = 0;
};

Reading& reading(void* ctx) { return *static_cast<Reading*>(static_cast<xmlParserCtxtPtr>(ctx)->_private); }

// The parse stops at the first declaration that would multiply text (or at
// a bound passed); the flag it leaves makes the document refused even if
// what came before was well formed.
void refuse(xmlParserCtxtPtr ctxt)
{
    static_cast<Reading*>(ctxt->_private)->refused = true;
    xmlStopParser(ctxt);
}

void startElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int namespaces,
                  const xmlChar** declarations, int attributes, int defaulted, const xmlChar** values)
{
    Reading& r = reading(ctx);
    r.textBytes = 0;
    if (!r.namespaces.enter(namespaces))
        return refuse(static_cast<xmlParserCtxtPtr>(ctx));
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
        refuse(static_cast<xmlParserCtxtPtr>(ctx));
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
        return refuse(static_cast<xmlParserCtxtPtr>(ctx));
    xmlSAX2Comment(ctx, text);
}

void refuseEntity(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
{
    refuse(static_cast<xmlParserCtxtPtr>(ctx));
}

void refuseAttributeDefault(void* ctx, const xmlChar*, const xmlChar*, int, int, const xmlChar*,
                            xmlEnumerationPtr tree)
{
    xmlFreeEnumeration(tree); // the handler owns it
    refuse(static_cast<xmlParserCtxtPtr>(ctx));
}

// Errors of a parse go to this thread's handler; keep them off stderr.
class QuietParseErrors {
public:
    QuietParseErrors() { xmlSetStructuredErrorFunc(nullptr, &ignoreParseError); }
    ~QuietParseErrors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

} // namespace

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
    for (size_t at = 0; at < xml.size();) {
        const size_t open = xml.find('<', at);
        if ((open == std::string_view::npos ? xml.size() : open) - at > kMaxNodeBytes)
            return false;
        if (open == std::string_view::npos)
            return true;
        // A comment or CDATA section may hold "<": measured from end to end.
        const std::string_view rest = xml.substr(open);
        const char* end = rest.starts_with("<!--") ? "-->" : rest.starts_with("<![CDATA[") ? "]]>" : nullptr;
        if (!end) {
            at = open + 1;
            continue;
        }
        const size_t close = xml.find(end, open + 4);
        if ((close == std::string_view::npos ? xml.size() : close) - open > kMaxNodeBytes)
            return false;
        if (close == std::string_view::npos)
            return true;
        at = close + 3;
    }
    return true;
}

XmlDocPtr readOutsideXml(std::string_view xml)
{
    if (xml.size() > size_t(INT_MAX) || !xmlNodesWithinLimit(xml))
        return nullptr;
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    QuietParseErrors quiet;
    xmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(xml.data(), int(xml.size()));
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
    xmlParseDocument(ctxt);
    XmlDocPtr doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    const bool sound = ctxt->wellFormed && !state.refused && !xmlNamesOverflowed(ctxt);
    xmlFreeParserCtxt(ctxt);
    if (!sound)
        doc.reset();
    return doc;
}

} // namespace platform
