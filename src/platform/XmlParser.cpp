#include "platform/XmlParser.h"
#include "platform/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

std::string qualifiedName(const xmlChar* prefix, const xmlChar* localName)
{
    std::string name;
    if (prefix) {
        name = reinterpret_cast<const char*>(prefix);
        name += ':';
    }
    name += reinterpret_cast<const char*>(localName);
    return name;
}

// Without entity substitution libxml2 hands an attribute's "&" over as the
// character reference "&#38;"; every other entity is already replaced, and a
// bare "&" cannot occur, so this undoes exactly that.
std::string attributeValue(const xmlChar* begin, const xmlChar* end)
{
    std::string raw(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size();) {
        if (raw.compare(i, 5, "&#38;") == 0) {
            out += '&';
            i += 5;
        } else {
            out += raw[i++];
        }
    }
    return out;
}

std::string describe(const xmlError* error)
{
    std::string message = error && error->message ? error->message : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    if (error && error->line > 0)
        message = "line " + std::to_string(error->line) + ": " + message;
    return message;
}

} // namespace

struct XmlParser::Callbacks {
    // What libxml2 hands each callback: the parser, and the namespace
    // bindings in scope while it runs.
    struct Reading {
        XmlParser* parser;
        XmlNamespaceScope namespaces;
        bool namesOverflowed = false;
    };
    static XmlParser& self(void* ctx) { return *static_cast<Reading*>(ctx)->parser; }

    static void startElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar*,
                             int namespaces, const xmlChar**, int attributeCount, int, const xmlChar** attributes)
    {
        XmlParser& parser = self(ctx);
        if (parser.m_aborted || parser.m_refused)
            return;
        if (!static_cast<Reading*>(ctx)->namespaces.enter(namespaces))
            return refuse(ctx, kXmlTooManyNamespaces);
        if (size_t(attributeCount) > kMaxAttributesPerElement)
            return refuse(ctx, kXmlTooManyAttributes);
        parser.m_openTexts.emplace_back();
        std::map<std::string, std::string> values;
        for (int i = 0; i < attributeCount; ++i) {
            const xmlChar** a = attributes + 5 * i; // name, prefix, URI, value, value end
            values[qualifiedName(a[1], a[0])] = attributeValue(a[3], a[4]);
        }
        if (parser.m_delegate)
            parser.m_delegate->didStartElement(qualifiedName(prefix, localName), values);
    }

    static void endElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar*)
    {
        XmlParser& parser = self(ctx);
        if (parser.m_aborted || parser.m_refused || parser.m_openTexts.empty())
            return;
        static_cast<Reading*>(ctx)->namespaces.leave();
        std::string text = std::move(parser.m_openTexts.back());
        parser.m_openTexts.pop_back();
        std::string name = qualifiedName(prefix, localName);
        if (parser.m_delegate && !text.empty())
            parser.m_delegate->foundCharacters(text);
        if (parser.m_delegate && !parser.m_aborted)
            parser.m_delegate->didEndElement(name, text);
    }

    static void characters(void* ctx, const xmlChar* chars, int length)
    {
        XmlParser& parser = self(ctx);
        if (parser.m_aborted || parser.m_refused || parser.m_openTexts.empty() || length <= 0)
            return;
        if (parser.m_openTexts.back().size() + size_t(length) > kMaxNodeBytes)
            return refuse(ctx, kXmlTooLong);
        parser.m_openTexts.back().append(reinterpret_cast<const char*>(chars), static_cast<size_t>(length));
    }

    // A declaration of an entity or of an attribute's default would have its
    // text repeated wherever it is used: the servers send none, so the
    // document is refused as it comes.
    // So is one past the bounds a reader keeps.
    static void refuse(void* ctx, const char* why)
    {
        XmlParser& parser = self(ctx);
        if (parser.m_refused)
            return;
        parser.m_refused = true;
        parser.m_error = why;
        if (parser.m_context)
            xmlStopParser(static_cast<xmlParserCtxtPtr>(parser.m_context));
    }
    static void entityDecl(void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*)
    {
        refuse(ctx, kXmlDeclares);
    }
    static void attributeDecl(void* ctx, const xmlChar*, const xmlChar*, int, int, const xmlChar*,
                              xmlEnumerationPtr tree)
    {
        xmlFreeEnumeration(tree); // the handler owns it
        refuse(ctx, kXmlDeclares);
    }

    static void structuredError(void* ctx, xmlErrorPtr error)
    {
        XmlParser& parser = self(ctx);
        // A name the dictionary refused is reported once as a failed
        // allocation; what follows reads as if the name were missing.
        if (error && error->code == XML_ERR_NO_MEMORY)
            static_cast<Reading*>(ctx)->namesOverflowed = true;
        if (!error || error->level != XML_ERR_FATAL || !parser.m_error.empty())
            return;
        parser.m_error = describe(error);
    }
};

// A document the reader would refuse anyway is never copied: copying tens of
// megabytes costs more than the scan that refuses them.
XmlParser::XmlParser(std::string_view data)
    : m_oversized(!xmlNodesWithinLimit(data))
{
    if (!m_oversized)
        m_data = data;
    else
        logXmlRefusal(data, kXmlTooLong);

    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void XmlParser::abortParsing()
{
    m_aborted = true;
    if (m_context)
        xmlStopParser(static_cast<xmlParserCtxtPtr>(m_context));
}

bool XmlParser::parse()
{
    m_aborted = false;
    m_refused = false;
    m_error.clear();
    m_openTexts.clear();

    if (m_oversized) {
        m_error = kXmlTooLong;
        if (m_delegate)
            m_delegate->parseErrorOccurred(m_error);
        return false;
    }

    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &Callbacks::startElement;
    sax.endElementNs = &Callbacks::endElement;
    sax.characters = &Callbacks::characters;
    sax.cdataBlock = &Callbacks::characters;
    sax.serror = &Callbacks::structuredError;
    sax.entityDecl = &Callbacks::entityDecl;
    sax.attributeDecl = &Callbacks::attributeDecl;

    Callbacks::Reading reading{this, {}};
    XmlSource source(m_data);
    xmlParserCtxtPtr ctxt = source.createContext(&sax, &reading);
    if (!ctxt) {
        m_error = "cannot create an XML parser";
        if (m_delegate)
            m_delegate->parseErrorOccurred(m_error);
        return false;
    }
    // No entity substitution and no DTD loading: nothing outside the bytes
    // given is ever read.
    xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    boundXmlNames(ctxt);
    m_context = ctxt;
    xmlParseDocument(ctxt);
    m_context = nullptr;
    if (source.tooManyAttributes() && !m_aborted)
        Callbacks::refuse(&reading, kXmlTooManyAttributes);

    const bool overflowed = xmlNamesOverflowed(ctxt) || reading.namesOverflowed;
    if (overflowed && !m_refused && !m_aborted)
        m_error = kXmlTooManyNames;
    if ((m_refused || overflowed) && !m_aborted)
        logXmlRefusal(m_data, m_error.c_str());
    bool wellFormed = ctxt->wellFormed != 0 && !m_refused && !overflowed;
    if (!wellFormed && m_error.empty() && !m_aborted)
        m_error = describe(xmlCtxtGetLastError(ctxt));
    if (ctxt->myDoc)
        xmlFreeDoc(ctxt->myDoc);
    xmlFreeParserCtxt(ctxt);
    m_openTexts.clear();

    if (m_aborted) {
        m_error.clear();
        return false;
    }
    if (!wellFormed) {
        if (m_delegate)
            m_delegate->parseErrorOccurred(m_error);
        return false;
    }
    return true;
}

} // namespace platform
