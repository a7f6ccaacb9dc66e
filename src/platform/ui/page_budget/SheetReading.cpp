#include "platform/ui/page_budget/SheetReading.h"

#include "platform/ui/page_budget/PageBudget.h"
#include "platform/ui/page_budget/MarkupReading.h"

#include <algorithm>
#include <cctype>

namespace ui::page_budget {

bool declares(std::string_view declarations, std::string_view property,
              const std::function<bool(std::string_view value)>& test)
{
    const std::string text = lowered(declarations);
    for (size_t at = text.find(property); at != std::string::npos; at = text.find(property, at + property.size())) {
        size_t i = at + property.size();
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size() || text[i] != ':')
            continue;
        ++i;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (test(std::string_view(text).substr(i)))
            return true;
    }
    return false;
}

bool styledAsTable(std::string_view attributes)
{
    return declares(attributes, "display",
                    [](std::string_view value) { return value.starts_with("table") || value.starts_with("inline-table"); });
}

bool styledAs(std::string_view attributes, std::string_view display)
{
    return declares(attributes, "display", [display](std::string_view value) {
        return value.starts_with(display) &&
               (value.size() == display.size() || !(std::isalnum(static_cast<unsigned char>(value[display.size()])) ||
                                                    value[display.size()] == '-'));
    });
}

bool declaresBlock(std::string_view declarations)
{
    return declares(declarations, "display", [](std::string_view) { return true; }) &&
           !styledAs(declarations, "inline");
}

bool declaresInline(std::string_view declarations) { return styledAs(declarations, "inline"); }

bool declaresFloat(std::string_view declarations)
{
    return declares(declarations, "float",
                    [](std::string_view value) { return value.starts_with("left") || value.starts_with("right"); });
}

bool declaresPositioned(std::string_view declarations)
{
    return declares(declarations, "position",
                    [](std::string_view value) {
                        return value.starts_with("absolute") || value.starts_with("fixed") ||
                               value.starts_with("relative") || value.starts_with("sticky");
                    }) ||
           declares(declarations, "z-index", [](std::string_view) { return true; });
}

namespace {

// Characters that join the parts of a selector.
bool isCombinator(char c) { return isHtmlSpace(c) || c == '>' || c == '+' || c == '~'; }

} // namespace

std::string_view trimmedStart(std::string_view text)
{
    while (!text.empty() && isHtmlSpace(text.front()))
        text.remove_prefix(1);
    return text;
}

