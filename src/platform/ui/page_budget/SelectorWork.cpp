/*
 * Estimates the tries litehtml's selector matching costs one element. Selectors are first filed by
 * what their last compound asks for; an element then pays one try for every rule, plus the
 * combinator cost of those filed under its name, its attribute words or neither. Rules added later
 * are missing from figures already taken.
 */
#include "platform/ui/page_budget/SelectorWork.h"

#include "platform/ui/page_budget/MarkupReading.h"
#include "platform/ui/page_budget/SheetReading.h"


namespace ui::page_budget {

void SelectorWork::add(std::string_view selectors)
{
    forEachSelector(selectors, [this](std::string_view selector) {
        if (selector.empty())
            return;
        ++m_rules;
        const Combinators c = combinators(selector);
        // Costs no more than the one try counted in m_rules, as with "ul > li".
        if (c.backtracking == 0 && c.adjacent == 0)
            return;
        const Subject subject = subjectOf(selector);
        // Classes and ids win over the name: div.a.b is filed under a and b, so an element with
        // both counts it twice.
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

// The keys are lower case, so name must be too.
double SelectorWork::onElement(const std::string& name, std::string_view attributes, size_t n) const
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

SelectorWork::Combinators SelectorWork::combinators(std::string_view selector)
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
        // The closing bracket itself gets past this: in "a [href]" the ']' counts the descendant
        // combinator.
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

double SelectorWork::tries(size_t n, size_t k)
{
    // The plain try is already in m_rules.
    if (k == 0)
        return 0;
    double sum = 1, term = 1;
    for (size_t i = 0; i < std::min(k, n) && sum < 1e15; ++i) {
        // Makes C(n, i + 1) from C(n, i): n = 3, k = 2 sums 1 + 3 + 3 = 7.
        term = term * double(n - i) / double(i + 1);
        sum += term;
    }
    return sum;
}

} // namespace ui::page_budget
