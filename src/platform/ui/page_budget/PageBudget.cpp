#include "platform/ui/page_budget/PageBudget.h"

#include "platform/Log.h"
#include "platform/ui/PageDefaultStyle.h"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ui {

namespace {

bool nameIn(std::string_view name, std::initializer_list<std::string_view> names)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Elements without content or end tag.
bool isVoid(std::string_view name)
{
    return nameIn(name, {"area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr", "image", "img",
                         "input", "keygen", "link", "meta", "param", "source", "track", "wbr"});
}

// Elements whose content is text up to their own end tag.
bool isRawText(std::string_view name)
{
    return nameIn(name, {"script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes"});
}

// Formatting elements: one closed by another element's end tag is opened
// again, as deep as before, before the next text.
bool isFormatting(std::string_view name)
{
    return nameIn(name, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt",
                         "u"});
}

// Tables and the elements that are their parts by name.
bool isTablePart(std::string_view name)
{
    return nameIn(name, {"table", "caption", "colgroup", "col", "tbody", "thead", "tfoot", "tr", "td", "th"});
}

// Elements that stop the search for an element a start tag closes, and
// that set aside the formatting elements opened before them.
bool isScope(std::string_view name)
{
    return nameIn(name, {"html", "table", "td", "th", "caption", "button", "marquee", "object", "applet", "template"});
}

// Start tags that close an open paragraph.
bool closesParagraph(std::string_view name)
{
    return nameIn(name, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div",
                         "dl", "fieldset", "figcaption", "figure", "footer", "form", "h1", "h2", "h3", "h4", "h5",
                         "h6", "header", "hgroup", "hr", "li", "dd", "dt", "listing", "main", "menu", "nav", "ol", "p",
                         "pre", "section", "summary", "ul"});
}

// The open elements as the HTML parser will have them, closely enough to
// bound how deep its tree gets: explicit and the common implied end tags,
// the formatting elements it will open again, and the row group it adds to
// every table.
class NestingModel {
public:
    size_t depth() const { return m_open.size() + m_lingering.size() + m_tables; }
    // Tables and elements their style makes tables, open around this point.
    size_t tables() const { return m_tableLike; }
    // The layout's work so far: each element and each word or space costs
    // one for every time its box is laid out, twice as often inside each
    // table around it.
    size_t elements() const { return m_elements; }
    // What drawing and tapping the inline elements costs on top: at every
    // drawing each inline element gathers the boxes inside it, up to the
    // blocks and inline blocks it holds, each inline element between copying
    // them up once more; a box inside n inline elements, no block between,
    // costs n(n+1)/2.
    size_t inlineWork() const { return m_inlineWork; }
    // What styling the boxes costs: each element and word looks its
    // inherited properties up through every element around it.
    size_t styleWork() const { return m_styleWork; }
    void addContent(size_t pieces) { addBoxes(pieces); }

    // Text or a tag that opens again the formatting elements closed by
    // another's end tag: each is made anew, inline, inside the one before.
    void reopenFormatting()
    {
        for (auto& likeness : m_lingering) {
            addBoxes(1);
            push({likeness.substr(0, likeness.find(' ')), m_lingering.size(), likeness, false, inlineRun() + 1});
        }
        m_lingering.clear();
    }

    // The cells of the grids of the tables so far: a table lays its grid out
    // as rows times its widest row, every row padded to that width.
    size_t gridCells() const { return m_gridCells; }
    // How many elements the next one follows inside its parent.
    size_t siblingsBefore() const { return m_open.empty() ? m_rootChildren : m_open.back().children; }

    // role: what the element is to the table around it; columns: the
    // columns a cell spans.
    enum class Role { None, Table, Row, Cell };
    // inlineBox: whether the element is laid out inline, its content
    // flowing in the lines of the block around it; selfClosed: whether its
    // tag ends in "/>", which closes it in an SVG or MathML island (where
    // the parser reads the markup as XML) and nowhere else.
    void start(const std::string& name, std::string_view attributes, bool tableLike, bool inlineBox,
               Role role = Role::None, size_t columns = 1, bool selfClosed = false)
    {
        if (name == "li")
            closeWithin({"li"}, {"ul", "ol"});
        else if (name == "dt" || name == "dd")
            closeWithin({"dt", "dd"}, {"dl"});
        else if (name == "td" || name == "th")
            closeWithin({"td", "th"}, {"tr", "table"}, false);
        else if (name == "tr")
            closeWithin({"tr"}, {"table"}, false);
        else if (name == "tbody" || name == "thead" || name == "tfoot")
            closeWithin({"tbody", "thead", "tfoot"}, {"table"}, false);
        else if (name == "option")
            closeWithin({"option"}, {"select"});
        if (closesParagraph(name))
            closeWithin({"p"}, {});
        // Blocks and table parts start without them.
        if (!closesParagraph(name) && !nameIn(name, {"html", "head", "body", "table", "caption", "colgroup", "col",
                                                      "tbody", "thead", "tfoot", "tr", "td", "th"}))
            reopenFormatting();
        addBoxes(1);
        ++(m_open.empty() ? m_rootChildren : m_open.back().children);
        if (!m_grids.empty()) {
            Grid grid = m_grids.back();
            m_gridCells += grow(grid, role, columns);
            m_grids.back() = grid;
        }
        const bool foreign = name == "svg" || name == "math";
        if (isVoid(name) || (selfClosed && (foreign || m_foreign > 0)))
            return;
        if (foreign)
            ++m_foreign;
        push({name, m_lingering.size(), name + ' ' + std::string(attributes), tableLike, inlineBox ? inlineRun() + 1 : 0});
        if (role == Role::Table)
            m_grids.push_back({m_open.size() - 1});
        if (name == "table")
            ++m_tables;
        if (tableLike)
            ++m_tableLike;
    }

    void end(const std::string& name)
    {
        // The end of a table or of its parts closes the cells open in it.
        const bool tablePart = nameIn(name, {"table", "caption", "tbody", "thead", "tfoot", "tr", "td", "th"});
        for (size_t i = isOpen(name) ? m_open.size() : 0; i-- > 0;) {
            if (m_open[i].name == name) {
                popTo(i, name);
                return;
            }
            if (tablePart ? m_open[i].name == "table" : isScope(m_open[i].name))
                break;
        }
        // A formatting element already closed by another's end tag is gone
        // for good at its own.
        const std::string prefix = name + ' ';
        for (size_t i = m_lingering.size(); i-- > 0;) {
            if (m_lingering[i].starts_with(prefix)) {
                m_lingering.erase(m_lingering.begin() + std::ptrdiff_t(i));
                return;
            }
        }
    }

