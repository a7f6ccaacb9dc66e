// Fuzz target of the text decoders that meet server and file bytes: JSON
// replies, XML (SAX and XPath, also as HTML), the strings files, GB18030 and
// Big5 conversion, UTF-16 helpers and the simplified/traditional tables. The
// first byte picks the decoder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/GbBig5Convert.h"
#include "platform/Bundle.h"
#include "platform/Json.h"
#include "platform/TextEncoding.h"
#include "platform/Utf16.h"
#include "platform/XPath.h"
#include "platform/XmlParser.h"

namespace {

class CountingDelegate : public platform::XmlParserDelegate {
public:
    void didStartElement(const std::string&, const std::map<std::string, std::string>&) override { ++elements; }
    size_t elements = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 8) {
    case 0:
        if (auto json = platform::parseJson(text))
            (void)platform::printJson(*json);
        break;
    case 1: {
        platform::XmlParser parser(text);
        CountingDelegate delegate;
        parser.setDelegate(&delegate);
        (void)parser.parse();
        break;
    }
    case 2: {
        // An expression before the first newline, the document after it.
        const size_t cut = text.find('\n');
        const std::string_view expr = cut == std::string_view::npos ? "//*" : text.substr(0, cut);
        const std::string_view doc = cut == std::string_view::npos ? text : text.substr(cut + 1);
        (void)platform::xpathQuery(doc, expr);
        (void)platform::htmlXpathQuery(doc, expr);
        break;
    }
    case 3:
        (void)platform::Bundle::parseStrings(text);
        break;
    case 4:
        (void)platform::encoding::toUtf8(text, "GB18030");
        (void)platform::encoding::toUtf8(text, "BIG5");
        (void)platform::encoding::fromUtf8(text, "GB18030");
        break;
    case 5: {
        const size_t units = platform::utf16::length(text);
        (void)platform::utf16::substring(text, units / 3, units / 2 + 1);
        (void)platform::utf16::unitIndexToByte(text, units / 2);
        (void)platform::utf16::fromUtf16(platform::utf16::toUtf16(text));
        (void)platform::utf16::isValidUtf8(text);
        break;
    }
    case 6: {
        std::vector<char> gb(text.begin(), text.end());
        gb.push_back('\0');
        ConvertGbToBig5(gb.data());
        std::vector<char> big5(text.begin(), text.end());
        big5.push_back('\0');
        ConvertBig5ToGb(big5.data());
        break;
    }
    default:
        (void)platform::encoding::toUtf8(text, "UTF-16LE");
        break;
    }
    return 0;
}
