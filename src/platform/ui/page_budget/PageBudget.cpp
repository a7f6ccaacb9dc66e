#include "platform/ui/page_budget/PageBudget.h"

#include "platform/Log.h"
#include "platform/ui/PageDefaultStyle.h"
#include "platform/ui/page_budget/CappedSpans.h"
#include "platform/ui/page_budget/MarkupReading.h"
#include "platform/ui/page_budget/NestingModel.h"
#include "platform/ui/page_budget/SelectorWork.h"
#include "platform/ui/page_budget/SheetReading.h"
#include "platform/ui/page_budget/SheetTables.h"
#include "platform/ui/page_budget/VarBounds.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace ui {

using namespace page_budget;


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

namespace {

// A page past its budget of bytes, cut at a character's start, not inside one.
std::string_view cutToBytes(std::string_view html, size_t bytes)
{
    if (html.size() <= bytes)
        return html;
    size_t cut = bytes;
    while (cut > 0 && (static_cast<unsigned char>(html[cut]) & 0xc0) == 0x80)
        --cut;
    VLOG_INFO("a page of more than %zu bytes is cut there", bytes);
    return html.substr(0, cut);
}

// What the page's style sheets, and the default style, make of its
// elements, read before the walk so that a rule counts wherever its sheet
// stands.
struct SheetModels {
    // The tables, floats and positioned boxes the page's style sheets make,
    // and the rules they hold, wherever the sheets stand.
    SheetTables sheetTables;
    SheetTables sheetFloats{declaresFloat, true};
    SheetTables sheetPositioned{declaresPositioned, true};
    // What lays an element out inline: the default style, which makes
    // blocks (and list items and tables) of some, or a style sheet.
    SheetTables defaultBlocks{declaresBlock};
    SheetTables sheetInline{declaresInline};
    SelectorWork selectorWork;

    SheetModels(std::string_view html, const PageBudget::Work& budget)
    {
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
    }
};

// The page read tag by tag, as the parser will, against the cost models:
// what goes is dropped, and past a budget the page ends.
class PageWalk {
public:
    PageWalk(std::string_view html, const PageBudget::Work& budget, const SheetModels& sheets)
        : html(html)
        , budget(budget)
        , sheets(sheets)
        , varBounds(budget)
    {
        out.reserve(html.size());
    }

    void run()
    {
        while (i < html.size() && !endedBy && next()) {
        }
    }

    // What the budgets took, told once for the page.
    void log() const
    {
        if (endedBy)
            VLOG_INFO("a page ends at byte %zu of %zu: %s would take more than its budget", i, html.size(), endedBy);
        if (tagsDropped > 0 || rulesDropped > 0)
            VLOG_INFO("a page loses %zu start tags nested past its budget and %zu style rules past its budget",
                      tagsDropped, rulesDropped);
    }

    std::string bounded() { return varBounds.bounded(std::move(out)); }

private:
    // Text opens again the formatting elements another's end tag closed;
    // each word and each space between is a box of its own. Past the budget
    // the page ends.
    const char* overBudget() const
    {
        if (model.elements() >= budget.elements || model.inlineWork() >= budget.inlineWork)
            return "its boxes";
        if (model.styleWork() >= budget.styleWork)
            return "the styling of its nested elements";
        return nullptr;
    }

    void appendText(std::string_view text)
    {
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
    }

    // A '<' of text just before a tag that goes would make a tag with the
    // text after it: it is written as the parser reads it, a reference.
    void dropTag()
    {
        if (!out.empty() && out.back() == '<')
            out.replace(out.size() - 1, 1, "&lt;");
    }

