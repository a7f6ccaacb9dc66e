/*
 * Reduces the rules whose declarations pass the given test to three lookups, a set of words, a set
 * of names and a flag for everything, and checks start tags against them. matches sees only the
 * rules added so far, so the sheets have to go in before the elements are asked about.
 */
#include "platform/ui/page_budget/SheetTables.h"

#include "platform/ui/page_budget/MarkupReading.h"


namespace ui::page_budget {

SheetTables::SheetTables(std::function<bool(std::string_view)> declared, bool pseudoBoxes)
    : m_declared(std::move(declared))
    , m_pseudoBoxes(pseudoBoxes)
{
}

void SheetTables::add(std::string_view selectors, std::string_view declarations)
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

bool SheetTables::matches(const std::string& name, std::string_view attributes) const
{
    // The stored names are lowered, so name has to come in lowered too; the attributes are lowered
    // below.
    if (m_everything || m_names.count(name))
        return true;
    if (m_words.empty())
        return false;
    return anyWord(lowered(attributes), [&](std::string_view word) { return m_words.count(word) > 0; });
}

void SheetTables::addSelector(std::string_view selector)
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
    // With a class or id the name is left out: "div.grid" stores only "grid", which a span of that
    // class meets too.
    if (!subject.words.empty())
        return;
    const std::string_view name = subject.name;
    if (name.empty())
        m_everything = true;
    // Tables and their parts are laid out as such already.
    else if (!isTablePart(name))
        m_names.emplace(name);
}

} // namespace ui::page_budget