    // The cells the grid of the table around would grow by with such an
    // element.
    size_t gridGrowth(Role role, size_t columns) const
    {
        if (m_grids.empty())
            return 0;
        Grid grid = m_grids.back();
        return grow(grid, role, columns);
    }

    // The inline elements the next box stands in, up to the first block.
    size_t inlineRun() const { return m_open.empty() ? 0 : m_open.back().inlineRun; }

private:
    size_t weight() const { return size_t(1) << std::min<size_t>(m_tableLike, 16); }
    void addBoxes(size_t boxes)
    {
        m_elements += boxes * weight();
        m_inlineWork += boxes * weight() * (inlineRun() * (inlineRun() + 1) / 2);
        m_styleWork += boxes * depth();
    }

    struct Open {
        std::string name;
        size_t lingeringBefore;
        // Name and attributes: the parser keeps at most three formatting
        // elements alike to open again.
        std::string likeness;
        bool tableLike = false;
        size_t inlineRun = 0; // this and the inline elements around it, up to a block
        size_t children = 0;
    };

    struct Grid {
        size_t openIndex;
        size_t rows = 0;
        size_t columns = 0; // of the current row
        size_t widest = 0;
    };

    // Closes the nearest open element named in names, unless an element of
    // stops or a scope comes first.
    // Inside a table, its rows and cells are closed by the next row or cell
    // whatever scope opened within them: withinScope is false for those.
    void closeWithin(std::initializer_list<std::string_view> names, std::initializer_list<std::string_view> stops,
                     bool withinScope = true)
    {
        // Most start tags close something only when it is open: a page of
        // 256 nested blocks would walk them all at each.
        if (std::none_of(names.begin(), names.end(), [this](std::string_view n) { return isOpen(n); }))
            return;
        for (size_t i = m_open.size(); i-- > 0;) {
            if (nameIn(m_open[i].name, names)) {
                popTo(i, {});
                return;
            }
            if (nameIn(m_open[i].name, stops) || (withinScope && isScope(m_open[i].name)))
                return;
        }
    }

    // Pops the elements from the top down to index i; own names the element
    // closed by its own end tag.
    void popTo(size_t i, std::string_view own)
    {
        while (m_open.size() > i) {
            Open top = std::move(m_open.back());
            m_open.pop_back();
            if (auto named = m_openNamed.find(top.name); named != m_openNamed.end() && --named->second == 0)
                m_openNamed.erase(named);
            if (top.name == "table")
                --m_tables;
            if (top.tableLike)
                --m_tableLike;
            if (top.name == "svg" || top.name == "math")
                --m_foreign;
            if (!m_grids.empty() && m_grids.back().openIndex == m_open.size())
                m_grids.pop_back();
            const bool closedByOwnTag = m_open.size() == i && top.name == own;
            if (isScope(top.name)) {
                m_lingering.resize(std::min(m_lingering.size(), top.lingeringBefore));
            } else if (isFormatting(top.name) && !closedByOwnTag &&
                       std::count(m_lingering.begin(), m_lingering.end(), top.likeness) < 3) {
                m_lingering.push_back(top.likeness);
            }
        }
    }

    void push(Open open)
    {
        ++m_openNamed[open.name];
        m_open.push_back(std::move(open));
    }
    bool isOpen(std::string_view name) const { return m_openNamed.find(name) != m_openNamed.end(); }

    std::vector<Open> m_open;
    // How many of m_open bear each name.
    std::map<std::string, size_t, std::less<>> m_openNamed;
    // The formatting elements the parser will open again, by likeness.
    std::vector<std::string> m_lingering;
    static size_t grow(Grid& grid, Role role, size_t columns)
    {
        size_t cells = 0;
        if (role == Role::Row) {
            ++grid.rows;
            grid.columns = 0;
            cells += grid.widest;
        } else if (role == Role::Cell) {
            if (grid.rows == 0) {
                grid.rows = 1;
                cells += grid.widest;
            }
            grid.columns += columns;
            if (grid.columns > grid.widest) {
                cells += (grid.columns - grid.widest) * grid.rows;
                grid.widest = grid.columns;
            }
        }
        return cells;
    }

    std::vector<Grid> m_grids;
    size_t m_tables = 0;
    size_t m_tableLike = 0;
    size_t m_foreign = 0; // SVG and MathML elements open
    size_t m_elements = 0;
    size_t m_inlineWork = 0;
    size_t m_styleWork = 0;
    size_t m_gridCells = 0;
    size_t m_rootChildren = 0;
};

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// Whether declarations (or a start tag's attributes, its style among them)
// give property a value that test accepts; the value is lowered and runs to
// the end of the text.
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

// Whether a start tag's attributes lay it out as a table, or a part of one,
// by its own style.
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

// Declarations that lay a box out as a block, a list item, a table or
// anything else but inline.
bool declaresBlock(std::string_view declarations)
{
    return declares(declarations, "display", [](std::string_view) { return true; }) &&
           !styledAs(declarations, "inline");
}

bool declaresInline(std::string_view declarations) { return styledAs(declarations, "inline"); }

// Boxes that float: litehtml places each against all those before it.
bool declaresFloat(std::string_view declarations)
{
    return declares(declarations, "float",
                    [](std::string_view value) { return value.starts_with("left") || value.starts_with("right"); });
}

// Boxes positioned or stacked: litehtml sorts and walks them again at every
// drawing.
bool declaresPositioned(std::string_view declarations)
{
    return declares(declarations, "position",
                    [](std::string_view value) {
                        return value.starts_with("absolute") || value.starts_with("fixed") ||
                               value.starts_with("relative") || value.starts_with("sticky");
                    }) ||
           declares(declarations, "z-index", [](std::string_view) { return true; });
}

// The parser's white space; a vertical tab is none.
bool isHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Where the attribute name starting at i ends, as the tag reader reads it.
size_t attributeNameEnd(std::string_view tag, size_t i)
{
    while (i < tag.size() && !isHtmlSpace(tag[i]) && tag[i] != '=' && tag[i] != '>' && tag[i] != '/')
        ++i;
    return i;
}

// Where an attribute's value lies in a tag, read as the tag reader reads it:
// from just past its "=", quoted or up to a space or the tag's end; "after"
// is where the next attribute may start.
struct AttributeValueSpan {
    size_t start;
    size_t end;
    size_t after;
};

