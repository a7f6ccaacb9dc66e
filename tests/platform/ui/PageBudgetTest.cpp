// The page budget over pages built to hurt litehtml: each limit holds, at
// the element or rule it falls on, and pages a person reads pass untouched.
#include "platform/ui/page_budget/PageBudget.h"
#include "platform/ui/WebPage.h"
#include "support/LogCapture.h"
#include "support/Occurrences.h"
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <string>

namespace {

using test_support::occurrences;
using test_support::repeated;
using ui::PageBudget;


TEST(PageBudgetTest, TheBoundedDocumentHoldsTheLimits)
{
    using ui::PageBudget;
    const std::string divs = PageBudget::bounded(repeated("<div>", 10000) + "x" + repeated("</div>", 10000));
    EXPECT_EQ(occurrences(divs, "<div>"), PageBudget::kMaxDepth);
    EXPECT_EQ(occurrences(divs, "</div>"), PageBudget::kMaxDepth) << "end tags of dropped start tags go with them";
    EXPECT_NE(divs.find('x'), std::string::npos);

    const std::string tables =
        PageBudget::bounded(repeated("<table><tr><td>", 2000) + "x" + repeated("</td></tr></table>", 2000));
    EXPECT_EQ(occurrences(tables, "<table>"), PageBudget::kMaxTableNesting);
    EXPECT_EQ(occurrences(tables, "</table>"), PageBudget::kMaxTableNesting);

    // Past the layout budget the page ends: each paragraph here is an
    // element and a word.
    const std::string paragraphs =
        PageBudget::bounded(repeated("<p>word</p>", int(PageBudget::kMaxElements)) + "<script>x</script>end");
    EXPECT_EQ(occurrences(paragraphs, "<p>"), PageBudget::kMaxElements / 2);
    EXPECT_EQ(paragraphs.find("end"), std::string::npos);
    // Inside tables the budget goes faster, as the layout does.
    const std::string cells = PageBudget::bounded("<table><tr><td><table><tr><td>" + repeated("<p>word</p>", 20000));
    EXPECT_LT(occurrences(cells, "<p>"), PageBudget::kMaxElements / 8);

    // The rows and cells of tables too deep go with them, rather than making
    // the innermost table kept thousands of cells wide.
    const std::string rowless = PageBudget::bounded(repeated("<table><td>", 3000) + "x");
    EXPECT_EQ(occurrences(rowless, "<td>"), PageBudget::kMaxTableNesting);

    // A '<' of text just before a tag that goes makes no tag with the text
    // after it.
    const std::string deep = repeated("<div>", PageBudget::kMaxDepth);
    EXPECT_EQ(PageBudget::bounded(deep + "a<<div>b<</div>c"), deep + "a&lt;b&lt;c");

    // A script too deep goes whole: its text never becomes markup.
    const std::string script =
        PageBudget::bounded(repeated("<div><i>", 150) + "<script>if (a<b) x = '</i>';</script>after");
    EXPECT_EQ(script.find("if (a"), std::string::npos);
    EXPECT_NE(script.find("after"), std::string::npos);

    // A rule whose selector has too many parts goes; the rules around it,
    // inside a media rule too, stay.
    const std::string longSelector = repeated("div > ", 100) + "p";
    const std::string sheet = PageBudget::bounded("<style>p { color: red }\n" + longSelector +
                                               " { color: blue }\n@media screen { " + longSelector +
                                               " { x: y } i { color: green } }</style><p>text");
    EXPECT_EQ(sheet, "<style>p { color: red }\n@media screen { i { color: green } }</style><p>text");
    // A '}' that ends no rule is none to litehtml: it reads the selector
    // before it and the next one as one, so it goes with the text before it.
    // Inside a media rule's block, a brace among a rule's declarations would
    // move the block's end: that rule goes.
    const std::string stray = PageBudget::bounded("<style>p { color: red }\n" + longSelector +
                                               " } i { color: green } }\n@media screen { b { x: { y } } u { z: w } }"
                                               "</style><p>text");
    EXPECT_EQ(stray, "<style>p { color: red } i { color: green }\n@media screen { } u { z: w }</style><p>text");

    // Media rules nest at most 8 deep: litehtml reads each by going into
    // itself with a copy of the rest.
    const std::string media = PageBudget::bounded("<style>" + repeated("@media screen {", 1000) + "p { color: red }" +
                                               repeated("}", 1000) + "</style>x");
    EXPECT_EQ(media, "<style>" + repeated("@media screen {", 8) + "p { color: red }" + repeated("}", 8) + "</style>x");

    // Tables a style sheet makes count as tables, wherever the sheet is.
    const std::string classTables = PageBudget::bounded(repeated("<div class=\"box t\">", 20) + "x" +
                                                     "<style>/* layout */ .t { display : table; }</style>");
    EXPECT_EQ(occurrences(classTables, "<div"), PageBudget::kMaxTableNesting);
    // A box made after an element is not the element.
    const std::string clearfix = PageBudget::bounded("<style>.cf:after { content: ''; display: table }</style>" +
                                                  repeated("<div class=cf>", 20) + "x");
    EXPECT_EQ(occurrences(clearfix, "<div"), 20u);

    // Past the page's number of rules the rest go, in later sheets too.
    std::string rules;
    for (size_t i = 0; i < PageBudget::kMaxRules + 10; ++i)
        rules += ".c" + std::to_string(i) + "{color:red}";
    const std::string manyRules =
        PageBudget::bounded("<style>" + rules + "</style><p>x<style>.last{color:red}</style>");
    EXPECT_EQ(occurrences(manyRules, "{color:red}"), PageBudget::kMaxRules);
    EXPECT_EQ(manyRules.find(".last"), std::string::npos);

    // Formatting elements closed by a block are opened again inside the
    // blocks after it: 255 of them, unlike each other, and 300 divs would
    // nest about 512 deep. They count against the depth while they wait.
    std::string lingering = "<div>";
    for (int i = 0; i < 255; ++i)
        lingering += "<b class=c" + std::to_string(i) + ">";
    lingering += "</div>" + repeated("<div>", 300) + "x";
    const std::string reopened = PageBudget::bounded(lingering);
    EXPECT_LE(occurrences(reopened, "<div>") - 1 + occurrences(reopened, "<b "), PageBudget::kMaxDepth);

    // Inline elements inside each other, no block between, lose their start
    // tags past the limit; a block starts the count again.
    const std::string inlines = PageBudget::bounded(repeated("<span>", 100) + "x" + repeated("</span>", 100));
    EXPECT_EQ(occurrences(inlines, "<span>"), PageBudget::kMaxInlineNesting);
    EXPECT_EQ(occurrences(inlines, "</span>"), PageBudget::kMaxInlineNesting);
    const std::string broken = repeated("<span>", 20) + "<div>" + repeated("<a>", 20) + "x";
    EXPECT_EQ(PageBudget::bounded(broken), broken);
    // Each block inside inline elements costs every one of them at every
    // drawing: the page ends sooner.
    const std::string blocks = PageBudget::bounded(repeated("<span>", 30) + repeated("<div>x</div>", 5000));
    EXPECT_LT(occurrences(blocks, "<div>"), 1000u);
    EXPECT_GT(occurrences(blocks, "<div>"), 100u);

    // Text alone ends the page at its budget: words in tables cost as
    // elements do.
    const std::string words = PageBudget::bounded("<table><tr><td><table><tr><td>" + repeated("word ", 20000));
    EXPECT_LT(occurrences(words, "word"), PageBudget::kMaxElements / 8);
    EXPECT_GT(occurrences(words, "word"), PageBudget::kMaxElements / 32);

    const std::string huge = std::string(PageBudget::kMaxBytes - 1, 'a') + "\xe4\xbd\xa0" + "tail";
    const std::string cut = PageBudget::bounded(huge);
    EXPECT_EQ(cut.size(), PageBudget::kMaxBytes - 1) << "cut before the character the limit falls in";
}

TEST(PageBudgetTest, CellsSpanNoMoreThanTheStandardAllows)
{
    struct Row {
        const char* page;
        const char* bounded;
    } rows[] = {
        {"<td colspan=100000000>x", "<td colspan=1000>x"},
        {"<td COLSPAN = '1001' class=a>x", "<td COLSPAN = '1000' class=a>x"},
        {"<td colspan=\"99999999999\">x", "<td colspan=\"1000\">x"}, // atoi would wrap it
        // The parser decodes character references before litehtml reads
        // the number: they are read as the digits, signs and spaces they
        // stand for, and capped as written ones are.
        {"<td colspan=\"&#49;00000000\">x", "<td colspan=\"1000\">x"},
        {"<td colspan=\"1&#48;&#48;&#48;&#48;\">x", "<td colspan=\"1000\">x"},
        {"<td rowspan='7&#x30;&#X30;&#48;&#48;'>x", "<td rowspan='65534'>x"},
        {"<td colspan=1&#48&#48&#48&#48>x", "<td colspan=1000>x"}, // no semicolons, still references
        {"<td colspan=\"&plus;5000\">x", "<td colspan=\"1000\">x"},     // a named one: "+"
        {"<td colspan=\"&Tab;&#32;12\">x", "<td colspan=\"12\">x"},     // leading white space
        {"<td colspan=\"&#53;\">x", "<td colspan=\"5\">x"},
        {"<td colspan=\"&#45;5\">x", "<td colspan=\"1\">x"}, // "-5"
        {"<td colspan=\"&amp;5\">x", "<td colspan=\"1\">x"}, // "&5" is no number
        // Read as the standard reads them: what follows the digits is not
        // read, nothing before them but spaces and one sign.
        {"<td colspan=\" +7px\">x", "<td colspan=\"7\">x"},
        {"<td colspan=\"x7\">x", "<td colspan=\"1\">x"},
        {"<td colspan=0>x", "<td colspan=1>x"},
        {"<td colspan=-3>x", "<td colspan=1>x"},
        {"<td rowspan=65535 colspan=2>x", "<td rowspan=65534 colspan=2>x"},
        // Within the limits nothing changes.
        {"<td colspan=1000 rowspan=65534>x", "<td colspan=1000 rowspan=65534>x"},
        {"<td colspan=\"3\" title=\"colspan=5000000\">x", "<td colspan=\"3\" title=\"colspan=5000000\">x"},
        {"<th data-colspan=9 colspan=2>x", "<th data-colspan=9 colspan=2>x"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ui::PageBudget::bounded(std::string("<table><tr>") + row.page),
                  std::string("<table><tr>") + row.bounded);

    // The table's grid is held to its budget by the columns as read: rows
    // as wide as a cell may be end the page at the same row whether their
    // spans are written in digits or in references.
    const std::string plain =
        ui::PageBudget::bounded("<table>" + repeated("<tr><td colspan=1000>x</td></tr>", 2000) + "</table>");
    const std::string referenced = ui::PageBudget::bounded(
        "<table>" + repeated("<tr><td colspan=\"1&#48;&#48;&#48;\">x</td></tr>", 2000) + "</table>");
    EXPECT_LT(occurrences(plain, "<tr>"), 2000u);
    EXPECT_EQ(occurrences(referenced, "<tr>"), occurrences(plain, "<tr>"));

    // Of several colspan attributes the parser keeps the first, as the HTML
    // standard says: the grid grows by that one, never by a later one.
    const std::string firstNarrow = ui::PageBudget::bounded(
        "<table>" + repeated("<tr><td colspan=1 colspan=1000>x</td></tr>", 2000) + "</table>");
    const std::string firstWide = ui::PageBudget::bounded(
        "<table>" + repeated("<tr><td colspan=1000 colspan=1>x</td></tr>", 2000) + "</table>");
    EXPECT_EQ(occurrences(firstNarrow, "<tr>"), 2000u) << "a grid one column wide";
    EXPECT_EQ(occurrences(firstWide, "<tr>"), occurrences(plain, "<tr>")) << "a grid 1,000 columns wide";
}

// Custom properties reach litehtml as written while putting them in place
// stays within its bounds, counted as if every declaration of a name could
// be the one put in place: a declaration that refers to itself, that would
// grow or take replacements past the bounds, or whose reference could make
// a new one with the text after it goes; and, as before, one that refers to
// anything but a custom property or leaves a reference unclosed.
TEST(PageBudgetTest, CustomPropertiesAreBoundedByTheWorkOfPuttingThemInPlace)
{
    using ui::PageBudget;
    // Two references to a value of n bytes grow to 16 + 2n bytes.
    const std::string fitting((PageBudget::kMaxVarBytes - 16) / 2, 'x');
    const std::string tooLong = fitting + "x";
    const std::string replacements = repeated(" var(--a)", int(PageBudget::kMaxVarSubstitutions));
    std::string chain = "--c0: x;";
    for (int i = 1; i <= 30; ++i)
        chain += " --c" + std::to_string(i) + ": var(--c" + std::to_string(i - 1) + ");";
    struct Row {
        const char* why;
        std::string block, bounded;
    } rows[] = {
        {"a reference to a plain one stays", "--a: 1px; margin: var(--a) 0", "--a: 1px; margin: var(--a) 0"},
        {"one that refers to another stays", "--a: 1px; --b: var(--a); margin: var(--b)",
         "--a: 1px; --b: var(--a); margin: var(--b)"},
        {"a chain 30 deep stays", chain + " margin: var(--c30)", chain + " margin: var(--c30)"},
        {"one that refers to itself goes, with what refers to it", "--a: x var(--a); margin: var(--a); color: red",
         "; ; color: red"},
        {"two that refer to each other go", "--a: var(--b); --b: var(--a); margin: var(--a); color: red",
         "; ; ; color: red"},
        {"capitals are no reference to litehtml", "--A: VAR(--a)", "--A: VAR(--a)"},
        {"a reference to a property that is not custom goes", "margin: var(color); color: red", "; color: red"},
        {"a reference that never closes goes", "margin: var(--a; color: red", "; color: red"},
        {"as many replacements as allowed stay", "--a: x; margin:" + replacements,
         "--a: x; margin:" + replacements},
        {"one more goes", "--a: x; margin:" + replacements + " var(--a)", "--a: x; "},
        {"a value that grows as far as allowed stays", "--a: " + fitting + "; margin: var(--a)var(--a)",
         "--a: " + fitting + "; margin: var(--a)var(--a)"},
        {"one that grows further goes", "--a: " + tooLong + "; margin: var(--a)var(--a)", "--a: " + tooLong + "; "},
        // Put in place, these would make "var(" with the text after them.
        {"a value ending in \"v\" before \"ar(\"", "--v: v; --b: var(--v)ar(--b); color: red",
         "--v: v; ; color: red"},
        {"one ending in \"va\" before \"r(\"", "--v: java !important; --b: var(--v)r(--b)", "--v: java !important; "},
        {"one ending in \"var\" before \"(\"", "--v: var; --b: var(--v)(--b)", "--v: var; "},
        {"one that ends so by a reference of its own", "--w: v; --v: x var(--w); --b: var(--v)ar(--b)",
         "--w: v; --v: x var(--w); "},
        {"a value ending so, with nothing to complete it, stays", "--v: java; font-family: var(--v), serif",
         "--v: java; font-family: var(--v), serif"},
        // Split as litehtml splits them.
        {"a quoted ';' stays", "content: \"a;b\"; --a: x; margin: var(--a); color: red",
         "content: \"a;b\"; --a: x; margin: var(--a); color: red"},
        {"a ';' in brackets stays", "background: url(data:x;y); --a: 1px; margin: var(--a)",
         "background: url(data:x;y); --a: 1px; margin: var(--a)"},
        {"nothing custom: as written", "color: red; content: \"--\"", "color: red; content: \"--\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(PageBudget::bounded("<style>p { " + row.block + " }</style>x"),
                  "<style>p { " + row.bounded + " }</style>x");
        EXPECT_EQ(PageBudget::bounded("<p style='" + row.block + "'>x"), "<p style='" + row.bounded + "'>x");
    }
    // A rule inside a media rule, and a rule left open at the sheet's end.
    EXPECT_EQ(PageBudget::bounded("<style>@media screen { p { --b: x var(--b); color: red } }</style>x"),
              "<style>@media screen { p { ; color: red } }</style>x");
    EXPECT_EQ(PageBudget::bounded("<style>p { --b: x var(--b)</style>x"), "<style>p { </style>x");
    // A rule's declarations run to the first '}', a '{' among them
    // included: the fuzzer's page whose rule ran over the next one's start
    // kept its reference to itself (killed at 25 s).
    EXPECT_EQ(PageBudget::bounded("<style>p { --a: x var(--a); margin: var(--a) :root { --v: va }</style>x"),
              "<style>p { ;  }</style>x");
    // litehtml takes a sheet's comments out before it reads the rules, a
    // style attribute's never: where something goes, the rule is written
    // as litehtml reads it.
    EXPECT_EQ(PageBudget::bounded("<style>p { /* a */ --a: x va/**/r(--a); color: red }</style>x"),
              "<style>p {  ; color: red }</style>x");
    EXPECT_EQ(PageBudget::bounded("<p style='--a: x va/**/r(--a)'>x"), "<p style='--a: x va/**/r(--a)'>x");
    // References count across the page: a sheet's custom property that
    // refers to a style attribute's, which refers back.
    EXPECT_EQ(PageBudget::bounded("<style>:root { --a: var(--b) }</style><p style='--b: var(--a); color: red'>x"),
              "<style>:root {  }</style><p style='; color: red'>x");
    // The parser decodes references in an attribute before litehtml reads
    // it: such a style attribute goes whole when something in it goes.
    EXPECT_EQ(PageBudget::bounded("<p style=\"--b: &#118;ar(--b)\" class=c>x"), "<p  class=c>x");
    EXPECT_EQ(PageBudget::bounded("<p style=\"--b: &#118;ar(--a)\" class=c>x"),
              "<p style=\"--b: &#118;ar(--a)\" class=c>x");
    EXPECT_EQ(PageBudget::bounded("<p style=\"color: &#114;ed\">x"), "<p style=\"color: &#114;ed\">x");
    EXPECT_EQ(PageBudget::bounded("<p STYLE=--b:var(--b)>x"), "<p STYLE=>x");
}

// What all the page's declarations together grow to is bounded too: each
// rule's declarations are added to every element it applies to.
TEST(PageBudgetTest, ThePageAsAWholeGrowsNoFurtherThanItsBound)
{
    using ui::PageBudget;
    const std::string value((PageBudget::kMaxVarBytes - 16) / 2, 'x');
    std::string sheet = ":root { --a: " + value + " }";
    const size_t rules = 2 * PageBudget::kMaxPageVarBytes / PageBudget::kMaxVarBytes;
    for (size_t i = 0; i < rules; ++i)
        sheet += " * { --b" + std::to_string(i) + ": var(--a)var(--a) }";
    const std::string bounded = PageBudget::bounded("<style>" + sheet + "</style>x");
    const size_t kept = occurrences(bounded, "var(--a)var(--a)");
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept * PageBudget::kMaxVarBytes, PageBudget::kMaxPageVarBytes);
    EXPECT_GE((kept + 1) * PageBudget::kMaxVarBytes, PageBudget::kMaxPageVarBytes) << "only what passes the bound goes";
}

// litehtml puts a rule's values in place at every element the rule applies
// to: what they grow to is counted once for each element a rule can reach,
// once for a style attribute and for the root's rule.
TEST(PageBudgetTest, ValuesPutInPlaceAreCountedForEachElementTheyReach)
{
    using ui::PageBudget;
    const std::string value((PageBudget::kMaxVarBytes - 16) / 2, 'x');
    // Each element reached takes twice the value.
    const size_t reachable = PageBudget::kMaxVarWork / (2 * value.size());
    auto elements = [](size_t n) { return repeated("<i>x</i>", int(n)); };
    const std::string root = ":root { --a: " + value + " }";
    struct Row {
        const char* why;
        std::string page, bounded;
    } rows[] = {
        {"a rule for every element of a short page stays",
         "<style>" + root + " * { --b: var(--a)var(--a) }</style>" + elements(reachable / 2),
         "<style>" + root + " * { --b: var(--a)var(--a) }</style>" + elements(reachable / 2)},
        {"the same rule over too many elements goes",
         "<style>" + root + " * { --b: var(--a)var(--a); color: red }</style>" + elements(2 * reachable),
         "<style>" + root + " * { ; color: red }</style>" + elements(2 * reachable)},
        {"so does one by the name they bear",
         "<style>" + root + " i { --b: var(--a)var(--a) }</style>" + elements(2 * reachable),
         "<style>" + root + " i {  }</style>" + elements(2 * reachable)},
        {"one by a class they do not bear stays",
         "<style>" + root + " .c { --b: var(--a)var(--a) }</style>" + elements(2 * reachable),
         "<style>" + root + " .c { --b: var(--a)var(--a) }</style>" + elements(2 * reachable)},
        {"the root's rule reaches one element",
         "<style>:root { --a: " + value + "; --b: var(--a)var(--a) }</style>" + elements(2 * reachable),
         "<style>:root { --a: " + value + "; --b: var(--a)var(--a) }</style>" + elements(2 * reachable)},
        {"so does a style attribute",
         "<style>" + root + "</style><p style='--b: var(--a)var(--a)'>" + elements(2 * reachable),
         "<style>" + root + "</style><p style='--b: var(--a)var(--a)'>" + elements(2 * reachable)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        // Pages too long to print: where they part, and what was kept.
        const std::string bounded = PageBudget::bounded(row.page);
        const auto parted = std::mismatch(bounded.begin(), bounded.end(), row.bounded.begin(), row.bounded.end());
        EXPECT_TRUE(bounded == row.bounded)
            << "part at " << (parted.first - bounded.begin()) << ", " << occurrences(bounded, "var(--a)var(--a)")
            << " declarations kept, " << occurrences(row.bounded, "var(--a)var(--a)") << " meant";
    }
}

// litehtml throws on a media query that ends on an opening parenthesis:
// the at-rule goes with its whole block, the rules around it stay.
TEST(PageBudgetTest, AMediaQueryEndingOnAParenthesisGoesWithItsBlock)
{
    struct Case {
        const char* sheet;
        const char* kept;
    };
    const Case cases[] = {
        {"@media screen and ( { p { color: red } } p { color: blue }", " p { color: blue }"},
        {"@media (min-width: 1px), (\n{ p { color: red } }p{color:blue}", "p{color:blue}"},
        {"@media ( { @media screen { p { color: red } } } p { color: blue }", " p { color: blue }"},
        {"@media /* a */ ( /* b */ { p { color: red } } p { color: blue }", " p { color: blue }"},
        {"@import url(x.css) (; p { color: blue }", " p { color: blue }"},
        {"p{color:blue}@media ({ --a0: x; --a1: y", "p{color:blue}"},
        // Parentheses litehtml reads.
        {"@media (max-width: 600px) { p { color: red } }", "@media (max-width: 600px) { p { color: red } }"},
        {"@media ( max-width: 600px ) { p { color: red } }", "@media ( max-width: 600px ) { p { color: red } }"},
        {"@media screen and (min-width:1px) and (color) { p { color: red } }",
         "@media screen and (min-width:1px) and (color) { p { color: red } }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        EXPECT_EQ(ui::PageBudget::bounded(std::string("<style>") + c.sheet + "</style><p>x"),
                  std::string("<style>") + c.kept + "</style><p>x");
    }
}

// A comment left open runs to the end of its sheet: it goes, and the page
// grows no longer for it.
TEST(PageBudgetTest, ACommentLeftOpenGoesWithTheRestOfItsSheet)
{
    EXPECT_EQ(ui::PageBudget::bounded("<style>:/* p { color: red }</style><p>x"), "<style>:</style><p>x");
    EXPECT_EQ(ui::PageBudget::bounded("<style>p{color:red}/* a */ b /* c</style><p>x"),
              "<style>p{color:red}/* a */ b </style><p>x");
}

TEST(PageBudgetTest, PagesAPersonReadsPassUntouched)
{
    const std::string pages[] = {
        R"HTML(<!DOCTYPE html><html><head><title>T</title><style>p { color: red }</style></head>
<body><!-- <div><div> in a comment --><p>One<p>Two <b>bold <i>both</i></b>
<ul>)HTML" + repeated("<li>item", 400) +
            R"HTML(</ul><dl><dt>a<dd>b<dt>c<dd>d</dl>
<table><thead><tr><th>h<th>h<tbody>)HTML" +
            repeated("<tr><td>cell<td><table><tr><td>inner</table>", 300) +
            R"HTML(</table><select><option>a<option>b</select>
<script>for (i = 0; i < 10; i++) document.write("<div>");</script>
<p>a < b and <br/> <img src="x.png"/> text</body></html>)HTML",
        repeated("<p><font color=red>old style", 300) + repeated("<div>", 200) + repeated("</div>", 200),
        R"HTML(<html><head><style>
/* layout */ .row { display: table-row } .cell, #side { display: table-cell; }
@media (max-width: 600px) { body > div.main ul li + li ~ li a:hover { color: red } }
@import url("print.css");
.cf::after { content: ""; display: table; clear: both }
</style></head><body><div class="main cf"><div class=row><div class=cell>a</div><div id=side>b</div></div>
<ul><li>a<li>b<li><a href=x>c</a></ul></div></body></html>)HTML",
        R"HTML(<style>:root { --accent: #c03; --gap: 8px; --font: "Noto Sans", sans-serif }
