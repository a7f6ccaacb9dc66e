#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace ui::page_budget {

// litehtml tries every rule of every style sheet on every element, and for a
// selector with descendant (' ') or general sibling ('~') combinators it
// tries each way of choosing the elements before the subject, backtracking:
// up to C(n, k) tries for k such combinators over n ancestors and earlier
// siblings, and where fewer than k are there, every choice of them fails in
// turn: 2^n. Each adjacent sibling ('+') is found by a walk over the siblings
// before. This counts that work, loosely, before litehtml does it.
class SelectorWork {
public:
    void add(std::string_view selectors);

    // The tries of all rules on an element with n ancestors and earlier
    // siblings; saturates far above any budget.
    double onElement(const std::string& name, std::string_view attributes, size_t n) const;

private:
    struct Combinators {
        size_t backtracking = 0; // descendant and general sibling
        size_t adjacent = 0;
    };

    static Combinators combinators(std::string_view selector);

    // The choices of at most k of n elements: those litehtml may try before
    // it matches or gives up.
    static double tries(size_t n, size_t k);

    size_t m_rules = 0;
    std::vector<Combinators> m_anything;
    std::map<std::string, std::vector<Combinators>, std::less<>> m_byName;
    std::map<std::string, std::vector<Combinators>, std::less<>> m_byWord;
};

} // namespace ui::page_budget