AttributeValueSpan attributeValueAfterEquals(std::string_view tag, size_t j)
{
    while (j < tag.size() && isHtmlSpace(tag[j]))
        ++j;
    if (j < tag.size() && (tag[j] == '"' || tag[j] == '\'')) {
        const size_t close = tag.find(tag[j], j + 1);
        if (close == std::string_view::npos)
            return {j + 1, tag.size(), tag.size()};
        return {j + 1, close, close + 1};
    }
    size_t end = j;
    while (end < tag.size() && !isHtmlSpace(tag[end]) && tag[end] != '>')
        ++end;
    return {j, end, end};
}

bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':'; }

// Where the tag that starts at from ends (just past its '>'), read as the
// parser reads it: a quote opens a quoted value only right after an '='.
// npos when the text ends first.
size_t tagEnd(std::string_view html, size_t from)
{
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
            i = j - 1;
        }
    }
    return std::string_view::npos;
}

// Where a comment that starts at from ("<!--") ends, just past it: at
// "-->" or "--!>", or at once for "<!-->" and "<!--->".
size_t commentEnd(std::string_view html, size_t from)
{
    const std::string_view rest = html.substr(from);
    if (rest.starts_with("<!-->"))
        return from + 5;
    if (rest.starts_with("<!--->"))
        return from + 6;
    for (size_t at = html.find("--", from + 4); at != std::string_view::npos; at = html.find("--", at + 1)) {
        const std::string_view tail = html.substr(at + 2);
        if (tail.starts_with(">"))
            return at + 3;
        if (tail.starts_with("!>"))
            return at + 4;
    }
    return html.size();
}

// Where the end tag of a raw-text element named name starts, from from on.
size_t rawTextEnd(std::string_view html, size_t from, const std::string& name)
{
    for (size_t i = html.find("</", from); i != std::string_view::npos; i = html.find("</", i + 2)) {
        if (i + 2 + name.size() <= html.size() && lowered(html.substr(i + 2, name.size())) == name &&
            (i + 2 + name.size() == html.size() || !isNameChar(html[i + 2 + name.size()])))
            return i;
    }
    return std::string_view::npos;
}

// Characters that join the parts of a selector.
bool isCombinator(char c) { return isHtmlSpace(c) || c == '>' || c == '+' || c == '~'; }

bool isCssNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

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

// Where the first of chars outside comments is, from from on; npos when
// none is.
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

// A style sheet without the rules whose selectors have more than
// PageBudget::kMaxSelectorPieces pieces. Calls rule with the selectors and the
// declarations of every rule kept, those inside at-rules included. Read as
// litehtml reads it once its comments are gone: a rule ends at the first '}'
// after its '{'; an at-rule at its ';' or at the '}' that closes its block,
// every brace between counted. A '}' that closes neither is no end to
// litehtml, which reads the text before it and the next rule's selector as
// one selector, and the rest of the sheet as its declarations: it goes, with
// the text before it.
std::string keptSheet(std::string_view sheet, const std::function<void(std::string_view, std::string_view)>& rule,
                      size_t* rulesLeft = nullptr, size_t* rulesDropped = nullptr)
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

// The part a selector ends on, which the element itself must match: its
// element name and its classes and ids, lowered.
struct Subject {
    std::string_view name;
    std::vector<std::string_view> words;
};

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

// Calls each with every selector of a comma-separated list, lowered.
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