h1 { color: var(--accent); margin: 0 var(--gap) var(--gap) 0; font-family: var(--font) }
@media (max-width: 600px) { :root { --gap: 4px } }</style>
<h1 style="border-bottom: 1px solid var(--accent)">Title</h1><p style="--gap: 2px; padding: var(--gap)">text)HTML",
    };
    for (const auto& page : pages)
        EXPECT_EQ(ui::PageBudget::bounded(page), page);
}

// The page drawn 375 pixels wide from its top, as the web view draws it:
// the colour of the pixel at (x, y).
std::array<int, 3> pixelOfPage(const std::string& html, int x, int y, double* height = nullptr)
{
    ui::WebPage page(html, "http://example.test/", {});
    const double laidOut = page.layout(375);
    if (height)
        *height = laidOut;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 375, 200);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    page.draw(cr, ui::Point{0, 0}, ui::Rect(0, 0, 375, 200));
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const unsigned char* at = data + y * cairo_image_surface_get_stride(surface) + x * 4;
    const std::array<int, 3> rgb{at[2], at[1], at[0]};
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return rgb;
}

// A framework's sheet: a theme of custom properties and rules for hundreds
// of components, most of which the page never uses, about 9,800 uses of
// var() in all; then the page's own rule for its banner.
std::string frameworkPage(size_t uses)
{
    std::string sheet = ":root { --brand: #ff3366; --gap: 8px; --radius: 4px; --ink: #222; "
                        "--font: \"Noto Sans\", \"Helvetica Neue\", Helvetica, Arial, sans-serif }\n";
    const char* properties[] = {"color", "margin", "padding", "border-radius", "background-color", "gap",
                                "border-color", "outline-color", "font-family", "min-height", "line-height",
                                "column-gap"};
    const char* values[] = {"var(--ink)", "var(--gap)", "var(--gap) calc(var(--gap) * 2)", "var(--radius)",
                            "var(--brand)", "var(--gap)", "var(--brand)", "var(--brand)", "var(--font)",
                            "calc(var(--gap) * 5)", "var(--gap)", "var(--gap)"};
    size_t written = 0;
    for (size_t rule = 0; written < uses; ++rule) {
        sheet += ".fw-c" + std::to_string(rule) + "__part:hover {";
        for (size_t d = 0; d < 12 && written < uses; ++d, ++written)
            sheet += std::string(" ") + properties[d] + ": " + values[(rule + d) % 12] + ";";
        sheet += " }\n";
    }
    return "<style>" + sheet + "</style><style>.banner { background-color: var(--brand); height: 120px }</style>"
           "<div class=\"banner\">Live now</div><p>The page's own text.</p>";
}