std::string_view trimmedEnd(std::string_view text)
{
    while (!text.empty() && isHtmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

namespace {

// Parts and combinators of the longest selector of a comma-separated list:
// litehtml's selector parser goes once more into itself, copying the rest of
// the selector, for each of them.
size_t selectorPieces(std::string_view selectors)
{
    size_t most = 0;
    size_t pieces = 0;
    bool inPart = false;
    for (const char c : selectors) {
        if (c == ',') {
            most = std::max(most, pieces);
            pieces = 0;
            inPart = false;
        } else if (isCombinator(c)) {
            inPart = false;
            pieces += isHtmlSpace(c) ? 0 : 1;
        } else if (!inPart) {
            inPart = true;
            ++pieces;
        }
    }
    return std::max(most, pieces);
}

} // namespace

size_t findOutsideComments(std::string_view sheet, size_t from, std::string_view chars)
{
    for (size_t i = from; i < sheet.size(); ++i) {
        if (sheet[i] == '/' && i + 1 < sheet.size() && sheet[i + 1] == '*') {
            const size_t close = sheet.find("*/", i + 2);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            i = close + 1;
        } else if (chars.find(sheet[i]) != std::string_view::npos) {
            return i;
        }
    }
    return std::string_view::npos;
}

namespace {

// Whether litehtml's reading of the media queries of an at-rule's prelude
// (the text after its keyword, commas splitting the queries) would throw:
// it takes a query's last word that is an opening parenthesis for an
// expression and reads past its end. No query ends on one in a sheet that
// means anything.
bool throwsInMediaQueries(std::string_view prelude)
{
    prelude = trimmedStart(prelude);
    size_t keyword = prelude.empty() ? 0 : 1;
    while (keyword < prelude.size() && isCssNameChar(prelude[keyword]))
        ++keyword;
    std::string_view queries = prelude.substr(keyword);
    for (;;) {
        const size_t comma = queries.find(',');
        if (trimmedEnd(queries.substr(0, comma)).ends_with('('))
            return true;
        if (comma == std::string_view::npos)
            return false;
        queries.remove_prefix(comma + 1);
    }
}

// Where the block of an at-rule that opens at open ends: past the '}' that
// closes it, every brace between counted; the sheet's end when none does.
size_t blockEnd(std::string_view sheet, size_t open)
{
    size_t depth = 0;
    for (size_t i = open; i != std::string_view::npos; i = findOutsideComments(sheet, i + 1, "{}")) {
        depth += sheet[i] == '{' ? 1 : 0;
        if (sheet[i] == '}' && --depth == 0)
            return i + 1;
    }
    return sheet.size();
}

} // namespace

std::string keptSheet(std::string_view sheet, const std::function<void(std::string_view, std::string_view)>& rule,
                      size_t* rulesLeft, size_t* rulesDropped)
{
    constexpr size_t kMaxAtRuleNesting = 8;
    std::string out;
    out.reserve(sheet.size());
    std::string prelude; // the text before the next '{', comments left out
    char preludeFirst = 0; // its first character that is no space
    size_t preludeStart = 0;
    auto dropUpTo = [&](size_t end) {
        prelude.clear();
        preludeFirst = 0;
        preludeStart = end;
    };
    auto keepUpTo = [&](size_t end) {
        out.append(sheet.substr(preludeStart, end - preludeStart));
        dropUpTo(end);
    };
    size_t blocks = 0; // the at-rule blocks open
    size_t i = 0;
    while (i < sheet.size()) {
        const char c = sheet[i];
        if (c == '/' && i + 1 < sheet.size() && sheet[i + 1] == '*') {
            const size_t close = sheet.find("*/", i + 2);
            i = close == std::string_view::npos ? sheet.size() : close + 2;
            continue;
        }
        const bool atRule = preludeFirst == '@';
        if (c == '}' && blocks == 0) {
            dropUpTo(++i);
            continue;
        }
        if (c == '{' && atRule && blocks >= kMaxAtRuleNesting) {
            // litehtml reads each block inside another by going into
            // itself, with a copy of the rest of the block: one too deep
            // opens nothing, its rules standing in the block around.
            dropUpTo(++i);
            continue;
        }
        if ((c == ';' || c == '{') && atRule && throwsInMediaQueries(prelude)) {
            // The at-rule goes, with its block: the rules inside hold only
            // where its queries do.
            i = c == ';' ? i + 1 : blockEnd(sheet, i);
            dropUpTo(i);
            continue;
        }
        if (c == '}' || (c == ';' && atRule) || (c == '{' && atRule)) {
            // The end of an at-rule's block or statement, or the start of
            // the block whose rules follow.
            if (c == '}')
                --blocks;
            else if (c == '{')
                ++blocks;
            keepUpTo(++i);
            continue;
        }
        if (c == '{') {
            // Inside an at-rule's block a brace among the declarations
            // would move the block's end: such a rule goes.
            const size_t close = findOutsideComments(sheet, i + 1, blocks > 0 ? "{}" : "}");
            const bool braced = close != std::string_view::npos && sheet[close] == '{';
            const size_t ruleEnd = braced ? findOutsideComments(sheet, close, "}") : close;
            const size_t end = ruleEnd == std::string_view::npos ? sheet.size() : ruleEnd + 1;
            // Past the page's number of rules the rest go too: litehtml
            // parses each and tries it on every element.
            const bool allowed = !braced && (rulesLeft == nullptr || *rulesLeft > 0);
            if (allowed && selectorPieces(prelude) <= PageBudget::kMaxSelectorPieces) {
                if (rulesLeft != nullptr)
                    --*rulesLeft;
                rule(prelude, sheet.substr(i + 1, end - i - 1));
                keepUpTo(end);
            } else {
                if (!braced && rulesDropped != nullptr)
                    ++*rulesDropped;
                dropUpTo(end);
            }
            i = end;
            continue;
        }
        if (preludeFirst == 0 && !isHtmlSpace(c))
            preludeFirst = c;
        prelude += c;
        ++i;
    }
    keepUpTo(sheet.size());
    return out;
}

namespace {

// The compound a selector ends on: what past its last combinator outside
// brackets and parentheses.
std::string_view subjectPart(std::string_view selector)
{
    int nesting = 0;
    size_t start = 0;
    for (size_t i = 0; i < selector.size(); ++i) {
        const char c = selector[i];
        if (c == '(' || c == '[')
            ++nesting;
        else if ((c == ')' || c == ']') && nesting > 0)
            --nesting;
        else if (nesting == 0 && isCombinator(c))
            start = i + 1;
    }
    return selector.substr(start);
}

} // namespace

Subject subjectOf(std::string_view selector)
{
    const std::string_view part = subjectPart(selector);
    size_t i = 0;
    while (i < part.size() && isCssNameChar(part[i]))
        ++i;
    Subject subject{part.substr(0, i), {}};
    int nesting = 0;
    for (; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '(' || c == '[')
            ++nesting;
        else if ((c == ')' || c == ']') && nesting > 0)
            --nesting;
        if (nesting > 0 || (c != '.' && c != '#'))
            continue;
        size_t end = i + 1;
        while (end < part.size() && isCssNameChar(part[end]))
            ++end;
        if (end > i + 1)
            subject.words.push_back(part.substr(i + 1, end - i - 1));
        i = end - 1;
    }
    return subject;
}

void forEachSelector(std::string_view selectors, const std::function<void(std::string_view)>& each)
{
    const std::string lowerSelectors = lowered(selectors);
    std::string_view rest = lowerSelectors;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        each(trimmedEnd(trimmedStart(rest.substr(0, comma))));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
}

std::set<std::string, std::less<>> wordsOf(std::string_view attributes)
{
    std::set<std::string, std::less<>> words;
    anyWord(lowered(attributes), [&](std::string_view word) {
        words.emplace(word);
        return false;
    });
    return words;
}

std::string withoutComments(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "/*") == 0) {
            const size_t close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? text.size() : close + 2;
            continue;
        }
        out += text[i++];
    }
    return out;
}

std::string withoutOpenComment(std::string sheet)
{
    for (size_t open = sheet.find("/*"); open != std::string::npos;) {
        const size_t close = sheet.find("*/", open + 2);
        if (close == std::string::npos)
            return sheet.substr(0, open);
        open = sheet.find("/*", close + 2);
    }
    return sheet;
}

} // namespace ui::page_budget