// Whether each answers true for one of the runs of CSS name characters of
// text, in order; each is not asked past the first that does.
template <class Each>
bool anyWord(std::string_view text, Each&& each)
{
    for (size_t i = 0; i < text.size();) {
        if (!isCssNameChar(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && isCssNameChar(text[end]))
            ++end;
        if (each(text.substr(i, end - i)))
            return true;
        i = end;
    }
    return false;
}

// The classes and ids of a start tag's attributes, lowered; loosely: any word
// of any attribute value.
std::set<std::string, std::less<>> wordsOf(std::string_view attributes)
{
    std::set<std::string, std::less<>> words;
    anyWord(lowered(attributes), [&](std::string_view word) {
        words.emplace(word);
        return false;
    });
    return words;
}

// What the page's style sheets lay out as tables, or parts of one (or, with
// another test of declarations, as floats or positioned boxes): the classes,
// ids and element names their selectors end on. A selector that ends on none
// of them (only '*', attributes or pseudo-classes) may make any element one.
// Matching is loose on purpose: an element counted as a table it is not only
// meets the nesting bound sooner.
class SheetTables {
public:
    // pseudoBoxes: whether a box made before or after an element counts as
    // the element (it does not for tables, as it is a table of its own).
    explicit SheetTables(std::function<bool(std::string_view)> declared = styledAsTable, bool pseudoBoxes = false)
        : m_declared(std::move(declared))
        , m_pseudoBoxes(pseudoBoxes)
    {
    }

    void add(std::string_view selectors, std::string_view declarations)
    {
        if (!m_declared(declarations))
            return;
        const std::string lowerSelectors = lowered(selectors);
        std::string_view rest = lowerSelectors;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            addSelector(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }

    bool matches(const std::string& name, std::string_view attributes) const
    {
        if (m_everything || m_names.count(name))
            return true;
        if (m_words.empty())
            return false;
        return anyWord(lowered(attributes), [&](std::string_view word) { return m_words.count(word) > 0; });
    }

private:
    void addSelector(std::string_view selector)
    {
        while (!selector.empty() && isHtmlSpace(selector.back()))
            selector.remove_suffix(1);
        // A box made before or after the element is a table of its own,
        // with nothing inside.
        if (selector.empty() || (!m_pseudoBoxes && (selector.find(":before") != std::string_view::npos ||
                                                    selector.find(":after") != std::string_view::npos)))
            return;
        const Subject subject = subjectOf(selector);
        for (const std::string_view word : subject.words)
            m_words.emplace(word);
        if (!subject.words.empty())
            return;
        const std::string_view name = subject.name;
        if (name.empty())
            m_everything = true;
        // Tables and their parts are laid out as such already.
        else if (!isTablePart(name))
            m_names.emplace(name);
    }

    std::function<bool(std::string_view)> m_declared;
    bool m_pseudoBoxes;
    std::set<std::string, std::less<>> m_names;
    std::set<std::string, std::less<>> m_words;
    bool m_everything = false;
};

// litehtml tries every rule of every style sheet on every element, and for a
// selector with descendant (' ') or general sibling ('~') combinators it
// tries each way of choosing the elements before the subject, backtracking:
// up to C(n, k) tries for k such combinators over n ancestors and earlier
// siblings, and where fewer than k are there, every choice of them fails in
// turn: 2^n. Each adjacent sibling ('+') is found by a walk over the siblings
// before. This counts that work, loosely, before litehtml does it.
class SelectorWork {
public:
    void add(std::string_view selectors)
    {
        forEachSelector(selectors, [this](std::string_view selector) {
            if (selector.empty())
                return;
            ++m_rules;
            const Combinators c = combinators(selector);
            if (c.backtracking == 0 && c.adjacent == 0)
                return;
            const Subject subject = subjectOf(selector);
            if (!subject.words.empty()) {
                for (const auto& word : subject.words)
                    m_byWord[std::string(word)].push_back(c);
            } else if (!subject.name.empty() && subject.name != "*") {
                m_byName[std::string(subject.name)].push_back(c);
            } else {
                m_anything.push_back(c);
            }
        });
    }

    // The tries of all rules on an element with n ancestors and earlier
    // siblings; saturates far above any budget.
    double onElement(const std::string& name, std::string_view attributes, size_t n) const
    {
        double work = double(m_rules);
        auto addAll = [&](const std::vector<Combinators>& all) {
            for (const Combinators& c : all)
                work += tries(n, c.backtracking) + double(c.adjacent) * double(n);
        };
        addAll(m_anything);
        if (auto it = m_byName.find(name); it != m_byName.end())
            addAll(it->second);
        if (!m_byWord.empty()) {
            for (const auto& word : wordsOf(attributes))
                if (auto it = m_byWord.find(word); it != m_byWord.end())
                    addAll(it->second);
        }
        return std::min(work, 1e15);
    }

private:
    struct Combinators {
        size_t backtracking = 0; // descendant and general sibling
        size_t adjacent = 0;
    };

    static Combinators combinators(std::string_view selector)
    {
        Combinators out;
        int nesting = 0;
        bool spaceBefore = false;
        char last = 0; // the last character that was no space, outside brackets
        for (const char c : selector) {
            if (c == '(' || c == '[')
                ++nesting;
            else if ((c == ')' || c == ']') && nesting > 0)
                --nesting;
            if (nesting > 0)
                continue;
            if (isHtmlSpace(c)) {
                spaceBefore = true;
                continue;
            }
            const bool combinator = c == '>' || c == '+' || c == '~';
            if (c == '~')
                ++out.backtracking;
            else if (c == '+')
                ++out.adjacent;
            else if (!combinator && spaceBefore && last != 0 && last != '>' && last != '+' && last != '~')
                ++out.backtracking; // a descendant combinator
            spaceBefore = false;
            last = c;
        }
        return out;
    }

    // The choices of at most k of n elements: those litehtml may try before
    // it matches or gives up.
    static double tries(size_t n, size_t k)
    {
        if (k == 0)
            return 0;
        double sum = 1, term = 1;
        for (size_t i = 0; i < std::min(k, n) && sum < 1e15; ++i) {
            term = term * double(n - i) / double(i + 1);
            sum += term;
        }
        return sum;
    }

    size_t m_rules = 0;
    std::vector<Combinators> m_anything;
    std::map<std::string, std::vector<Combinators>, std::less<>> m_byName;
    std::map<std::string, std::vector<Combinators>, std::less<>> m_byWord;
};

// The value of the attribute written `written` (name, '=' and value as the
// page has them) as the HTML parser hands it to litehtml, its character
// references decoded: the parser litehtml reads pages with reads it here too.
std::string parsedValue(std::string_view written)
{
    const std::string html = "<table><tr><td " + std::string(written) + ">";
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::string value;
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
    gumbo_destroy_output(&kGumboDefaultOptions, output);
    return value;
}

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
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min(value * 10 + (text[i] - '0'), most + 1);
    if (negative && value > 0)
        return std::nullopt;
    return value;
}

// The HTML standard's limits on the columns and rows a cell spans; litehtml
// reads the attribute with atoi and makes its grid that wide. A span is
// read as the standard reads it, from its value once the parser has decoded
// it (a character reference is a digit too), and written as plain digits,
// within the limit (and at least 1), wherever it was written otherwise.
struct CappedSpans {
    std::string tag;
    // What the cell's colspan comes to: the first one, as the parser keeps.
    size_t columns = 1;
};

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
        const std::string value = written.find('&') == std::string_view::npos
                                      ? std::string(written)
                                      : parsedValue(tag.substr(nameStart, after - nameStart));
        const long span = std::clamp(nonNegativeInteger(value, limit).value_or(1), 1L, limit);
        const std::string digits = std::to_string(span);
        if (written != digits) {
            out.tag.append(tag.substr(i, valueStart - i));
            out.tag += digits;
            out.tag.append(tag.substr(valueEnd, after - valueEnd));
        } else {
            out.tag.append(tag.substr(i, after - i));
        }
        if (name == "colspan" && !columnsSeen) {
            columnsSeen = true;
            out.columns = size_t(span);
        }
        i = after;
    }
    return out;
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

// Custom properties. litehtml splits a block of declarations at each ';'
// outside double and single quotes (a rule's once the sheet's comments are
// gone, a style attribute's as written); a declaration's name runs to its
// first ':', and its value is kept up to a '!' outside double quotes. As a
// declaration is added to an element, each "var(NAME)" of its value is
// replaced by the value of NAME that the element or one around it holds,
// left to right, looking again from the start after each and stopping at
// the first one it cannot replace. A value so kept may still hold a
// reference, replaced wherever it is put in place later. So a property that
// refers to another twice doubles at each link (40 links took more than a
// gigabyte); one that refers to itself, through others or through a
// reference left in place, never ends; and one whose value ends in "v",
// "va" or "var", put in place before text that completes "var(", makes a
// reference the page never wrote.
//
// The work is counted as if every declaration of a name could be the one
// put in place, with the references of what is put in place counted in
// turn: what a declaration grows to, and how many replacements it takes. A
// declaration goes when that passes PageBudget::kMaxVarBytes or
// kMaxVarSubstitutions, when it refers to itself, when a reference of it
// could make a new one with the text after it, and once the page's
// declarations together would grow past kMaxPageVarBytes, or past
// kMaxVarWork counted once at each element a declaration's rule may apply to:
// litehtml puts the values in place at every one (a value of 16 KiB in a
// rule for every element of a long page took seconds and gigabytes). As before, one
// that refers to anything but a custom property, or whose reference never
// closes, goes. Everything else reaches litehtml as written.

// litehtml's trim: these four characters, and nothing when all are.
std::string_view litehtmlTrimmed(std::string_view text)
{
    constexpr std::string_view kSpaces = " \n\r\t";
    const size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos)
        return text;
    return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

