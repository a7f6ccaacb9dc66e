/*
 * Copies a start tag through unchanged except for the values of colspan and rowspan, which are
 * rewritten as plain digits within their limits. The walk takes the tag's own name for an
 * attribute without a value, so it needs no case of its own. For a cell with colspan="5000" the
 * quotes stay, the digits become 1000, and columns is 1000.
 */
#include "platform/ui/page_budget/CappedSpans.h"

#include "platform/ui/page_budget/MarkupReading.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace ui::page_budget {

namespace {

// The HTML standard's rules for parsing non-negative integers: nothing when
// they fail. Past `most` the number reads as most plus one, however long.
std::optional<long> nonNegativeInteger(std::string_view text, long most)
{
    size_t i = 0;
    while (i < text.size() && isHtmlSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    if (i == text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return std::nullopt;
    long value = 0;
    // Holding the value at most + 1 in each round keeps it from overflowing: with most 1000,
    // "99999" goes 9, 99, 999, 1001, 1001.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min(value * 10 + (text[i] - '0'), most + 1);
    // "-0" passes as 0; "-3" gives nothing.
    if (negative && value > 0)
        return std::nullopt;
    return value;
}

} // namespace

CappedSpans spansCapped(std::string_view tag)
{
    CappedSpans out;
    bool columnsSeen = false;
    size_t i = 0;
    while (i < tag.size()) {
        // An attribute's name.
        if (!isNameChar(tag[i])) {
            out.tag += tag[i++];
            continue;
        }
        const size_t nameStart = i;
        const size_t nameEnd = attributeNameEnd(tag, i);
        const std::string name = lowered(tag.substr(i, nameEnd - i));
        out.tag.append(tag.substr(i, nameEnd - i));
        i = nameEnd;
        size_t j = i;
        while (j < tag.size() && isHtmlSpace(tag[j]))
            ++j;
        // No value follows: the name is already copied, and the spaces after it are copied by the
        // next rounds.
        if (j >= tag.size() || tag[j] != '=')
            continue;
        const auto [valueStart, valueEnd, after] = attributeValueAfterEquals(tag, j + 1);
        const long limit = name == "colspan" ? 1000 : name == "rowspan" ? 65534 : 0;
        if (limit == 0) {
            out.tag.append(tag.substr(i, after - i));
            i = after;
            continue;
        }
        const std::string_view written = tag.substr(valueStart, valueEnd - valueStart);
        // The real parser is run only for a value with a character reference, as it builds a whole
        // document for each call.
        const std::string value = written.find('&') == std::string_view::npos
                                      ? std::string(written)
                                      : parsedValue(tag.substr(nameStart, after - nameStart));
        // "0", "abc" and an empty value all come to 1.
        const long span = std::clamp(nonNegativeInteger(value, limit).value_or(1), 1L, limit);
        const std::string digits = std::to_string(span);
        if (written != digits) {
            out.tag.append(tag.substr(i, valueStart - i));
            out.tag += digits;
            out.tag.append(tag.substr(valueEnd, after - valueEnd));
        } else {
            out.tag.append(tag.substr(i, after - i));
        }
        // A later colspan in the same tag is still capped in the text but does not change columns.
        if (name == "colspan" && !columnsSeen) {
            columnsSeen = true;
            out.columns = size_t(span);
        }
        i = after;
    }
    return out;
}

} // namespace ui::page_budget
