/*
 * Runs an XML parser over the item's own bytes and receives its events, tracking the name of the
 * open element for subclasses.
 */
#include "model/VMBaseItem.h"

VMBaseItem::VMBaseItem() = default;

VMBaseItem::VMBaseItem(std::string data)
    : m_receivedData(std::move(data))
{
}

VMBaseItem::~VMBaseItem() = default;

void VMBaseItem::parse()
{
    m_xmlParser.reset();
    m_xmlParser = std::make_unique<platform::XmlParser>(m_receivedData);
    m_xmlParser->setDelegate(this);
    if (m_receivedData.empty())
        return;
    // Set only while the parser runs, so stop() has an effect just when called during a parse,
    // such as from an event.
    m_parsing = true;
    (void)m_xmlParser->parse();
    m_parsing = false;
}

void VMBaseItem::stop()
{
    if (m_parsing && m_xmlParser)
        m_xmlParser->abortParsing();
}

void VMBaseItem::didStartElement(const std::string& name, const std::map<std::string, std::string>&)
{
    m_elementName = name;
}

void VMBaseItem::didEndElement(const std::string&, const std::string&)
{
    m_elementName.reset();
}

void VMBaseItem::foundCharacters(const std::string&)
{
}