// The pieces of text between delimiters, as litehtml's split_string finds
// them: a quote runs to the same quote, or to the end when none closes it.
// Empty pieces are kept, so the positions tell where each one stands.
std::vector<std::pair<size_t, size_t>> litehtmlPieces(std::string_view text, char delimiter, std::string_view quotes)
{
    std::vector<std::pair<size_t, size_t>> pieces;
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (quotes.find(c) != std::string_view::npos) {
            const size_t close = text.find(c, i + 1);
            i = close == std::string_view::npos ? text.size() : close + 1;
            continue;
        }
        if (c == delimiter) {
            pieces.emplace_back(start, i);
            start = i + 1;
        }
        ++i;
    }
    pieces.emplace_back(start, text.size());
    return pieces;
}

// A declaration's name and the value litehtml keeps of it; no name when
// litehtml reads none.
struct ReadDeclaration {
    std::string name;
    std::string value;
};

ReadDeclaration readDeclaration(std::string_view piece)
{
    const size_t colon = piece.find(':');
    if (colon == std::string_view::npos)
        return {};
    const std::string name = lowered(litehtmlTrimmed(piece.substr(0, colon)));
    const std::string_view value = litehtmlTrimmed(piece.substr(colon + 1));
    if (name.empty() || value.empty())
        return {};
    // The first piece that is not empty, when a '!' makes more than one.
    std::vector<std::string_view> parts;
    for (const auto& [from, to] : litehtmlPieces(value, '!', "\""))
        if (to > from)
            parts.push_back(value.substr(from, to - from));
    if (parts.size() > 1)
        return {name, std::string(litehtmlTrimmed(parts.front()))};
    return {name, std::string(value)};
}

// A "var(" of a value: the name litehtml looks up, and where the text after
// its ')' starts; closed is false when no ')' follows.
struct VarReference {
    std::string name;
    size_t after = 0;
    bool closed = false;
};

std::vector<VarReference> varReferences(std::string_view value)
{
    std::vector<VarReference> references;
    for (size_t at = value.find("var("); at != std::string_view::npos; at = value.find("var(", at + 1)) {
        const size_t close = value.find(')', at + 4);
        if (close == std::string_view::npos) {
            references.push_back({});
            break;
        }
        references.push_back({std::string(litehtmlTrimmed(value.substr(at + 4, close - at - 4))), close + 1, true});
    }
    return references;
}

bool endsInReferenceStart(std::string_view value)
{
    return value.ends_with('v') || value.ends_with("va") || value.ends_with("var");
}

bool startsAReferenceEnd(std::string_view text)
{
    return text.starts_with('(') || text.starts_with("r(") || text.starts_with("ar(");
}

// The declarations of a page's style sheets and style attributes, each
// block of them where it stands in the page as bounded so far.
class VarBounds {
public:
    explicit VarBounds(const PageBudget::Work& budget) : m_budget(budget) {}

    // A style sheet appended to the page at offset.
    void addSheet(size_t offset, std::string_view sheet)
    {
        char preludeFirst = 0; // the first character, not a space, since the last rule or block
        size_t preludeStart = 0; // and where it stands
        for (size_t i = 0; i < sheet.size(); ++i) {
            if (sheet.compare(i, 2, "/*") == 0) {
                const size_t close = sheet.find("*/", i + 2);
                i = close == std::string_view::npos ? sheet.size() : close + 1;
                continue;
            }
            const char c = sheet[i];
            if (c == '}' || ((c == '{' || c == ';') && preludeFirst == '@')) {
                preludeFirst = 0;
                continue;
            }
            if (c != '{') {
                if (preludeFirst == 0 && !isHtmlSpace(c)) {
                    preludeFirst = c;
                    preludeStart = i;
                }
                continue;
            }
            const size_t close = findOutsideComments(sheet, i + 1, "}");
            const size_t end = close == std::string_view::npos ? sheet.size() : close;
            const std::string selectors =
                preludeFirst == 0 ? std::string() : withoutComments(sheet.substr(preludeStart, i - preludeStart));
            addBlock(offset + i + 1, withoutComments(sheet.substr(i + 1, end - i - 1)), end - i - 1, false,
                     selectors);
            i = end;
            preludeFirst = 0;
        }
    }

    // A start tag appended to the page at offset: its style attributes, as
    // the parser hands them to litehtml.
    void addStyleAttributes(size_t offset, std::string_view tag)
    {
        const std::string lowerTag = lowered(tag);
        if (lowerTag.find("style") == std::string::npos)
            return;
        size_t i = 0;
        while (i < tag.size()) {
            if (!isNameChar(tag[i])) {
                ++i;
                continue;
            }
            const size_t nameStart = i;
            const size_t nameEnd = attributeNameEnd(tag, i);
            size_t j = nameEnd;
            while (j < tag.size() && isHtmlSpace(tag[j]))
                ++j;
            if (j >= tag.size() || tag[j] != '=') {
                i = nameEnd;
                continue;
            }
            const auto [valueStart, valueEnd, after] = attributeValueAfterEquals(tag, j + 1);
            if (std::string_view(lowerTag).substr(nameStart, nameEnd - nameStart) == "style") {
                const std::string_view written = tag.substr(valueStart, valueEnd - valueStart);
                if (written.find('&') == std::string_view::npos) {
                    addBlock(offset + valueStart, std::string(written), written.size());
                } else {
                    // Written again, the value could come out longer: the
                    // attribute goes whole when something in it goes.
                    addBlock(offset + nameStart, parsedValue(tag.substr(nameStart, after - nameStart)),
                             after - nameStart, true);
                }
            }
            i = after;
        }
    }

    // An element of the page, for the rules that may apply to it.
    void addElement(const std::string& name, std::string_view attributes)
    {
        ++m_elements;
        ++m_namesBorne[name];
        for (const auto& word : wordsOf(attributes))
            ++m_wordsBorne[word];
    }

