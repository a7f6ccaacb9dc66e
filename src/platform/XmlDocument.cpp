#include "platform/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <climits>
#include <cstddef>
#include <mutex>

namespace platform {

namespace {

void ignoreParseError(void*, xmlErrorPtr) {}

// The parse stops at the first declaration that would multiply text; the
// flag it leaves makes the document refused even if what came before was
// well formed.
void refuse(xmlParserCtxtPtr ctxt)
{
    *static_cast<bool*>(ctxt->_private) = true;
    xmlStopParser(ctxt);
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

XmlDocPtr readOutsideXml(std::string_view xml)
{
    if (xml.size() > size_t(INT_MAX))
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
    bool refused = false;
    ctxt->_private = &refused;
    ctxt->sax->entityDecl = &refuseEntity;
    ctxt->sax->attributeDecl = &refuseAttributeDefault;
    xmlParseDocument(ctxt);
    XmlDocPtr doc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    const bool sound = ctxt->wellFormed && !refused && !xmlNamesOverflowed(ctxt);
    xmlFreeParserCtxt(ctxt);
    if (!sound)
        doc.reset();
    return doc;
}

} // namespace platform
