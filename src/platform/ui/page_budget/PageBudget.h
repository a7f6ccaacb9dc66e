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
    // The page as litehtml may take it: parsed, laid out and drawn within
    // the bounds below. Start tags nested past a bound go with their end
    // tags, their content staying one level up; style rules past a bound of
    // rules or selector parts go; custom properties whose putting in place
    // would pass their bounds go; past a bound of work (boxes, styling,
    // matching rules, floats, positioned boxes, table cells) the page ends.
    // Any page a person reads passes as it is. What a page loses is logged
    // once for it. Each cost model (page_budget/*) says how it counts.
    static std::string bounded(std::string_view html);
    // Figures below are CPU time under the address sanitizer, parsed, laid
    // out for a phone and drawn, beside a busy loop per core unless said.
    //
    // The bytes read: a ranking page of 1,800 articles is 372 KB, drawn
    // whole (2.3 s, 0.4 s of it this budget's own reading, which grows with
    // the bytes whatever they hold). Past it the text is cut unread.
    static constexpr size_t kMaxBytes = 512 * 1024;
    // Boxes a page may lay out: the ranking page takes some 34,000 (1.3 s on
    // a quiet machine, layout and drawing 0.06 s of it); an article of
    // short paragraphs, some 30 boxes each, is kept whole to about its
    // 1,700th (180 KB), a table of 20 columns to about its 600th row.
    static constexpr size_t kMaxElements = 50000;
    // Boxes copied up through the inline elements around them at every
    // drawing: 500 paragraphs of words 7 inline elements deep (a link in
    // bold in italics, and so on; 60 KB) count about 182,000, drawn in
    // 0.3 s. Stops 5,000 blocks inside 250 inline elements (8 s).
    static constexpr size_t kMaxInlineWork = 300000;
    // Steps of looking inherited properties up, each box counting the
    // elements around it (figures at a load of 18 to 37 on 15 cores): the
    // ranking page counts some 108,000 (1.2 s), inside 40 wrappers 1,480,000
    // (1.6 s), both whole; 50,000 boxes may stand 60 deep. 49,000 line
    // breaks inside 250 blocks count 12,300,000 and took 7 to 10 s, nearly
    // all of it styling; cut at their 12,000th they take 1.8 s, less than
    // 49,000 elements 2 deep (2.8 s).
    static constexpr size_t kMaxStyleWork = 3000000;
    // Elements open at once: a framework's wrappers nest a few dozen deep;
    // 200 nested blocks take 0.04 s. litehtml's parser, styling, layout and
    // drawing recurse once a level, each level a frame of stack; the deep
    // pages of the hostile tests (10,000 to 20,000 levels) ran from 25 s to
    // forever before this bound.
    static constexpr size_t kMaxDepth = 256;
    // Tables inside tables: a mail-style layout nests 3 or 4 (4 around 200
    // paragraphs: 0.11 s). Each level lays out all it holds again, so the
    // cost doubles a level (8 deep and full of blocks: over 25 s once).
    static constexpr size_t kMaxTableNesting = 8;
    // Inline elements inside each other with no block between: real text
    // nests 7 at most (above); 250 took the 8 s of kMaxInlineWork.
    static constexpr size_t kMaxInlineNesting = 32;
    // Parts and combinators of one selector: a framework's run to a few.
    // litehtml's reader goes into itself once a part, copying the rest, so
    // a selector of 20,000 parts is read 20,000 frames deep.
    static constexpr size_t kMaxSelectorPieces = 64;
    // The rules a page's sheets may hold: 9,000 rules over 1,000 elements
    // (350 KB of sheet) are drawn whole in 2.9 s; matching them is bounded
    // by kMaxSelectorWork (16,000 rules over 5,000 elements: 11 s).
    static constexpr size_t kMaxRules = 10000;
    // Tries of rules on elements: 3,000 rules over 3,000 elements take 9
    // million, drawn whole in 1.5 s. Selectors litehtml tries every way
    // count what it tries: 64 descendant parts over 250 nested blocks did
    // not finish in 120 s.
    static constexpr size_t kMaxSelectorWork = 10000000;
    // Floats: 300 floated cards take 0.04 s; litehtml checks each line
    // against every float before it, 5,000 took 93 s.
    static constexpr size_t kMaxFloats = 300;
    // Positioned or stacked boxes: 480 take 0.04 s; 5,000 took 1.5 s at
    // every drawing.
    static constexpr size_t kMaxPositioned = 500;
    // Cells of the tables' grids, every row padded to the widest: tables of
    // text meet kMaxElements first (the 600 rows of 20 above are 12,000
    // cells). Stops grids made by spans: a cell 5,000,000 columns wide took
    // 659 MB, one of 100,000,000 aborted the program.
    static constexpr size_t kMaxTableCells = 50000;
    // One custom property's value once put in place, and the references
    // that take: a 175-byte font stack or nested fallbacks are far below.
    // Stops values that double at each link: 692 bytes of them took 5.5 s
    // and 425 MB.
    static constexpr size_t kMaxVarBytes = 16 * 1024;
    static constexpr size_t kMaxVarSubstitutions = 256;
    // What the page's declarations that apply to an element grow to: a
    // design system's 3,000 uses of a 175-byte font stack come to 560 KB.
    // Those of rules for no element of the page count nothing, and the
    // budget goes to the later declarations first (see bounded): a page's
    // own rules follow the framework's, and win the cascade.
    static constexpr size_t kMaxPageVarBytes = 1024 * 1024;
    // The same, counted once for each element a declaration may reach, as
    // litehtml puts values in place at each: 3,000 cards each using 10
    // tokens take under a megabyte (0.6 s). Stops 14 values of 16 KiB put
    // in place at 6,000 elements: 8.7 s and 1.9 GB.
    static constexpr size_t kMaxVarWork = 32 * 1024 * 1024;

    // The bounds above that set how much work a page may cost (its depth
    // among them: litehtml looks each inherited property up through every
    // element around; its bytes and rules too, past what a small page can
    // reach at the web view's numbers). The web view spends them whole; a caller that must
    // show thousands of pages a minute (the fuzz harness) gives each a
    // fraction, the same cuts at smaller numbers.
    struct Work {
        size_t bytes = kMaxBytes;
        size_t depth = kMaxDepth;
        size_t elements = kMaxElements;
        size_t inlineWork = kMaxInlineWork;
        size_t styleWork = kMaxStyleWork;
        size_t rules = kMaxRules;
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
