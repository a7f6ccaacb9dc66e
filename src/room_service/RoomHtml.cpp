/*
 * Turns server HTML into plain values in two independent parsers, with a separate check for link
 * schemes. Each parser flattens the whole fragment for its text, then queries the same HTML by
 * XPath for the attributes that decide what it means. Missing elements end the parse early with
 * what has been found so far, or with nothing for a loudspeaker line.
 */
#include "room_service/RoomHtml.h"

#include "foundation/VMStringCategory.h"
#include "platform/Utf16.h"
#include "platform/XPath.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace roomhtml {

namespace {

// Reads leading digits and ignores the rest: "12s" gives 12, and text without a number, such as an
// absent attribute's "", gives 0.
int64_t integerValue(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

std::string withoutNoBreakSpaces(std::string text)
{
    static constexpr std::string_view nbsp = "\xC2\xA0";
    // After an erase the search resumes at the same offset, because the following bytes have moved
    // there; two spaces in a row are both removed.
    for (size_t at = text.find(nbsp); at != std::string::npos; at = text.find(nbsp, at))
        text.erase(at, nbsp.size());
    return text;
}

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // Empty fields are kept, so "1::" gives "1", "" and "". Even an empty text gives one field, so
    // front() can be read without a check.
    for (;;) {
        const size_t at = text.find(separator, start);
        fields.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return fields;
        start = at + 1;
    }
}

} // namespace

Broadcast parseBroadcast(std::string_view html, bool searchSignals)
{
    Broadcast result;
    result.text = VMStringCategory::currentAppLocatiString(VMStringCategory::flattenHTML(html));
    if (!searchSignals)
        return result;
    const auto links = platform::htmlXpathQuery(html, "//a");
    if (links.empty())
        return result;
    const platform::XmlNode& link = links.front();
    // The first link's address is kept as it stands, whatever its scheme; isAllowedLink is a
    // separate step for whoever opens it.
    result.control = link.attribute("href");
    // An ordinary link ends here as a Line, with its control set and the flattened text.
    if (result.control->find("runapp:63") == std::string::npos)
        return result;
    const auto inputs = platform::htmlXpathQuery(html, "//input");
    // A signal needs both an input element and the link id "zd". With ht="1" and count="30" it is
    // a CountDown of 30; any other ht makes it a BoonId taken from the link's value. Both keep the
    // flattened text, as they return before the spans are read.
    if (!inputs.empty() && link.attribute("id") == "zd") {
        if (integerValue(inputs.front().attribute("ht")) == 1) {
            result.kind = Broadcast::Kind::CountDown;
            result.count = integerValue(link.attribute("count"));
        } else {
            result.kind = Broadcast::Kind::BoonId;
            result.boonId = link.attribute("value");
        }
        return result;
    }
    const auto spans = platform::htmlXpathQuery(html, "//span");
    // The spans' text replaces the flattened line; without spans that line stays.
    if (!spans.empty()) {
        std::string text;
        for (const auto& span : spans)
            text += VMStringCategory::currentAppLocatiString(span.content);
        result.text = std::move(text);
    }
    return result;
}

std::optional<LoudSpeakerLine> parseLoudSpeaker(std::string_view html)
{
    const auto divs = platform::htmlXpathQuery(html, "//div");
    if (divs.empty())
        return std::nullopt;
    const auto fields = split(divs.front().attribute("type"), ':');
    // "1:5:7" passes; "1:5" has too few fields and "2:5:7" the wrong first one.
    if (fields.size() < 3 || integerValue(fields.front()) != 1)
        return std::nullopt;
    LoudSpeakerLine line;
    line.text = VMStringCategory::flattenHTML(html);
    const auto links = platform::htmlXpathQuery(html, "//a");
    for (const auto& link : links) {
        // The comparison is exact, so a black link written with other spacing still counts as
        // highlighted.
        if (link.attribute("style") == "color:#000;")
            continue;
        const std::string run = withoutNoBreakSpaces(link.content);
        if (run.empty())
            continue;
        const size_t at = line.text.find(run);
        if (at == std::string::npos)
            continue;
        // Measured on the text itself: in a text that is not valid UTF-8 a
        // byte match can split a sequence, and the run measured alone would
        // then reach past the text's end.
        const std::string_view text(line.text);
        // Byte offsets become UTF-16 units: in "你好Tom" the run "Tom" starts at byte 6, which gives
        // start 2, end 5 and the pair (2, 3).
        const size_t start = platform::utf16::length(text.substr(0, at));
        const size_t end = platform::utf16::length(text.substr(0, at + run.size()));
        if (end <= start || end > platform::utf16::length(text))
            continue;
        line.runs.emplace_back(start, end - start);
    }
    return line;
}

bool isAllowedLink(std::string_view url)
{
    const auto colon = url.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string scheme(url.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "http" || scheme == "https" || scheme == "runapp" || scheme == "showuserinfo";
}

} // namespace roomhtml
