/*
 * Keeps a stack of open elements and a list of formatting elements waiting to be opened again, and
 * adds up costs as tags and text arrive. A start tag first closes what it implies, then reopens
 * formatting, then is charged, and only then goes on the stack, so it pays for its surroundings
 * and not for itself. popTo undoes the counters that start raised, and the cost totals only grow.
 * Names must come in lower case.
 */
#include "platform/ui/page_budget/NestingModel.h"

#include "platform/ui/page_budget/MarkupReading.h"


namespace ui::page_budget {

// After <p><b>x</p> the b waits in the list; the next text charges one box for it and puts it back
// on the stack. Each reopened element stands inside the one before, so the inline run grows by one
// each time.
void NestingModel::reopenFormatting()
{
    for (auto& likeness : m_lingering) {
        addBoxes(1);
        push({likeness.substr(0, likeness.find(' ')), m_lingering.size(), likeness, false, inlineRun() + 1});
    }
    m_lingering.clear();
}

void NestingModel::start(const std::string& name, std::string_view attributes, bool tableLike, bool inlineBox,
                         Role role, size_t columns, bool selfClosed)
{
    // The second list keeps nested structures apart: an li inside an inner ul stops at that ul and
    // leaves the outer li open.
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
    // Void elements count as children as well, though they never reach the stack.
    ++(m_open.empty() ? m_rootChildren : m_open.back().children);
    // Charged to the innermost grid before a new table adds its own, so a nested table's rows and
    // cells go to its own grid alone.
    if (!m_grids.empty()) {
        Grid grid = m_grids.back();
        m_gridCells += grow(grid, role, columns);
        m_grids.back() = grid;
    }
    const bool foreign = name == "svg" || name == "math";
    // Such an element has been charged but can hold nothing; pushed, it would wait for an end tag
    // that need not come.
    if (isVoid(name) || (selfClosed && (foreign || m_foreign > 0)))
        return;
    if (foreign)
        ++m_foreign;
    push({name, m_lingering.size(), name + ' ' + std::string(attributes), tableLike, inlineBox ? inlineRun() + 1 : 0});
    // The index of the element just pushed, by which popTo knows when to drop the grid.
    if (role == Role::Table)
        m_grids.push_back({m_open.size() - 1});
    if (name == "table")
        ++m_tables;
    if (tableLike)
        ++m_tableLike;
}

void NestingModel::end(const std::string& name)
{
    // The end of a table or of its parts closes the cells open in it.
    const bool tablePart = nameIn(name, {"table", "caption", "tbody", "thead", "tfoot", "tr", "td", "th"});
    // With no such element open the walk is skipped and only the waiting formatting elements are
    // searched.
    for (size_t i = isOpen(name) ? m_open.size() : 0; i-- > 0;) {
        if (m_open[i].name == name) {
            popTo(i, name);
            return;
        }
        // A </b> inside a cell stops at the td, so a b opened outside the table stays open.
        if (tablePart ? m_open[i].name == "table" : isScope(m_open[i].name))
            break;
    }
    // A formatting element already closed by another's end tag is gone
    // for good at its own.
    const std::string prefix = name + ' ';
    // The latest match goes first, and the space in the prefix keeps "b" from matching "big".
    for (size_t i = m_lingering.size(); i-- > 0;) {
        if (m_lingering[i].starts_with(prefix)) {
            m_lingering.erase(m_lingering.begin() + std::ptrdiff_t(i));
            return;
        }
    }
}

size_t NestingModel::gridGrowth(Role role, size_t columns) const
{
    if (m_grids.empty())
        return 0;
    // A copy, so that asking leaves the grid as it was.
    Grid grid = m_grids.back();
    return grow(grid, role, columns);
}

// Two words inside one table, with an inline run of 3 and a depth of 5: the weight is 2, so
// elements grows by 4, inline work by 2 * 2 * 6 = 24 and style work by 10.
void NestingModel::addBoxes(size_t boxes)
{
    m_elements += boxes * weight();
    m_inlineWork += boxes * weight() * (inlineRun() * (inlineRun() + 1) / 2);
    m_styleWork += boxes * depth();
}

void NestingModel::closeWithin(std::initializer_list<std::string_view> names,
                               std::initializer_list<std::string_view> stops, bool withinScope)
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

void NestingModel::popTo(size_t i, std::string_view own)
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
        // Only the last element popped can be closed by its own tag; those above it were closed by
        // another's, and formatting elements among them wait to be reopened.
        const bool closedByOwnTag = m_open.size() == i && top.name == own;
        if (isScope(top.name)) {
            // Formatting that began waiting inside the scope ends with it. The minimum is needed
            // as the list may have shrunk since, and resize would otherwise fill it with empty
            // entries.
            m_lingering.resize(std::min(m_lingering.size(), top.lingeringBefore));
        } else if (isFormatting(top.name) && !closedByOwnTag &&
                   std::count(m_lingering.begin(), m_lingering.end(), top.likeness) < 3) {
            m_lingering.push_back(top.likeness);
        }
    }
}

void NestingModel::push(Open open)
{
    // Counted before the move below, which empties the name.
    ++m_openNamed[open.name];
    m_open.push_back(std::move(open));
}

// Keeps the sum equal to rows times widest row. A row with a cell of 3 columns adds 3; a second
// row adds 3 more, and its cell of 5 widens both rows by 2, adding 4: 10 in all, 2 times 5.
size_t NestingModel::grow(Grid& grid, Role role, size_t columns)
{
    size_t cells = 0;
    if (role == Role::Row) {
        ++grid.rows;
        grid.columns = 0;
        cells += grid.widest;
    } else if (role == Role::Cell) {
        // A cell without a row before it starts the first one; with 0 rows its width would count
        // for nothing.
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

} // namespace ui::page_budget