    // The text up to the next tag and that tag; false once the page ends.
    bool next()
    {
        const size_t lt = html.find('<', i);
        if (lt == std::string_view::npos) {
            appendText(html.substr(i));
            return false;
        }
        appendText(html.substr(i, lt - i));
        i = lt;
        const std::string_view rest = html.substr(lt);
        if (rest.starts_with("<!--")) {
            const size_t end = commentEnd(html, lt);
            out.append(html.substr(lt, end - lt));
            i = end;
            return true;
        }
        const bool isEnd = rest.size() > 2 && rest[1] == '/' && std::isalpha(static_cast<unsigned char>(rest[2]));
        const bool isStart = rest.size() > 1 && std::isalpha(static_cast<unsigned char>(rest[1]));
        if (!isEnd && !isStart && !rest.starts_with("<!") && !rest.starts_with("<?")) {
            // A '<' that opens no tag is text.
            appendText("<");
            ++i;
            return true;
        }
        if (!isEnd && !isStart) {
            // A doctype or another bogus comment: up to the first '>'.
            const size_t close = html.find('>', lt);
            const size_t end = close == std::string_view::npos ? html.size() : close + 1;
            out.append(html.substr(lt, end - lt));
            i = end;
            return true;
        }
        const size_t end = tagEnd(html, lt + 1);
        if (end == std::string_view::npos) {
            // A tag cut by the end of the text is dropped, as the parser
            // drops it.
            return false;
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
            return false;
        }
        if (isEnd) {
            endTag(name, lt, end);
            return true;
        }
        return startTag(name, lt, nameEnd, end);
    }

    void endTag(const std::string& name, size_t lt, size_t end)
    {
        auto it = dropped.find(name);
        if (it != dropped.end() && it->second > 0) {
            --it->second;
            if (name == "table")
                --droppedTables;
            dropTag();
            return;
        }
        if (droppedTables > 0 && nameIn(name, {"caption", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th"})) {
            dropTag();
            return;
        }
        model.end(name);
        out.append(html.substr(lt, end - lt));
    }

    // false once the page ends, before this element or with it.
    bool startTag(const std::string& name, size_t lt, size_t nameEnd, size_t end)
    {
        if (name == "plaintext") {
            // The rest of the document is its text.
            out.append(html.substr(lt));
            return false;
        }
        const std::string_view attributes = html.substr(nameEnd, end - 1 - nameEnd);
        if (droppedTables > 0 && nameIn(name, {"caption", "colgroup", "col", "tbody", "thead", "tfoot", "tr", "td",
                                               "th"})) {
            // The rows and cells of a dropped table would only make the
            // table around it wider.
            dropTag();
            return true;
        }
        const bool inlineBox = (!sheets.defaultBlocks.matches(name, {}) && !isTablePart(name)) ||
                               declaresInline(attributes) || sheets.sheetInline.matches(name, attributes);
        const bool tooDeep = !isVoid(name) && (model.depth() >= budget.depth ||
                                               (inlineBox && model.inlineRun() >= PageBudget::kMaxInlineNesting));
        const bool tableLike =
            name == "table" || styledAsTable(attributes) || sheets.sheetTables.matches(name, attributes);
        const bool tooManyTables = tableLike && model.tables() >= PageBudget::kMaxTableNesting;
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
            return true;
        }
        // Past the budgets of selector matching, floats, positioned boxes or
        // table grids the page ends before this element.
        selecting += sheets.selectorWork.onElement(name, attributes, model.depth() + model.siblingsBefore());
        if (declaresFloat(attributes) || sheets.sheetFloats.matches(name, attributes))
            ++floats;
        if (declaresPositioned(attributes) || sheets.sheetPositioned.matches(name, attributes))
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
            return false;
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
        return true;
    }

    const std::string_view html;
    const PageBudget::Work& budget;
    const SheetModels& sheets;
    std::string out;
    VarBounds varBounds;
    NestingModel model;
    // Where the walk stands in html.
    size_t i = 0;
    // Per name, end tags still to drop for start tags dropped.
    std::map<std::string, size_t> dropped;
    size_t droppedTables = 0;
    size_t tagsDropped = 0;
    size_t rulesDropped = 0;
    // The work of matching the rules to the elements so far, and the boxes
    // that cost layout or drawing for each other.
    double selecting = 0;
    size_t rulesToKeep = budget.rules;
    size_t floats = 0;
    size_t positioned = 0;
    // The budget the page ended at, if one did: past it nothing more is read.
    const char* endedBy = nullptr;
};

} // namespace

std::string PageBudget::bounded(std::string_view html) { return bounded(html, Work{}); }

// The page cut to its bytes; its sheets read; the page walked tag by tag
// against the cost models; its custom properties bounded last, as their
// cost depends on the elements the walk kept.
std::string PageBudget::bounded(std::string_view html, const Work& budget)
{
    html = cutToBytes(html, budget.bytes);
    const SheetModels sheets(html, budget);
    PageWalk walk(html, budget, sheets);
    walk.run();
    walk.log();
    return walk.bounded();
}

} // namespace ui
