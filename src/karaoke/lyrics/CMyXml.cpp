/*
 * Parses XML text held in memory and walks it by XPath through two lists that share one selection
 * routine and one stepping routine. LoadXml must succeed first; a selection then fills a list, and
 * stepping with rewind set makes its first element current. Both selections start from the current
 * node, so moving it changes what the next XPath sees. The document owns every node pointer kept
 * here.
 */
#include "karaoke/lyrics/CMyXml.h"

#include "platform/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <cstring>
#include <memory>
#include <string_view>

namespace {

void ignoreError(void*, xmlErrorPtr) {}

struct ContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

} // namespace

CMyXml::~CMyXml()
{
    if (m_pDoc)
        xmlFreeDoc(m_pDoc);
}

bool CMyXml::LoadXml(const char* text)
{
    if (m_pDoc)
        xmlFreeDoc(m_pDoc);
    m_pDoc = nullptr;
    // These point into the tree just freed, so they are cleared before any early return; a failed
    // load leaves an empty reader, not the previous document.
    m_pFirstChild = m_pCurNode = m_pCurChild = nullptr;
    m_vNodes.clear();
    m_vChildren.clear();
    m_nNodePos = m_nChildPos = 0;
    if (!text)
        return false;
    const size_t length = std::strlen(text);
    if (length > size_t(INT32_MAX))
        return false;
    m_pDoc = platform::readOutsideXml(std::string_view(text, length)).release();
    if (!m_pDoc)
        return false;
    m_pFirstChild = m_pDoc->children;
    return true;
}

bool CMyXml::Select(const char* xpath, std::vector<xmlNode*>& list, int32_t& position)
{
    list.clear();
    position = 0;
    // Once NextNode has run past the end the current node is null, so the next selection starts
    // from the document's first child again.
    xmlNode* context = m_pCurNode ? m_pCurNode : m_pFirstChild;
    if (!m_pDoc || !context || !xpath)
        return false;
    std::unique_ptr<xmlXPathContext, ContextFree> xpc(xmlXPathNewContext(m_pDoc));
    if (!xpc)
        return false;
    xpc->error = &ignoreError;
    xpc->node = context;
    const xmlNode* declaring = context->type == XML_DOCUMENT_NODE ? xmlDocGetRootElement(m_pDoc) : context;
    if (declaring && declaring->type == XML_ELEMENT_NODE) {
        // Only prefixes declared on this very element are registered, not those inherited from
        // ancestors. XPath 1.0 has no default namespace, so declarations without a prefix are
        // skipped.
        for (const xmlNs* ns = declaring->nsDef; ns; ns = ns->next) {
            if (ns->prefix)
                xmlXPathRegisterNs(xpc.get(), ns->prefix, ns->href);
        }
    }
    std::unique_ptr<xmlXPathObject, ObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath), xpc.get()));
    // An expression that yields a number, string or boolean counts as no match.
    if (!result || result->type != XPATH_NODESET || !result->nodesetval)
        return false;
    for (int i = 0; i < result->nodesetval->nodeNr; ++i)
        list.push_back(result->nodesetval->nodeTab[i]);
    return !list.empty();
}

bool CMyXml::SelectNodes(const char* xpath)
{
    return Select(xpath, m_vNodes, m_nNodePos);
}

bool CMyXml::SelectChildren(const char* xpath)
{
    return Select(xpath, m_vChildren, m_nChildPos);
}

xmlNode* CMyXml::Next(bool rewind, const std::vector<xmlNode*>& list, int32_t& position, xmlNode*& current)
{
    if (rewind) {
        position = 0;
        current = list.empty() ? nullptr : list.front();
        return current;
    }
    // Position 0 counts as already visited: right after a selection, a call without rewind goes to
    // index 1, so begin a walk with rewind set.
    if (size_t(position) + 1 < list.size()) {
        current = list[size_t(++position)];
        return current;
    }
    position = int32_t(list.size());
    current = nullptr;
    return nullptr;
}

xmlNode* CMyXml::NextNode(bool rewind)
{
    return Next(rewind, m_vNodes, m_nNodePos, m_pCurNode);
}

xmlNode* CMyXml::NextChild(bool rewind)
{
    return Next(rewind, m_vChildren, m_nChildPos, m_pCurChild);
}

std::string CMyXml::Attr(const xmlNode* node, const char* name)
{
    if (!node || node->type != XML_ELEMENT_NODE || !name)
        return {};
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return {};
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

std::string CMyXml::GetNodeAttr(const char* name) const
{
    return Attr(m_pCurNode, name);
}

std::string CMyXml::GetChildAttr(const char* name) const
{
    return Attr(m_pCurChild, name);
}