    // page with the declarations that go taken out.
    std::string bounded(std::string page)
    {
        if (m_declarations.empty())
            return page;
        decide();
        std::string out;
        out.reserve(page.size());
        size_t copied = 0;
        size_t next = 0; // the first declaration of the block
        for (size_t b = 0; b < m_blocks.size(); ++b) {
            const Block& block = m_blocks[b];
            size_t last = next;
            bool anyDropped = false;
            while (last < m_declarations.size() && m_declarations[last].block == b) {
                anyDropped = anyDropped || !m_declarations[last].kept;
                ++last;
            }
            if (anyDropped && block.offset + block.length <= page.size()) {
                out.append(page, copied, block.offset - copied);
                if (!block.goesWhole) {
                    // A piece that goes leaves its ';' and the white space
                    // around it.
                    size_t from = 0;
                    for (size_t d = next; d < last; ++d) {
                        const Declaration& declaration = m_declarations[d];
                        if (declaration.kept)
                            continue;
                        const std::string_view piece =
                            std::string_view(block.text).substr(declaration.begin, declaration.end - declaration.begin);
                        const size_t leading = piece.size() - trimmedStart(piece).size();
                        const size_t trailing = piece.size() - trimmedEnd(piece).size();
                        out.append(block.text, from, declaration.begin + leading - from);
                        from = declaration.end - trailing;
                    }
                    out.append(block.text, from);
                }
                copied = block.offset + block.length;
            }
            next = last;
        }
        out.append(page, copied);
        return out;
    }

private:
    struct Block {
        size_t offset = 0; // where the text it stands for starts in the page
        size_t length = 0; // and its length there
        std::string text;  // as litehtml reads it
        bool goesWhole = false;
        std::optional<std::string> selectors; // a rule's; none for a style attribute
    };
    struct Declaration {
        size_t block = 0;
        size_t begin = 0, end = 0; // the piece in the block's text
        std::string name;
        std::string value;
        bool kept = true;
    };
    // What putting a value in place costs at most: the bytes it grows to,
    // the replacements, and whether it can end in the start of "var(".
    struct Cost {
        size_t bytes = 0;
        size_t substitutions = 0;
        bool endsInStart = false;
    };
    static constexpr size_t kUnbounded = std::numeric_limits<size_t>::max() / 4;
    // A chain of references this long is no theme: past it the rest counts
    // as unbounded rather than followed further.
    static constexpr size_t kMaxLinks = 256;

    static size_t sum(size_t a, size_t b) { return std::min(a + b, kUnbounded); }

    void addBlock(size_t offset, std::string text, size_t length, bool goesWhole = false,
                  std::optional<std::string> selectors = std::nullopt)
    {
        if (text.find("var(") == std::string::npos && text.find("--") == std::string::npos)
            return;
        const size_t index = m_blocks.size();
        for (const auto& [from, to] : litehtmlPieces(text, ';', "\"'")) {
            ReadDeclaration read = readDeclaration(std::string_view(text).substr(from, to - from));
            if (read.name.empty())
                continue;
            if (read.value.find("var(") == std::string::npos && !read.name.starts_with("--"))
                continue;
            m_byName[read.name].push_back(m_declarations.size());
            m_declarations.push_back({index, from, to, std::move(read.name), std::move(read.value)});
        }
        m_blocks.push_back({offset, length, std::move(text), goesWhole, std::move(selectors)});
    }

    Cost nameCost(const std::string& name, size_t links)
    {
        if (const auto known = m_costs.find(name); known != m_costs.end())
            return known->second;
        const auto declared = m_byName.find(name);
        if (declared == m_byName.end())
            return {}; // litehtml finds nothing and stops
        if (links >= kMaxLinks || !m_following.insert(name).second)
            return {kUnbounded, kUnbounded, true}; // a name that refers to itself
        Cost cost;
        for (const size_t d : declared->second) {
            const Cost one = valueCost(m_declarations[d].value, links + 1);
            cost.bytes = std::max(cost.bytes, one.bytes);
            cost.substitutions = std::max(cost.substitutions, one.substitutions);
            cost.endsInStart = cost.endsInStart || one.endsInStart;
        }
        m_following.erase(name);
        m_costs.emplace(name, cost);
        return cost;
    }

    Cost valueCost(std::string_view value, size_t links)
    {
        Cost cost{value.size(), 0, endsInReferenceStart(value)};
        for (const VarReference& reference : varReferences(value)) {
            if (!reference.closed)
                break;
            const Cost inPlace = nameCost(reference.name, links);
            cost.bytes = sum(cost.bytes, inPlace.bytes);
            cost.substitutions = sum(cost.substitutions, sum(inPlace.substitutions, 1));
            if (reference.after == value.size())
                cost.endsInStart = cost.endsInStart || inPlace.endsInStart;
        }
        return cost;
    }

    bool goes(const Declaration& declaration)
    {
        const std::vector<VarReference> references = varReferences(declaration.value);
        if (references.empty())
            return false;
        for (const VarReference& reference : references) {
            if (!reference.closed || !reference.name.starts_with("--"))
                return true;
            if (startsAReferenceEnd(std::string_view(declaration.value).substr(reference.after)) &&
                nameCost(reference.name, 0).endsInStart)
                return true;
        }
        const Cost cost = valueCost(declaration.value, 0);
        if (cost.bytes > PageBudget::kMaxVarBytes || cost.substitutions > PageBudget::kMaxVarSubstitutions)
            return true;
        // A rule that applies to no element of the page is never put in
        // place: it spends nothing of the page's budgets.
        const size_t reached = reach(declaration.block);
        if (reached == 0)
            return false;
        const size_t work = cost.bytes >= kUnbounded / reached ? kUnbounded : cost.bytes * reached;
        if (m_pageBytes + cost.bytes > m_budget.pageVarBytes || m_work + work > m_budget.varWork) {
            if (!m_spentLogged)
                VLOG_INFO("the page's custom properties passed their budget: declarations dropped from the last "
                          "kept back");
            m_spentLogged = true;
            return true;
        }
        m_pageBytes += cost.bytes;
        m_work += work;
        return false;
    }

    // The elements a block's declarations may be put in place at, loosely
    // counted from the compound each selector ends on: those bearing its
    // class or id, else its element name; the root's rule and a style
    // attribute reach one. Any other selector (only '*', attributes or
    // pseudo-classes) may reach all of them.
    size_t reach(size_t block)
    {
        const auto& selectors = m_blocks[block].selectors;
        if (!selectors)
            return 1;
        const size_t all = m_elements + 3; // with the html, head and body litehtml adds
        size_t reached = 0;
        bool any = false;
        forEachSelector(*selectors, [&](std::string_view selector) {
            any = true;
            if (selector == ":root" || selector == "html") {
                reached += 1;
                return;
            }
            const Subject subject = subjectOf(selector);
            if (!subject.words.empty()) {
                size_t fewest = all;
                for (const std::string_view word : subject.words) {
                    const auto borne = m_wordsBorne.find(word);
                    fewest = std::min(fewest, borne == m_wordsBorne.end() ? size_t(0) : borne->second);
                }
                reached += fewest;
            } else if (!subject.name.empty()) {
                const auto borne = m_namesBorne.find(subject.name);
                const bool added = subject.name == "html" || subject.name == "head" || subject.name == "body";
                reached += (borne == m_namesBorne.end() ? 0 : borne->second) + (added ? 1 : 0);
            } else {
                reached += all;
            }
        });
        return any ? std::min(reached, all) : all;
    }

