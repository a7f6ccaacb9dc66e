/*
 * Evaluates an XPath expression over XML or HTML bytes and copies what matched into plain XmlNode
 * values. The two entry points differ in how they parse; both then hand the tree to query(), which
 * prepares a context, evaluates and copies. The libxml2 tree is freed when the entry point
 * returns, so nothing in the answer may point into it. A failure at any stage gives an empty
 * vector, the same as an expression that matches nothing.
 */
#include "platform/XPath.h"
#include "platform/XmlDocument.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <memory>
#include <mutex>

namespace platform {

namespace {

// libxml2 itself refuses deeper documents unless told otherwise; the copy
// stops there too so that it never recurses without bound.
constexpr int kMaxDepth = 256;

struct ContextFree {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct ObjectFree {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

void ignoreError(void*, xmlErrorPtr) {}

std::string text(const xmlChar* s)
{
    return s ? reinterpret_cast<const char*>(s) : "";
}

// For strings libxml2 allocates for its caller: copies the text, then releases the original, so
// `s` must not be used afterwards.
std::string ownedText(xmlChar* s)
{
    std::string out = text(s);
    xmlFree(s);
    return out;
}

std::string nameOf(const xmlNode* node)
{
    std::string name;
    if (node->ns && node->ns->prefix) {
        name = text(node->ns->prefix);
        name += ':';
    }
    return name + text(node->name);
}

// Copies the element and its subtree by recursion, starting from depth 0; child elements below
// kMaxDepth are left out without a sign. `content` stays empty here, as query() fills it for the
// matched element alone.
XmlNode copyElement(const xmlNode* element, int depth)
{
    XmlNode out;
    out.name = nameOf(element);
    for (const xmlAttr* attr = element->properties; attr; attr = attr->next) {
        std::string key = attr->ns && attr->ns->prefix ? text(attr->ns->prefix) + ":" + text(attr->name)
                                                       : text(attr->name);
        // An attribute's value is a list of child nodes; the final 1 asks for entity references to
        // be replaced by their text.
        out.attributes[key] = ownedText(xmlNodeListGetString(element->doc, attr->children, 1));
    }
    for (const xmlNode* child = element->children; child; child = child->next) {
        // For <p>a<b>x</b>c</p> the text of p becomes "ac" and "x" goes to the child b, whereas
        // wholeText() gives "axc".
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
            out.text += text(child->content);
        else if (child->type == XML_ELEMENT_NODE && depth < kMaxDepth)
            out.children.push_back(copyElement(child, depth + 1));
    }
    return out;
}

// The element's text and its descendants' in document order, as
// xmlNodeGetContent gives it. libxml2 gathers it into a buffer that grows to
// the exact size of each piece added, copying all it has each time: an
// element holding its text in many pieces cost the square of its length.
std::string wholeText(const xmlNode* element)
{
    std::string out;
    const xmlNode* node = element->children;
    while (node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE)
            out += text(node->content);
        else if (node->type == XML_ENTITY_REF_NODE)
            out += ownedText(xmlNodeGetContent(node)); // one reference, not the element's pieces
        // A reference's children lead to the entity's declaration, which is not part of this
        // subtree; climbing back from there would not return to `element`.
        if (node->children && node->type != XML_ENTITY_REF_NODE && node->children->type != XML_ENTITY_DECL) {
            node = node->children;
            continue;
        }
        // Climbs until some ancestor has a next sibling, but never past `element`, whose own
        // siblings are not part of its text. In <p>a<b>x</b>c</p>, "x" has no sibling, so the walk
        // climbs to b and goes on to "c".
        while (node != element && !node->next)
            node = node->parent;
        if (node == element)
            break;
        node = node->next;
    }
    return out;
}

std::vector<XmlNode> query(xmlDoc* doc, std::string_view expr)
{
    std::vector<XmlNode> nodes;
    if (!doc)
        return nodes;
    std::unique_ptr<xmlXPathContext, ContextFree> context(xmlXPathNewContext(doc));
    if (!context)
        return nodes;
    context->error = &ignoreError;
    if (xmlNode* root = xmlDocGetRootElement(doc)) {
        for (const xmlNs* ns = root->nsDef; ns; ns = ns->next) {
            // A default namespace has no prefix to register. In XPath 1.0 an unprefixed name
            // matches only elements in no namespace, so such elements need a test like
            // local-name().
            if (ns->prefix)
                xmlXPathRegisterNs(context.get(), ns->prefix, ns->href);
        }
    }
    // The view need not end in a zero byte, which libxml2 expects.
    std::string expression(expr);
    std::unique_ptr<xmlXPathObject, ObjectFree> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()));
    // An expression that yields a number, string or boolean, such as count(//a), also ends here
    // with no nodes.
    if (!result || result->type != XPATH_NODESET || !result->nodesetval)
        return nodes;
    const xmlNodeSet* set = result->nodesetval;
    for (int i = 0; i < set->nodeNr; ++i) {
        const xmlNode* node = set->nodeTab[i];
        switch (node->type) {
        case XML_ELEMENT_NODE:
            nodes.push_back(copyElement(node, 0));
            nodes.back().content = wholeText(node);
            break;
        case XML_ATTRIBUTE_NODE: {
            XmlNode attr;
            attr.name = nameOf(node);
            attr.text = ownedText(xmlNodeListGetString(node->doc, node->children, 1));
            nodes.push_back(std::move(attr));
            break;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE: {
            XmlNode textNode;
            textNode.name = "text";
            textNode.text = text(node->content);
            nodes.push_back(std::move(textNode));
            break;
        }
        // Comments, processing instructions and the document node are skipped, and so are
        // namespace nodes. Those are really xmlNs structures that share only the place of `type`
        // with xmlNode, so `type` must be checked before any other field is read.
        default:
            break;
        }
    }
    return nodes;
}

void initOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// Errors of a parse go to this thread's handler; keep them off stderr while
// the document is read.
class QuietErrors {
public:
    QuietErrors() { xmlSetStructuredErrorFunc(nullptr, &ignoreError); }
    ~QuietErrors() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
};

} // namespace

std::string XmlNode::attribute(const std::string& key) const
{
    // An absent attribute and one with an empty value give the same answer; look in `attributes`
    // to tell them apart.
    auto it = attributes.find(key);
    return it == attributes.end() ? std::string() : it->second;
}

// The pointers refer to elements of `children`, so they last only while this node lives and that
// vector is unchanged. The name is compared with its prefix, as in "a:item".
std::vector<const XmlNode*> XmlNode::childrenNamed(std::string_view childName) const
{
    std::vector<const XmlNode*> out;
    for (const auto& child : children) {
        if (child.name == childName)
            out.push_back(&child);
    }
    return out;
}

std::vector<XmlNode> xpathQuery(std::string_view xml, std::string_view expr)
{
    const XmlDocPtr doc = readOutsideXml(xml);
    return query(doc.get(), expr);
}

std::vector<XmlNode> htmlXpathQuery(std::string_view html, std::string_view expr)
{
    // htmlReadMemory takes the size as an int; a larger one would not survive the cast below.
    if (html.size() > static_cast<size_t>(INT_MAX))
        return {};
    initOnce();
    // Has to be a named object that outlives the parse; a temporary would put the default handler
    // back before parsing began.
    QuietErrors quiet;
    XmlDocPtr doc(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
                                 HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR
                                     | HTML_PARSE_NOWARNING));
    return query(doc.get(), expr);
}

} // namespace platform

