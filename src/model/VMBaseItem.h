// Base of the data items. Items filled from an XML reply keep the reply's bytes
// and run the SAX parser over them with themselves as the receiver of its
// events; a subclass says what to do with an element's text, which arrives
// whole, once, when the element ends. parse() and the events run on the
// calling thread; the item takes no lock.
#pragma once

#include "platform/XmlParser.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class VMBaseItem : public platform::XmlParserDelegate {
public:
    VMBaseItem();
    // initWithData: the document to parse, no parser yet.
    explicit VMBaseItem(std::string data);
    ~VMBaseItem() override;

    VMBaseItem(const VMBaseItem&) = delete;
    VMBaseItem& operator=(const VMBaseItem&) = delete;

    // Runs a new parser over receivedData() to the end of the document or its
    // first error; a malformed document keeps what was filled until then.
    void parse();
    // Aborts a running parse; no effect otherwise.
    void stop();

    void didStartElement(const std::string& name, const std::map<std::string, std::string>& attributes) override;
    void didEndElement(const std::string& name, const std::string& text) override;
    // The whole text of the element named by elementName(); ignored here.
    void foundCharacters(const std::string& wholeText) override;

    const std::string& receivedData() const { return m_receivedData; }
    void setReceivedData(std::string data) { m_receivedData = std::move(data); }
    // The element whose start was seen last and whose end was not; empty outside.
    const std::optional<std::string>& elementName() const { return m_elementName; }
    void setElementName(std::optional<std::string> name) { m_elementName = std::move(name); }
    platform::XmlParser* xmlParser() const { return m_xmlParser.get(); }

private:
    std::unique_ptr<platform::XmlParser> m_xmlParser;
    std::string m_receivedData;
    std::optional<std::string> m_elementName;
    bool m_parsing = false;
};