    // The page's budgets go to the later declarations first: later rules
    // win the cascade, and a page's own rules follow the framework's it
    // builds on, so what is dropped at the bound is the framework's.
    void decide()
    {
        for (size_t d = m_declarations.size(); d-- > 0;)
            m_declarations[d].kept = !goes(m_declarations[d]);
    }

    PageBudget::Work m_budget;
    std::vector<Block> m_blocks;
    std::vector<Declaration> m_declarations;
    std::map<std::string, std::vector<size_t>> m_byName;
    std::map<std::string, Cost> m_costs;
    std::set<std::string> m_following;
    size_t m_pageBytes = 0;
    bool m_spentLogged = false;
    // What all the declarations grow to at all the elements they reach.
    size_t m_work = 0;
    size_t m_elements = 0;
    std::map<std::string, size_t, std::less<>> m_namesBorne;
    std::map<std::string, size_t, std::less<>> m_wordsBorne;
};

// A style sheet without its last comment when that is left open, as it
// runs to the sheet's end anyway: litehtml, taking comments out, loops
// forever on one that opens right after the sheet's first character.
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

} // namespace

std::string PageBudget::withoutStyleSheets(std::string_view html)
{
    std::string out;
    const std::string lowerHtml = lowered(html);
    size_t from = 0;
    for (size_t at = lowerHtml.find("<style"); at != std::string::npos; at = lowerHtml.find("<style", at + 1)) {
        if (at < from || (at + 6 < html.size() && isNameChar(html[at + 6])))
            continue;
        const size_t end = tagEnd(html, at + 1);
        const size_t close = end == std::string_view::npos ? std::string_view::npos : rawTextEnd(html, end, "style");
        out.append(html.substr(from, at - from));
        from = close == std::string_view::npos ? html.size() : close;
    }
    out.append(html.substr(from));
    return out;
}

std::string PageBudget::bounded(std::string_view html) { return bounded(html, Work{}); }

