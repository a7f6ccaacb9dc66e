#pragma once

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ui::page_budget {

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
    void reopenFormatting();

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
               Role role = Role::None, size_t columns = 1, bool selfClosed = false);

    void end(const std::string& name);

    // The cells the grid of the table around would grow by with such an
    // element.
    size_t gridGrowth(Role role, size_t columns) const;

    // The inline elements the next box stands in, up to the first block.
    size_t inlineRun() const { return m_open.empty() ? 0 : m_open.back().inlineRun; }

private:
    size_t weight() const { return size_t(1) << std::min<size_t>(m_tableLike, 16); }
    void addBoxes(size_t boxes);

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
                     bool withinScope = true);

    // Pops the elements from the top down to index i; own names the element
    // closed by its own end tag.
    void popTo(size_t i, std::string_view own);

    void push(Open open);
    bool isOpen(std::string_view name) const { return m_openNamed.find(name) != m_openNamed.end(); }

    std::vector<Open> m_open;
    // How many of m_open bear each name.
    std::map<std::string, size_t, std::less<>> m_openNamed;
    // The formatting elements the parser will open again, by likeness.
    std::vector<std::string> m_lingering;
    static size_t grow(Grid& grid, Role role, size_t columns);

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

} // namespace ui::page_budget