// A framework's rules for classes no element bears are never put in place:
// they spend nothing, and the page's own declaration after them is drawn
// as litehtml alone draws it (#ff3366; the budget spent on the framework
// left the banner white).
TEST(PageBudgetTest, AFrameworksRulesForNoElementLeaveThePagesOwnRulesAlone)
{
    for (const size_t uses : {size_t(8000), size_t(9800), size_t(15000)}) {
        SCOPED_TRACE(uses);
        const std::string page = frameworkPage(uses);
        ASSERT_LT(page.size(), PageBudget::kMaxBytes);
        EXPECT_TRUE(PageBudget::bounded(page) == page) << "every declaration kept";
        EXPECT_EQ(pixelOfPage(page, 200, 60), (std::array<int, 3>{0xff, 0x33, 0x66}));
    }
    // Where the budget is spent by rules that do apply, the later ones (the
    // page's, after the framework's) are kept first, and that is logged.
    const std::string value((PageBudget::kMaxVarBytes - 16) / 2, 'x');
    std::string sheet = ":root { --a: " + value + " }";
    const size_t rules = 2 * PageBudget::kMaxPageVarBytes / PageBudget::kMaxVarBytes;
    for (size_t i = 0; i < rules; ++i)
        sheet += " * { --b" + std::to_string(i) + ": var(--a)var(--a) }";
    test_support::LogCapture log;
    const std::string bounded =
        PageBudget::bounded("<style>" + sheet + "</style><style>.banner { --own: var(--a)var(--a) }</style>"
                            "<div class=banner>x</div>");
    EXPECT_NE(bounded.find("--own: var(--a)var(--a)"), std::string::npos);
    EXPECT_EQ(bounded.find("--b0: var(--a)var(--a)"), std::string::npos) << "the first rule goes first";
    EXPECT_TRUE(log.contains("custom properties passed their budget"));
}