std::string PageBudget::bounded(std::string_view html, const Work& budget)
{
    if (html.size() > budget.bytes) {
        // Cut at a character's start, not inside one.
        size_t cut = budget.bytes;
        while (cut > 0 && (static_cast<unsigned char>(html[cut]) & 0xc0) == 0x80)
            --cut;
        html = html.substr(0, cut);
        VLOG_INFO("a page of more than %zu bytes is cut there", budget.bytes);
    }
    // The tables, floats and positioned boxes the page's style sheets make,
    // and the rules they hold, wherever the sheets stand.
    SheetTables sheetTables;
    SheetTables sheetFloats(declaresFloat, true);
    SheetTables sheetPositioned(declaresPositioned, true);
    // What lays an element out inline: the default style, which makes
    // blocks (and list items and tables) of some, or a style sheet.
    SheetTables defaultBlocks(declaresBlock);
    SheetTables sheetInline(declaresInline);
    SelectorWork selectorWork;
    keptSheet(kPageDefaultStyle, [&](std::string_view selectors, std::string_view declarations) {
        defaultBlocks.add(selectors, declarations);
        selectorWork.add(selectors);
    });
    size_t rulesToScan = budget.rules;
    const std::string lowerHtml = lowered(html);
    for (size_t at = lowerHtml.find("<style"); at != std::string::npos; at = lowerHtml.find("<style", at + 1)) {
        if (at + 6 < html.size() && isNameChar(html[at + 6]))
            continue;
        const size_t end = tagEnd(html, at + 1);
        if (end == std::string_view::npos)
            break;
        const size_t close = rawTextEnd(html, end, "style");
        const size_t stop = close == std::string_view::npos ? html.size() : close;
        keptSheet(html.substr(end, stop - end),
                  [&](std::string_view selectors, std::string_view declarations) {
                      sheetTables.add(selectors, declarations);
                      sheetFloats.add(selectors, declarations);
                      sheetPositioned.add(selectors, declarations);
                      sheetInline.add(selectors, declarations);
                      selectorWork.add(selectors);
                  },
                  &rulesToScan);
        at = stop;
    }

    std::string out;
    out.reserve(html.size());
    VarBounds varBounds(budget);
    NestingModel model;
    // Per name, end tags still to drop for start tags dropped.
    std::map<std::string, size_t> dropped;
    size_t droppedTables = 0;
    // What the budgets took, told once for the page.
    size_t tagsDropped = 0;
    size_t rulesDropped = 0;
    // The work of matching the rules to the elements so far, and the boxes
    // that cost layout or drawing for each other.
    double selecting = 0;
    size_t rulesToKeep = budget.rules;
    size_t floats = 0;
    size_t positioned = 0;
    // Text opens again the formatting elements another's end tag closed;
    // each word and each space between is a box of its own. Past the budget
    // the page ends.
    auto overBudget = [&]() -> const char* {
        if (model.elements() >= budget.elements || model.inlineWork() >= budget.inlineWork)
            return "its boxes";
        if (model.styleWork() >= budget.styleWork)
            return "the styling of its nested elements";
        return nullptr;
    };
    // The budget the page ended at, if one did: past it nothing more is read.
    const char* endedBy = nullptr;
    auto appendText = [&](std::string_view text) {
        if (std::any_of(text.begin(), text.end(), [](char c) { return !isHtmlSpace(c); }))
            model.reopenFormatting();
        size_t at = 0;
        while (at < text.size() && !endedBy) {
            const bool space = isHtmlSpace(text[at]);
            size_t next = at;
            while (next < text.size() && isHtmlSpace(text[next]) == space)
                ++next;
            model.addContent(1);
            out.append(text.substr(at, next - at));
            at = next;
            endedBy = overBudget();
        }
    };
    // A '<' of text just before a tag that goes would make a tag with the
    // text after it: it is written as the parser reads it, a reference.
    auto dropTag = [&] {
        if (!out.empty() && out.back() == '<')
            out.replace(out.size() - 1, 1, "&lt;");
    };
    size_t i = 0;
    while (i < html.size() && !endedBy) {
        const size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) {
            appendText(html.substr(i));
            break;
        }
        appendText(html.substr(i, lt - i));
        i = lt;
        const std::string_view rest = html.substr(lt);
        if (rest.starts_with("<!--")) {
            const size_t end = commentEnd(html, lt);
            out.append(html.substr(lt, end - lt));
            i = end;
            continue;
        }
        const bool isEnd = rest.size() > 2 && rest[1] == '/' && std::isalpha(static_cast<unsigned char>(rest[2]));
        const bool isStart = rest.size() > 1 && std::isalpha(static_cast<unsigned char>(rest[1]));
        if (!isEnd && !isStart && !rest.starts_with("<!") && !rest.starts_with("<?")) {
            // A '<' that opens no tag is text.
            appendText("<");
            ++i;
            continue;
        }
        if (!isEnd && !isStart) {
            // A doctype or another bogus comment: up to the first '>'.
            const size_t close = html.find('>', lt);
            const size_t end = close == std::string_view::npos ? html.size() : close + 1;
            out.append(html.substr(lt, end - lt));
            i = end;
            continue;
        }
        const size_t end = tagEnd(html, lt + 1);
        if (end == std::string_view::npos) {
            // A tag cut by the end of the text is dropped, as the parser
            // drops it.
            break;
        }
        // The name runs to a space, a '/' or the '>', whatever it holds.
        const size_t nameStart = lt + (isEnd ? 2 : 1);
        size_t nameEnd = nameStart;
        while (nameEnd < html.size() && html[nameEnd] != '/' && html[nameEnd] != '>' && !isHtmlSpace(html[nameEnd]))
            ++nameEnd;
        const std::string name = lowered(html.substr(nameStart, nameEnd - nameStart));
        i = end;
        if (const char* by = overBudget()) {
            endedBy = by;
            break;
        }
        if (isEnd) {
            auto it = dropped.find(name);
            if (it != dropped.end() && it->second > 0) {
                --it->second;
                if (name == "table")
                    --droppedTables;
                dropTag();
                continue;
            }
            if (droppedTables > 0 && nameIn(name, {"caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th"})) {
                dropTag();
                continue;
            }
            model.end(name);
            out.append(html.substr(lt, end - lt));
            continue;
        }
        if (name == "plaintext") {
            // The rest of the document is its text.
            out.append(html.substr(lt));
            break;
        }
        const std::string_view attributes = html.substr(nameEnd, end - 1 - nameEnd);
        if (droppedTables > 0 && nameIn(name, {"caption", "colgroup", "col", "tbody", "thead", "tfoot", "tr", "td",
                                               "th"})) {
            // The rows and cells of a dropped table would only make the
            // table around it wider.
            dropTag();
            continue;
        }
        const bool inlineBox = (!defaultBlocks.matches(name, {}) && !isTablePart(name)) ||
                               declaresInline(attributes) || sheetInline.matches(name, attributes);
        const bool tooDeep = !isVoid(name) && (model.depth() >= budget.depth ||
                                               (inlineBox && model.inlineRun() >= kMaxInlineNesting));
        const bool tableLike = name == "table" || styledAsTable(attributes) || sheetTables.matches(name, attributes);
        const bool tooManyTables = tableLike && model.tables() >= kMaxTableNesting;
        if (tooDeep || tooManyTables) {
            ++tagsDropped;
            const bool selfClosed = end >= 2 && html[end - 2] == '/';
            if (!selfClosed)
                ++dropped[name];
            if (name == "table")
                ++droppedTables;
            if (isRawText(name)) {
                // Its text is no markup, and not shown either.
                const size_t close = rawTextEnd(html, end, name);
                i = close == std::string_view::npos ? html.size() : close;
            }
            dropTag();
            continue;
        }
        // Past the budgets of selector matching, floats, positioned boxes or
        // table grids the page ends before this element.
        selecting += selectorWork.onElement(name, attributes, model.depth() + model.siblingsBefore());
        if (declaresFloat(attributes) || sheetFloats.matches(name, attributes))
            ++floats;
        if (declaresPositioned(attributes) || sheetPositioned.matches(name, attributes))
            ++positioned;
        using Role = NestingModel::Role;
        const std::string lowerTag = lowered(html.substr(lt, end - lt));
        const bool spans = lowerTag.find("span") != std::string::npos;
        const Role role = name == "tr" || styledAs(attributes, "table-row") ? Role::Row
                          : name == "td" || name == "th" || styledAs(attributes, "table-cell") ||
                                  (spans && lowerTag.find("colspan") != std::string::npos)
                              ? Role::Cell
                          : tableLike ? Role::Table
                                      : Role::None;
        // The spans as litehtml will read them, and so the columns the grid grows by.
        const CappedSpans capped = spans ? spansCapped(html.substr(lt, end - lt)) : CappedSpans{};
        const size_t columns = role == Role::Cell ? capped.columns : 1;
        if (selecting > double(budget.selectorWork) || floats > budget.floats || positioned > budget.positioned ||
            model.gridCells() + model.gridGrowth(role, columns) > budget.tableCells) {
            endedBy = selecting > double(budget.selectorWork) ? "the matching of its rules"
                      : floats > budget.floats                ? "its floats"
                      : positioned > budget.positioned        ? "its positioned boxes"
                                                              : "its tables' cells";
            break;
        }
        const std::string_view tag = spans ? std::string_view(capped.tag) : html.substr(lt, end - lt);
        varBounds.addStyleAttributes(out.size(), tag);
        varBounds.addElement(name, attributes);
        out.append(tag);
        model.start(name, attributes, tableLike, inlineBox, role, columns, end >= 2 && html[end - 2] == '/');
        if (isRawText(name)) {
            const size_t close = rawTextEnd(html, end, name);
            const size_t stop = close == std::string_view::npos ? html.size() : close;
            if (name == "style") {
                const std::string sheet = withoutOpenComment(
                    keptSheet(html.substr(end, stop - end), [](std::string_view, std::string_view) {}, &rulesToKeep,
                              &rulesDropped));
                varBounds.addSheet(out.size(), sheet);
                out.append(sheet);
            } else {
                out.append(html.substr(end, stop - end));
            }
            i = stop;
        }
    }
    if (endedBy)
        VLOG_INFO("a page ends at byte %zu of %zu: %s would take more than its budget", i, html.size(), endedBy);
    if (tagsDropped > 0 || rulesDropped > 0)
        VLOG_INFO("a page loses %zu start tags nested past its budget and %zu style rules past its budget",
                  tagsDropped, rulesDropped);
    return varBounds.bounded(std::move(out));
}

} // namespace ui
