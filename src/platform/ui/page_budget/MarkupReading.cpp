/*
 * Scans markup by position, without building a tree, and sorts element names into the groups the
 * budget asks about. The scanners take a start index and answer an index into the same text, so
 * that a caller can copy the stretch between and go on from there. The name tests compare exactly
 * and expect names already put through lowered. Only parsedValue runs gumbo, for a value whose
 * character references must be decoded.
 */
#include "platform/ui/page_budget/MarkupReading.h"


#include <gumbo.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace ui::page_budget {

bool nameIn(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool isVoid(std::string_view name)
{
    return nameIn(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                         "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

bool isRawText(std::string_view name)
{
    return nameIn(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

bool isFormatting(std::string_view name)
{
    return nameIn(name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt",
                         "u"});
}

bool isTablePart(std::string_view name)
{
    return nameIn(name, {"table", "caption", "colgroup", "col", "tbody", "thead", "tfoot", "tr", "td", "th"});
}

bool isScope(std::string_view name)
{
    return nameIn(name, {"html", "table", "td", "th", "caption", "button", "marquee", "object", "applet", "template"});
}

bool closesParagraph(std::string_view name)
{
    return nameIn(name, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                         "dl", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                         "h6", "header", "hgroup", "hr", "li", "dd", "dt", "listing", "main", "menu", "nav", "ol", "p",
                         "pre", "section", "summary", "ul"});
}

// Byte for byte, so a position found in the lowered copy is the same position in the original. The
// unsigned char parameter matters: tolower is undefined for negative values other than EOF.
std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

size_t attributeNameEnd(std::string_view tag, size_t i)
{
    while (i < tag.size() && !isHtmlSpace(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/')
        ++i;
    return i;
}

AttributeValueSpan attributeValueAfterEquals(std::string_view tag, size_t j)
{
    while (j < tag.size() && isHtmlSpace(tag[j]))
        ++j;
    if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
        // The value ends at the same kind of quote that opened it; without one it takes the rest
        // of the tag.
        const size_t close = tag.find(tag[j], j + 1);
        if (close == std::string_view::npos)
            return {j + 1, tag.size(), tag.size()};
        return {j + 1, close, close + 1};
    }
    size_t end = j;
    // A '/' does not end an unquoted value: in href=a/> the value is "a/".
    while (end < tag.size() && !isHtmlSpace(tag[end]) && tag[end] != '>')
        ++end;
    return {j, end, end};
}

size_t tagEnd(std::string_view html, size_t from)
{
    // In <a title="x>y"> the '=' leads to the quote and the search jumps to its partner, so the
    // first '>' is not taken for the end. In <a "x>y"> no '=' comes before the quote, and the tag
    // ends at the first '>'.
    for (size_t i = from; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '>')
            return i + 1;
        if (c != '=')
            continue;
        size_t j = i + 1;
        while (j < html.size() && isHtmlSpace(html[j]))
            ++j;
        if (j < html.size() && (html[j] == '"' || html[j] == '\'')) {
            const size_t close = html.find(html[j], j + 1);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            i = close;
        } else {
            // One back, so that the loop's step lands on the character after the spaces: in <a b=>
            // that is the '>' that ends the tag.
            i = j - 1;
        }
    }
    return std::string_view::npos;
}

size_t commentEnd(std::string_view html, size_t from)
{
    const std::string_view rest = html.substr(from);
    // The search below starts past the opening four characters and would miss these two short
    // forms, whose closing dashes belong to the opening.
    if (rest.starts_with("<!-->"))
        return from + 5;
    if (rest.starts_with("<!--->"))
        return from + 6;
    // Moves on by one character, not two, so that a run of dashes is tried at each place: in
    // "--->" the first pair is followed by '-', the second by '>'.
    for (size_t at = html.find("--", from + 4); at != std::string_view::npos; at = html.find("--", at + 1)) {
        const std::string_view tail = html.substr(at + 2);
        if (tail.starts_with(">"))
            return at + 3;
        if (tail.starts_with("!>"))
            return at + 4;
    }
    // An unclosed comment takes the rest of the text.
    return html.size();
}

size_t rawTextEnd(std::string_view html, size_t from, const std::string& name)
{
    // Expects name in lower case. The character after it must not continue the name, so
    // "</styles>" does not end a style element, while "</STYLE >" does.
    for (size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
        if (i + 2 + name.size() <= html.size() && lowered(html.substr(i + 2, name.size())) == name &&
            (i + 2 + name.size() == html.size() || !isNameChar(html[i + 2 + name.size()])))
            return i;
    }
    return std::string_view::npos;
}

// Builds a tiny document with the attribute on a cell and reads it back from the tree:
// colspan="&#53;" gives "5". The table and row are there because an HTML parser ignores a cell's
// start tag outside a table. Empty when the cell carries no attribute.
std::string parsedValue(std::string_view written)
{
    const std::string html = "<table><tr><td " + std::string(written) + ">";
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::string value;
    // An explicit stack walks the tree from the root until the cell is met.
    std::vector<const GumboNode*> nodes = {output->root};
    while (!nodes.empty()) {
        const GumboNode* node = nodes.back();
        nodes.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        if (node->v.element.tag == GUMBO_TAG_TD) {
            const GumboVector& attributes = node->v.element.attributes;
            if (attributes.length > 0)
                value = static_cast<const GumboAttribute*>(attributes.data[0])->value;
            break;
        }
        const GumboVector& children = node->v.element.children;
        for (unsigned k = 0; k < children.length; ++k)
            nodes.push_back(static_cast<const GumboNode*>(children.data[k]));
    }
    // The attribute's text belongs to the parser's output, so it has been copied into value before
    // this frees it.
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return value;
}

} // namespace ui::page_budget
