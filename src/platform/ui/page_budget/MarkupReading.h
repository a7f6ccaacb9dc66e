// How the page budget reads markup: tags, attributes and the kinds of
// element, as the HTML parser litehtml uses will read them. Pure functions;
// any thread. Not a parser: only what the budget's cost models need.
#pragma once

#include <cctype>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace ui::page_budget {

bool nameIn(std::string_view name, std::initializer_list<std::string_view> names);

// Elements without content or end tag.
bool isVoid(std::string_view name);

// Elements whose content is text up to their own end tag.
bool isRawText(std::string_view name);

// Formatting elements: one closed by another element's end tag is opened
// again, as deep as before, before the next text.
bool isFormatting(std::string_view name);

// Tables and the elements that are their parts by name.
bool isTablePart(std::string_view name);

// Elements that stop the search for an element a start tag closes, and
// that set aside the formatting elements opened before them.
bool isScope(std::string_view name);

// Start tags that close an open paragraph.
bool closesParagraph(std::string_view name);

std::string lowered(std::string_view text);

// The parser's white space; a vertical tab is none.
inline bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Where the attribute name starting at i ends, as the tag reader reads it.
size_t attributeNameEnd(std::string_view tag, size_t i);

// Where an attribute's value lies in a tag, read as the tag reader reads it:
// from just past its "=", quoted or up to a space or the tag's end; "after"
// is where the next attribute may start.
struct AttributeValueSpan {
    size_t start;
    size_t end;
    size_t after;
};

AttributeValueSpan attributeValueAfterEquals(std::string_view tag, size_t j);

inline bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':';
}

// Where the tag that starts at from ends (just past its '>'), read as the
// parser reads it: a quote opens a quoted value only right after an '='.
// npos when the text ends first.
size_t tagEnd(std::string_view html, size_t from);

// Where a comment that starts at from ("<!--") ends, just past it: at
// "-->" or "--!>", or at once for "<!-->" and "<!--->".
size_t commentEnd(std::string_view html, size_t from);

// Where the end tag of a raw-text element named name starts, from from on.
size_t rawTextEnd(std::string_view html, size_t from, const std::string& name);

// The value of the attribute written `written` (name, '=' and value as the
// page has them) as the HTML parser hands it to litehtml, its character
// references decoded: the parser litehtml reads pages with reads it here too.
std::string parsedValue(std::string_view written);

} // namespace ui::page_budget
