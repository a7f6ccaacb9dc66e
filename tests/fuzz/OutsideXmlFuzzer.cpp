// Fuzz target of the readers of XML from outside (the XPath reader of the
// service answers, the lyric reader, the event reader of server items): what
// a reader hands on is never more than a few times the document, so no
// declaration, reference or encoding makes a small document large. The first
// byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "karaoke/lyrics/CMyXml.h"
#include "platform/XPath.h"
#include "platform/XmlParser.h"

namespace {

class CountingDelegate : public platform::XmlParserDelegate {
public:
    void didStartElement(const std::string& name, const std::map<std::string, std::string>& attributes) override
    {
        bytes += name.size();
        for (const auto& [key, value] : attributes)
            bytes += key.size() + value.size();
    }
    void foundCharacters(const std::string& text) override { bytes += text.size(); }
    size_t bytes = 0;
};

// A document read in UTF-16 or a two-byte Chinese encoding grows by half as
// UTF-8; Latin-1 doubles. Anything past that is an expansion.
void expectBounded(size_t handedOn, size_t input)
{
    if (handedOn > 3 * input + 64)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view xml(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 3) {
    case 0: {
        // Each attribute and each text once.
        size_t bytes = 0;
        for (const auto& node : platform::xpathQuery(xml, "//@*|//text()"))
            bytes += node.text.size();
        expectBounded(bytes, xml.size());
        // The root's whole text, as the list answers read it.
        for (const auto& node : platform::xpathQuery(xml, "/*"))
            expectBounded(node.content.size(), xml.size());
        break;
    }
    case 1: {
        CMyXml reader;
        if (!reader.LoadXml(std::string(xml).c_str()))
            break;
        size_t bytes = 0;
        reader.SelectNodes("//*[@ly]");
        for (auto* node = reader.NextNode(true); node; node = reader.NextNode(false))
            bytes += reader.GetNodeAttr("ly").size();
        expectBounded(bytes, xml.size());
        break;
    }
    case 2: {
        platform::XmlParser parser(xml);
        CountingDelegate delegate;
        parser.setDelegate(&delegate);
        (void)parser.parse();
        expectBounded(delegate.bytes, xml.size());
        break;
    }
    }
    return 0;
}
