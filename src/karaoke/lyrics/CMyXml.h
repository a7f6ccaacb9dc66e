// Reads one lyric XML document with libxml2 and walks it by XPath: a list of
// nodes selected from the document (or from the current node), and a list of
// children selected from the current node, each with its own cursor. The
// parser never touches the network, loads no DTD and refuses a document
// that declares entities. One reader per document, on one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct _xmlDoc xmlDoc;
typedef struct _xmlNode xmlNode;

class CMyXml {
public:
    CMyXml() = default;
    ~CMyXml();
    CMyXml(const CMyXml&) = delete;
    CMyXml& operator=(const CMyXml&) = delete;

    // Parses the NUL-terminated text, replacing any document read before.
    bool LoadXml(const char* text);

    // Evaluates the XPath with the current node as context (the document's
    // first child when there is none) into the node list; true when it
    // matched anything. Namespaces declared on the context node (the root
    // element for the document) may be used by their prefixes.
    bool SelectNodes(const char* xpath);
    // The same into the child list.
    bool SelectChildren(const char* xpath);

    // With rewind: back to the first element of the list, which becomes
    // current and is returned. Else the next element becomes current; past the
    // end the current element is cleared and nothing is returned.
    xmlNode* NextNode(bool rewind);
    xmlNode* NextChild(bool rewind);

    // The attribute's text on the current node or child; "" when absent.
    std::string GetNodeAttr(const char* name) const;
    std::string GetChildAttr(const char* name) const;

private:
    bool Select(const char* xpath, std::vector<xmlNode*>& list, int32_t& position);
    static xmlNode* Next(bool rewind, const std::vector<xmlNode*>& list, int32_t& position, xmlNode*& current);
    static std::string Attr(const xmlNode* node, const char* name);

    xmlDoc* m_pDoc = nullptr;
    xmlNode* m_pFirstChild = nullptr;
    xmlNode* m_pCurNode = nullptr;
    xmlNode* m_pCurChild = nullptr;
    std::vector<xmlNode*> m_vNodes;
    std::vector<xmlNode*> m_vChildren;
    int32_t m_nNodePos = 0;
    int32_t m_nChildPos = 0;
};
