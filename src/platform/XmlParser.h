// Event-driven XML reading over libxml2 for the items filled from server XML.
// The parser runs synchronously on the calling thread and calls its delegate
// there; one parser serves one thread at a time.
//
// Unlike a plain SAX reader, the text of an element reaches the delegate once,
// whole, when the element ends: libxml2 cuts character data at entities, CDATA
// sections and buffer boundaries, and items that keep "the last run of
// characters" would otherwise keep a fragment. Text between child elements
// belongs to the parent and arrives, joined, when the parent ends.
// The parser never loads external entities or DTDs and never touches the
// network; a document that declares entities or attribute defaults is refused
// as malformed (see XmlDocument.h).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class XmlParserDelegate {
public:
    virtual ~XmlParserDelegate() = default;

    // Element names and attribute names are qualified ("prefix:name") as written.
    virtual void didStartElement(const std::string& name, const std::map<std::string, std::string>& attributes)
    {
        (void)name;
        (void)attributes;
    }
    // Once per element with non-empty text, just before didEndElement.
    virtual void foundCharacters(const std::string& wholeText) { (void)wholeText; }
    // `text` is the same whole text ("" when the element has none).
    virtual void didEndElement(const std::string& name, const std::string& text)
    {
        (void)name;
        (void)text;
    }
    // A malformed document: called once, after which no other event comes.
    virtual void parseErrorOccurred(const std::string& message) { (void)message; }
};

class XmlParser {
public:
    // The bytes are copied; a declared encoding (GB2312, GB18030, ...) is
    // honoured and every text reaches the delegate as UTF-8.
    explicit XmlParser(std::string_view data);
    XmlParser(const XmlParser&) = delete;
    XmlParser& operator=(const XmlParser&) = delete;

    // Not owned; may be cleared (nullptr) between parses.
    void setDelegate(XmlParserDelegate* delegate) { m_delegate = delegate; }
    XmlParserDelegate* delegate() const { return m_delegate; }

    // Reads the whole document. True when it was well formed and not aborted.
    bool parse();

    // From a delegate callback: no further event is delivered and parse()
    // answers false without reporting an error.
    void abortParsing();

    bool aborted() const { return m_aborted; }
    // The first fatal error of the last parse, "" when none.
    const std::string& errorMessage() const { return m_error; }

    // The libxml2 callbacks; not for callers.
    struct Callbacks;

private:
    friend struct Callbacks;

    bool m_oversized = false; // a document or a node longer than a reader keeps: refused unread
    std::string m_data;
    XmlParserDelegate* m_delegate = nullptr;
    void* m_context = nullptr; // the libxml2 parser context while parse() runs
    bool m_aborted = false;
    bool m_refused = false; // the document declared entities or attribute defaults
    std::string m_error;
    std::vector<std::string> m_openTexts; // text gathered so far, one per open element
};

} // namespace platform