// A design system's font stack, put in place by thousands of rules that each
// apply to an element: all kept (the 1,298th was dropped).
TEST(PageBudgetTest, ThousandsOfUsesOfAFontStackAreKept)
{
    std::string page = "<style>:root { --font: \"Noto Sans CJK SC\", \"PingFang SC\", \"Hiragino Sans GB\", "
                       "\"Microsoft YaHei\", \"Source Han Sans\", \"Helvetica Neue\", Helvetica, Arial, "
                       "sans-serif, \"Apple Color Emoji\" }\n";
    std::string body;
    for (int i = 0; i < 3000; ++i) {
        page += ".t" + std::to_string(i) + " { font-family: var(--font) }\n";
        body += "<span class=t" + std::to_string(i) + ">w</span>";
    }
    page += "</style>" + body;
    ASSERT_LT(page.size(), PageBudget::kMaxBytes);
    const std::string bounded = PageBudget::bounded(page);
    const auto parted = std::mismatch(bounded.begin(), bounded.end(), page.begin(), page.end());
    EXPECT_TRUE(bounded == page) << "part at " << (parted.first - bounded.begin()) << ": "
                                 << page.substr(size_t(parted.second - page.begin()), 60);
}

// A ranking page of 1,800 articles, alone and inside 40 wrappers, 1,000 rules
// over 1,000 elements and an inline SVG of 300 paths are laid out whole, as
// litehtml reads them.
TEST(PageBudgetTest, PagesOfAFewThousandElementsAndRulesAreKeptWhole)
{
    std::string ranking = "<style>.rank-item { display: flex; padding: 8px } .rank { width: 24px } "
                          ".name { font-weight: bold } .meta { color: #888 }</style><ol class=ranking>";
    for (int i = 1; i <= 1800; ++i)
        ranking += "<li class=rank-item><span class=rank>" + std::to_string(i) + "</span><a href=\"/u/" +
                   std::to_string(i) + "\"><img src=\"/a/" + std::to_string(i) +
                   ".jpg\" width=40 height=40></a><div class=info><h3 class=name>Anchor " + std::to_string(i) +
                   "</h3><p class=meta>" + std::to_string(100000 - i) + " fans this week</p></div></li>\n";
    ranking += "</ol><footer>The end of the list</footer>";
    std::string rules = "<style>";
    std::string elements;
    for (int i = 0; i < 1000; ++i) {
        rules += ".c" + std::to_string(i) + " { margin: 1px }\n";
        elements += "<div class=c" + std::to_string(i) + ">" + std::to_string(i) + "</div>";
    }
    rules += "</style>" + elements;
    const std::string svg = "<p>icons <svg viewBox=\"0 0 24 24\">" +
                            repeated("<path d=\"M0 0h24v24H0z\"/>", 300) + "</svg> after</p>";
    // A framework's wrappers around it: each box is styled through them all.
    const std::string wrapped = repeated("<div class=wrap>", 40) + ranking + repeated("</div>", 40);
    const struct {
        const char* name;
        const std::string& page;
    } pages[] = {{"1,800 articles", ranking},
                 {"1,800 articles inside 40 wrappers", wrapped},
                 {"1,000 rules over 1,000 elements", rules},
                 {"300 paths", svg}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        ASSERT_LT(page.page.size(), PageBudget::kMaxBytes);
        const std::string bounded = PageBudget::bounded(page.page);
        EXPECT_TRUE(bounded == page.page) << "cut at byte " << bounded.size() << " of " << page.page.size();
    }
    // Drawn, the ranking runs to its last article.
    double height = 0;
    (void)pixelOfPage(ranking, 0, 0, &height);
    EXPECT_GT(height, 1800 * 40);
}

} // namespace

