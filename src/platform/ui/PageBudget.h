// The page budget: a web page cut down, before litehtml reads it, to what
// litehtml can parse, lay out and draw in bounded time, stack and memory.
// It reads the markup and style sheets as litehtml and its HTML parser will
// (nesting, the rules and what they make of elements, custom properties)
// and counts what each costs. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ui {

class PageBudget {
public:
    // The document as it is handed to litehtml, whose parser, layout and
    // drawing recurse once per level of nesting, lay a table out again for
    // each table around it, and take time for every element: text past
    // kMaxBytes is cut; start tags that would open an element deeper than
    // kMaxDepth, an inline element inside kMaxInlineNesting others with no
    // block between, or a table (an element its own style or the page's
    // style sheets make one included) inside kMaxTableNesting others (an
    // element closed by its own "/>" in an SVG or MathML island opens
    // nothing) are dropped with their end tags, their content staying one
    // level up, and the rows and cells of a dropped table go
    // with it; and the page ends once laying it out would take kMaxElements
    // boxes: elements (those the parser opens again included), words and
    // spaces, each counting twice for every table around it, as a table lays
    // its cells out more than once; or once gathering the boxes inside the
    // inline elements, at every drawing, would take more than kMaxInlineWork
    // steps: a box inside n inline elements, no block between, is copied up
    // n(n+1)/2 times. Style sheets lose the rules whose selectors have more
    // than kMaxSelectorPieces parts and combinators, as litehtml reads a
    // selector by going into itself for each, the rules past the first
    // kMaxRules of the page, and each '}' that closes nothing, which litehtml
    // would read into the next selector. The page also ends before the
    // element past which litehtml's matching of rules to elements (every
    // rule on every element, and the ways a selector's descendant and
    // sibling combinators can be met) would take more than kMaxSelectorWork
    // tries, the floats would number more than kMaxFloats, the positioned or
    // stacked boxes more than kMaxPositioned, or the tables' grids more than
    // kMaxTableCells cells. Cells span at most 1,000 columns and 65,534 rows,
    // as the HTML standard caps them. Custom properties are bounded by the
    // work of putting them in place, counted as if every declaration of a
    // name could be the one put in place: a declaration goes whose value
    // would grow past kMaxVarBytes or take more than kMaxVarSubstitutions
    // replacements, that refers to itself (by way of others too), or whose
    // reference could make a new one with the text after it; so does each
    // past the point where the page's declarations together would grow past
    // kMaxPageVarBytes or, counted once for each element its rule may apply
    // to (litehtml puts values in place at each), past kMaxVarWork, the
    // page's last declarations counted first and those of rules for no
    // element not at all (the first dropped so is logged); and, as litehtml
    // would look them up among the other properties, one that refers to
    // anything but a custom property or leaves a reference unclosed. Any
    // page a person reads passes as it is. What a page loses is logged once
    // for it: where it ended, the custom properties dropped, and how many
    // start tags and rules went.
    static std::string bounded(std::string_view html);
    static constexpr size_t kMaxBytes = 512 * 1024;
    // Boxes a page may lay out: a ranking page of 1,800 articles takes some
    // 34,000 (parsed, styled, laid out and drawn in 1.3 s of CPU under the
    // address sanitizer, layout and drawing 0.06 s of it); a few thousand
    // elements with their words fit.
    static constexpr size_t kMaxElements = 50000;
    static constexpr size_t kMaxInlineWork = 300000;
    static constexpr size_t kMaxDepth = 256;
    static constexpr size_t kMaxTableNesting = 8;
    static constexpr size_t kMaxInlineNesting = 32;
    static constexpr size_t kMaxSelectorPieces = 64;
    // The rules a page's sheets may hold: a framework's sheet runs to a few
    // thousand; matching them is bounded by kMaxSelectorWork.
    static constexpr size_t kMaxRules = 10000;
    // Tries of rules on elements: 3,000 rules over 3,000 elements take 9
    // million, matched by litehtml in well under a second.
    static constexpr size_t kMaxSelectorWork = 10000000;
    static constexpr size_t kMaxFloats = 300;
    static constexpr size_t kMaxPositioned = 500;
    static constexpr size_t kMaxTableCells = 50000;
    static constexpr size_t kMaxVarBytes = 16 * 1024;
    static constexpr size_t kMaxVarSubstitutions = 256;
    // What the page's declarations that apply to an element grow to: a
    // design system's 3,000 uses of a 175-byte font stack come to 560 KB.
    // Those of rules for no element of the page count nothing, and the
    // budget goes to the later declarations first (see bounded): a page's
    // own rules follow the framework's, and win the cascade.
    static constexpr size_t kMaxPageVarBytes = 1024 * 1024;
    static constexpr size_t kMaxVarWork = 32 * 1024 * 1024;

    // The bounds above that set how much work a page may cost (its depth
    // among them: litehtml looks each inherited property up through every
    // element around). The web view spends them whole; a caller that must
    // show thousands of pages a minute (the fuzz harness) gives each a
    // fraction, the same cuts at smaller numbers.
    struct Work {
        size_t depth = kMaxDepth;
        size_t elements = kMaxElements;
        size_t inlineWork = kMaxInlineWork;
        size_t selectorWork = kMaxSelectorWork;
        size_t floats = kMaxFloats;
        size_t positioned = kMaxPositioned;
        size_t tableCells = kMaxTableCells;
        size_t pageVarBytes = kMaxPageVarBytes;
        size_t varWork = kMaxVarWork;
    };
    static std::string bounded(std::string_view html, const Work& budget);

    // html without its style elements, their start tags (a media attribute
    // included) and text: the end tags stay, closing nothing. What is left
    // of a page whose style sheets litehtml could not read.
    static std::string withoutStyleSheets(std::string_view html);
};

} // namespace ui
