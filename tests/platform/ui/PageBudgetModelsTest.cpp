// The page budget's cost models, each on its own: a table of inputs and
// what the model counts of them, so that a model that counts wrong is named
// by its own case before a whole page shows it.
#include "platform/ui/page_budget/CappedSpans.h"
#include "platform/ui/page_budget/NestingModel.h"
#include "platform/ui/page_budget/PageBudget.h"
#include "platform/ui/page_budget/SelectorWork.h"
#include "platform/ui/page_budget/SheetReading.h"
#include "platform/ui/page_budget/SheetTables.h"
#include "platform/ui/page_budget/VarBounds.h"
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using namespace ui::page_budget;

// Tags written as "<name>", "</name>", "<name/>" and "<td*N>" (a cell
// spanning N columns), text between them, fed to a model as the walk
// feeds it: tables and rows and cells by name, nothing inline.
NestingModel nested(const std::string& tags)
{
    NestingModel model;
    const std::regex token(R"(<(/?)([a-z0-9]+)(\*\d+)?(/?)>|[^<]+)");
    for (auto it = std::sregex_iterator(tags.begin(), tags.end(), token); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[2].length() == 0) {
            model.reopenFormatting();
            model.addContent(1);
            continue;
        }
        const std::string name = m[2];
        if (m[1].length() > 0) {
            model.end(name);
            continue;
        }
        using Role = NestingModel::Role;
        const Role role = name == "table" ? Role::Table : name == "tr" ? Role::Row : name == "td" ? Role::Cell
                                                                                                  : Role::None;
        const size_t columns = m[3].length() > 0 ? std::stoul(m[3].str().substr(1)) : 1;
        model.start(name, {}, name == "table", false, role, columns, m[4].length() > 0);
    }
    return model;
}

TEST(PageBudgetModelsTest, NestingModelCountsTheTreeTheParserBuilds)
{
    struct Case {
        const char* tags;
        size_t depth;
        size_t elements;
        size_t gridCells;
    };
    const Case cases[] = {
        {"<div><div><div>", 3, 3, 0},
        {"<div><div></div></div><div>", 1, 3, 0},
        // A paragraph, a list item, a cell closes the one before.
        {"<p><p><p>", 1, 3, 0},
        {"<ul><li><li><li>", 2, 4, 0},
        // A table counts once more, for the row group the parser adds; the
        // boxes inside a table count twice.
        {"<table><tr><td><td>", 4, 7, 2},
        {"<table><tr><td*3><tr><td>", 4, 9, 6},
        // A formatting element closed by another's end tag is opened again
        // before the next text.
        {"<b><i></b>", 1, 2, 0},
        {"<b><i></b>x", 1, 4, 0},
        {"<b><i></i></b>x", 0, 3, 0},
        // "/>" closes an element in an SVG island and nowhere else.
        {"<svg><path/><path/>", 1, 3, 0},
        {"<div/><div/>", 2, 2, 0},
        {"<br><br><img>", 0, 3, 0},
    };
    for (const Case& c : cases) {
        const NestingModel model = nested(c.tags);
        EXPECT_EQ(model.depth(), c.depth) << c.tags;
        EXPECT_EQ(model.elements(), c.elements) << c.tags;
        EXPECT_EQ(model.gridCells(), c.gridCells) << c.tags;
    }
}

TEST(PageBudgetModelsTest, SheetTablesMatchWhatTheSheetsMakeTables)
{
    struct Case {
        const char* selectors;
        const char* declarations;
        const char* name;
        const char* attributes;
        bool floats; // the model of floats, which counts boxes made before or after
        bool matches;
    };
    const Case cases[] = {
        {"div.card", "display: table", "div", " class=card", false, true},
        {"div.card", "display: table", "div", " class=other", false, false},
        {"DIV.Card", "DISPLAY:TABLE", "div", " class=card", false, true},
        {"section", "display:inline-table", "section", "", false, true},
        {"section", "display:block", "section", "", false, false},
        {"#grid, .list", "display:table", "ul", " id=grid", false, true},
        // A selector on no name nor word may make any element one.
        {"*", "display:table", "span", "", false, true},
        {"[data-x]", "display:table", "span", "", false, true},
        // Tables and their parts are laid out as such already.
        {"td", "display:table", "td", "", false, false},
        // A box made before or after is a table of its own, but a float of
        // the element's.
        {".card:before", "display:table", "div", " class=card", false, false},
        {".card:before", "float:left", "div", " class=card", true, true},
        {".card", "float:none", "div", " class=card", true, false},
        {".card", "color:red", "div", " class=card", true, false},
    };
    for (const Case& c : cases) {
        SheetTables model = c.floats ? SheetTables(declaresFloat, true) : SheetTables();
        model.add(c.selectors, c.declarations);
        EXPECT_EQ(model.matches(c.name, c.attributes), c.matches)
            << c.selectors << " { " << c.declarations << " } on <" << c.name << c.attributes << ">";
    }
}