// What a page loses to its budgets is told once for the page, however much
// goes: thousands of tags nested too deep, tables in tables, rules past the
// page's number and selectors of too many parts.
TEST(PageBudgetTest, WhatAPageLosesToItsBudgetsIsLoggedOnce)
{
    const std::string pieces = repeated("a ", PageBudget::kMaxSelectorPieces + 1);
    const struct {
        const char* name;
        std::string page;
        const char* said;
    } pages[] = {
        {"divs", repeated("<div>", 10000) + "x", "a page loses 9744 start tags nested past its budget and 0 style"},
        {"tables", repeated("<table><tr><td>", 2000) + "x", "a page loses 1992 start tags"},
        {"rules", "<style>" + repeated("p { color: red } ", PageBudget::kMaxRules + 500) + "</style><p>x",
         "start tags nested past its budget and 500 style rules past its budget"},
        {"selectors", "<style>" + repeated(pieces + "{ color: red } ", 300) + "</style><p>x",
         "and 300 style rules past its budget"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        test_support::LogCapture log;
        (void)PageBudget::bounded(page.page);
        EXPECT_EQ(log.count("a page loses"), 1u) << log.text().substr(0, 600);
        EXPECT_TRUE(log.contains(page.said)) << log.text().substr(0, 600);
    }
    test_support::LogCapture quiet;
    (void)PageBudget::bounded("<style>p { color: red }</style>" + repeated("<div>", 20) + "<p>x");
    EXPECT_EQ(quiet.count("a page loses"), 0u) << "a page within its budgets says nothing";
}
