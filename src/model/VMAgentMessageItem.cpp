/*
 * Rewrites an agent's page with regular expressions so that it fits a width of 300, and reads the
 * agent id out of it. The stored page stays untouched; each request for the page converts it
 * again, while the height found on the way is kept in the item.
 */
#include "model/VMAgentMessageItem.h"

#include "foundation/VMNSNULLCategory.h"
#include "model/TextFormat.h"

#include <regex>

namespace {

constexpr auto kIcase = std::regex::ECMAScript | std::regex::icase;

std::string replaceAll(std::string text, const std::string& what, const std::string& with)
{
    // An empty search text is found at every position, so the loop would not end.
    if (what.empty())
        return text;
    // The search resumes behind the inserted text. Replacing "width:300px" by itself would
    // otherwise find the same place for ever.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

std::optional<std::string> VMAgentMessageItem::htmlStr()
{
    return autoWidthWithHtmlStr(m_htmlStr);
}

double VMAgentMessageItem::newHeight()
{
    // Zero stands for not yet known; a page without a matching height is therefore searched again
    // on each call.
    if (m_newHeight != 0)
        return m_newHeight;
    (void)autoWidthWithHtmlStr(m_htmlStr);
    return m_newHeight;
}

int64_t VMAgentMessageItem::agentId() const
{
    if (!m_htmlStr)
        return 0;
    return VMNSNULLCategory::longLongValue(nlohmann::json(getAgentIdWithHtmlStr(m_htmlStr)));
}

std::optional<std::string> VMAgentMessageItem::autoWidthWithHtmlStr(const std::optional<std::string>& html)
{
    if (!html)
        return std::nullopt;
    std::string page = *html;
    std::smatch match;

    double width = 0;
    static const std::regex widthPattern(R"(width:\d{3,5}px)", kIcase);
    if (std::regex_search(page, match, widthPattern)) {
        std::string found = match.str();
        // Skips the six characters of "width:"; strtod stops at "px".
        width = std::strtod(found.c_str() + 6, nullptr);
        page = replaceAll(page, found, "width:300px");
    }

    static const std::regex heightPattern(R"(height:\d{3,5}px)", kIcase);
    if (std::regex_search(page, match, heightPattern)) {
        std::string found = match.str();
        double height = std::strtod(found.c_str() + 7, nullptr);
        // Without a width to scale by, the page keeps its own height.
        double scaled = width > 0 ? 300.0 / width * height : height;
        // A page of 600 by 900 gives 300 / 600 * 900 = 450, so the text becomes "height:450px" and
        // the stored height 470.
        page = replaceAll(page, found, model::format("height:%dpx", {static_cast<int64_t>(scaled)}));
        m_newHeight = scaled + 20;
    }

    static const std::regex backgroundPattern(R"(background:url\((.*)\)(([\w]|[ ]|[-])+);)", kIcase);
    if (std::regex_search(page, match, backgroundPattern)) {
        size_t end = size_t(match.position(0) + match.length(0));
        page.insert(end, "background-size:300px;");
    }

    page = replaceAll(page, "<br/>", "");
    return page;
}

std::string VMAgentMessageItem::getAgentIdWithHtmlStr(const std::optional<std::string>& html)
{
    if (!html)
        return {};
    static const std::regex agentPattern(R"(agentid=(\d+))", kIcase);
    std::smatch match;
    if (!std::regex_search(*html, match, agentPattern))
        return {};
    // The match starts with the eight characters of "agentid=", so "agentid=42" yields "42".
    std::string found = match.str();
    // What follows the first "agentid=" of the match, whatever its case.
    return found.substr(8);
}