TEST(PageBudgetModelsTest, SelectorWorkCountsTheTriesOfMatching)
{
    struct Case {
        std::vector<const char*> rules;
        const char* name;
        const char* attributes;
        size_t around; // ancestors and earlier siblings
        double tries;
    };
    const Case cases[] = {
        {{}, "div", "", 10, 0},
        // Every rule is tried once on every element.
        {{"div", "p", ".x"}, "span", "", 10, 3},
        // One descendant combinator: each of the n elements around, or none.
        {{"div p"}, "p", "", 10, 1 + 11},
        {{"div p"}, "span", "", 10, 1},
        {{"div > p"}, "p", "", 10, 1},
        // An adjacent sibling is a walk over the siblings before.
        {{"a + p"}, "p", "", 10, 1 + 10},
        {{".x ~ .y"}, "div", " class=\"y\"", 10, 1 + 11},
        {{".x ~ .y"}, "div", " class=\"z\"", 10, 1},
        // Two of them: C(3,0) + C(3,1) + C(3,2).
        {{"div p span"}, "span", "", 3, 1 + 7},
        {{"div p, li span"}, "span", "", 3, 2 + 4},
    };
    for (const Case& c : cases) {
        SelectorWork model;
        for (const char* rule : c.rules)
            model.add(rule);
        EXPECT_EQ(model.onElement(c.name, c.attributes, c.around), c.tries)
            << (c.rules.empty() ? "" : c.rules.front()) << " on <" << c.name << c.attributes << ">";
    }
}

TEST(PageBudgetModelsTest, CappedSpansReadSpansAsTheStandardDoes)
{
    struct Case {
        const char* tag;
        const char* capped;
        size_t columns;
    };
    const Case cases[] = {
        {"<td colspan=3>", "<td colspan=3>", 3},
        {"<td colspan=\"5000\">", "<td colspan=\"1000\">", 1000},
        {"<td rowspan=70000 colspan=2>", "<td rowspan=65534 colspan=2>", 2},
        {"<td colspan=0>", "<td colspan=1>", 1},
        {"<td colspan=-2>", "<td colspan=1>", 1},
        {"<td colspan=\" 4x\">", "<td colspan=\"4\">", 4},
        // A character reference is a digit too, once the parser decodes it.
        {"<td colspan=\"&#51;\">", "<td colspan=\"3\">", 3},
        // The parser keeps the first of an attribute written twice.
        {"<td colspan=2 COLSPAN=7>", "<td colspan=2 COLSPAN=7>", 2},
        {"<td title=colspan>", "<td title=colspan>", 1},
        {"<td colspan>", "<td colspan>", 1},
    };
    for (const Case& c : cases) {
        const CappedSpans capped = spansCapped(c.tag);
        EXPECT_EQ(capped.tag, c.capped) << c.tag;
        EXPECT_EQ(capped.columns, c.columns) << c.tag;
    }
}

TEST(PageBudgetModelsTest, VarBoundsDropTheCustomPropertiesPastTheirBounds)
{
    // A property that doubles at each of 20 links: from the eighth on, the
    // replacements of putting one in place number more than 256.
    std::string doubling = "--v0: x;";
    for (int i = 1; i <= 20; ++i)
        doubling += " --v" + std::to_string(i) + ": var(--v" + std::to_string(i - 1) + ") var(--v" +
                    std::to_string(i - 1) + ");";
    struct Case {
        std::string sheet;
        std::string kept;
    };
    const Case cases[] = {
        {":root { --a: red; } div { color: var(--a); }", ":root { --a: red; } div { color: var(--a); }"},
        {"div { --a: 1px; --b: var(--a) var(--a); margin: var(--b); }",
         "div { --a: 1px; --b: var(--a) var(--a); margin: var(--b); }"},
        // One that refers to itself, or to itself through another, never ends.
        {"div { --a: var(--a); color: red; }", "div { ; color: red; }"},
        {"div { --a: var(--b); --b: var(--a); }", "div { ; ; }"},
        // A reference left open, or to anything but a custom property.
        {"div { --a: var(--b; color: red; }", "div { ; color: red; }"},
        {"div { --a: var(color); }", "div { ; }"},
        {"div {" + doubling + " }", "div {" + doubling.substr(0, doubling.find(" --v8")) + test_support::repeated(" ;", 13) + " }"},
    };
    for (const Case& c : cases) {
        VarBounds model{ui::PageBudget::Work{}};
        const std::string page = "<style>" + c.sheet + "</style><div>";
        model.addSheet(7, c.sheet);
        model.addElement("div", {});
        EXPECT_EQ(model.bounded(page), "<style>" + c.kept + "</style><div>") << c.sheet.substr(0, 80);
    }
}

} // namespace
