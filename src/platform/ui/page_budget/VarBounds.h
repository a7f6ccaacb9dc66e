#pragma once

#include "platform/ui/page_budget/PageBudget.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ui::page_budget {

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
// The declarations of a page's style sheets and style attributes, each
// block of them where it stands in the page as bounded so far.
class VarBounds {
public:
    explicit VarBounds(const PageBudget::Work& budget) : m_budget(budget) {}

    // A style sheet appended to the page at offset.
    void addSheet(size_t offset, std::string_view sheet);

    // A start tag appended to the page at offset: its style attributes, as
    // the parser hands them to litehtml.
    void addStyleAttributes(size_t offset, std::string_view tag);

    // An element of the page, for the rules that may apply to it.
    void addElement(const std::string& name, std::string_view attributes);

    // page with the declarations that go taken out.
    std::string bounded(std::string page);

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
                  std::optional<std::string> selectors = std::nullopt);

    Cost nameCost(const std::string& name, size_t links);

    Cost valueCost(std::string_view value, size_t links);

    bool goes(const Declaration& declaration);

    // The elements a block's declarations may be put in place at, loosely
    // counted from the compound each selector ends on: those bearing its
    // class or id, else its element name; the root's rule and a style
    // attribute reach one. Any other selector (only '*', attributes or
    // pseudo-classes) may reach all of them.
    size_t reach(size_t block);

    // The page's budgets go to the later declarations first: later rules
    // win the cascade, and a page's own rules follow the framework's it
    // builds on, so what is dropped at the bound is the framework's.
    void decide();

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

} // namespace ui::page_budget
