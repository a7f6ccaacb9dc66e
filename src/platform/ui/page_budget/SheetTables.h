#pragma once

#include "platform/ui/page_budget/SheetReading.h"

#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace ui::page_budget {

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
    explicit SheetTables(std::function<bool(std::string_view)> declared = styledAsTable, bool pseudoBoxes = false);

    void add(std::string_view selectors, std::string_view declarations);

    bool matches(const std::string& name, std::string_view attributes) const;

private:
    void addSelector(std::string_view selector);

    std::function<bool(std::string_view)> m_declared;
    bool m_pseudoBoxes;
    std::set<std::string, std::less<>> m_names;
    std::set<std::string, std::less<>> m_words;
    bool m_everything = false;
};

} // namespace ui::page_budget
