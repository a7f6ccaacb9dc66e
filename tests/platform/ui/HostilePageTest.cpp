// Pages built to hurt the web view: nesting deep enough to overflow a
// recursive parser or layout, and tables inside tables, whose layout grows
// with every level. Each is shown, cut down to a bounded document, quickly
// and without a crash; pages a person reads pass through untouched.
#include "KitFixture.h"
#include "platform/ui/page_budget/PageBudget.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIWebView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WebPage.h"
#include "support/CostBounds.h"
#include "support/ForkedReport.h"
#include "support/LogCapture.h"
#include "support/FuzzFinding.h"
#include "support/Occurrences.h"
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

using test_support::occurrences;
using test_support::repeated;

// A page the fuzzer found, kept with its seeds.
std::string fuzzerPage(const char* name) { return test_support::fuzzFinding("web_page", name); }

// What a bounded page costs at most, sanitizers and all: about twice what
// one takes on a quiet machine, since a loaded one slows the CPU itself
// (others take the caches). The unbounded shapes took 11 s to forever.
constexpr double kQuick = 2.0;

struct HostilePage {
    const char* name;
    std::string html;
    // CPU seconds, sanitizers and all: the three pages reported took from
    // 25 s to forever; the other shapes, built to cost the most layout per
    // byte, spend up to about the whole layout budget.
    double budget = 6.0;
};

// A sheet of rules for classes no element bears, then the elements: litehtml
// tries every rule on every element.
std::string rulesOverElements(int rules, int elements)
{
    std::string sheet = "<style>";
    for (int i = 0; i < rules; ++i)
        sheet += ".c" + std::to_string(i) + " { color: red }\n";
    return "top text" + sheet + "</style>" + repeated("<p>x</p>", elements);
}

std::vector<HostilePage> hostilePages()
{
    return {
        {"20,000 nested <b>", repeated("<b>", 20000) + "deep text", kQuick},
        {"10,000 nested <div>", repeated("<div>", 10000) + "deep text" + repeated("</div>", 10000), kQuick},
        {"2,000 nested tables",
         repeated("<table><tr><td>", 2000) + "deep text" + repeated("</td></tr></table>", 2000), kQuick},
        {"3,000 tables without their rows", repeated("<table><td>", 3000) + "deep text"},
        {"formatting closed by a block, 5,000 times", repeated("<div><b>x</div>", 5000) + "deep text"},
        {"unlike formatting closed by a block", [] {
             std::string html;
             for (int i = 0; i < 5000; ++i)
                 html += "<div><b class=c" + std::to_string(i) + ">x</div>";
             return html + "deep text";
         }(),
         // Each block opens again all those before it, each inside the one
         // before: the boxes inside them count for each (over 4 s once).
         kQuick},
        {"10,000 unclosed list items in nested lists", repeated("<ul><li>", 10000) + "deep text"},
        // Read as the parser reads them: these are 10,000 open elements too.
        {"elements named like void ones", repeated("<br.x>", 10000) + "deep text"},
        {"a quote that opens no value", "<b\"" + repeated("<div>", 10000) + "\">deep text"},
        {"comments closed at once", repeated("<!--><div><!--->", 10000) + "deep text"},
        {"divs styled as table cells inside each other",
         repeated("<div style=\"display: table-cell\">", 10000) + "deep text"},
        {"inline blocks inside inline blocks", repeated("<span style=\"display:inline-block\">", 10000) + "deep text"},
        {"floats inside floats", repeated("<div style=\"float:left\">", 10000) + "deep text"},
        // Tables 8 deep, each cell full of blocks and bold text: every box
        // is laid out again for each table around it (over 25 s once).
        {"nested tables full of blocks", fuzzerPage("timeout-nested-tables-full-of-blocks.html")},
        // A style sheet left open over markup, in which a '}' that ends no
        // rule made litehtml read thousands of tags as one selector, then
        // floats, inline blocks and nested tables (14 s once).
        {"a stray brace in a style sheet over floats and tables", fuzzerPage("timeout-floats-and-tables.html"),
         kQuick},
        // Each inline element gathers at every drawing the boxes of those
        // inside it, each passing them up (8 s once).
        {"5,000 blocks inside 250 inline elements",
         "top text" + repeated("<span>", 250) + repeated("<div>x</div>", 5000), kQuick},
        // Style sheets: the parser of selectors goes once more into itself
        // for each part of a selector, copying the rest each time.
        {"a selector of 20,000 parts", "<style>" + repeated("div>", 20000) + "p{color:red}</style><p>deep text"},
        {"a selector of 20,000 parts inside a media rule",
         "<style>@media screen{" + repeated("div ", 20000) + "p{color:red}}</style><p>deep text"},
        // A stack overflow, or minutes.
        {"media rules 50,000 deep", "top text<style>" + repeated("@media x{", 50000) + "</style>", kQuick},
        // litehtml throws on a media query whose parenthesis it reads as
        // empty, which ended the program.
        {"a media query of a lone parenthesis over custom properties",
         "top text<style>:root { --accent: red } @media ({ --a0: x; --a-a0: x; --a1: \n</style><p>x", kQuick},
        {"a media query that ends on a parenthesis",
         "top text<style>@media screen and ( { p { color: red } }</style><p>x", kQuick},
        {"a media query of a lone parenthesis among others",
         "top text<style>@media (min-width: 1px), ( { p { color: red } } p { color: blue }</style><p>x", kQuick},
        // litehtml's removal of comments never ends on one left open
        // right after the sheet's first character.
        {"a comment left open after a style sheet's first character",
         "top text<style>:/* p { color: red }</style><p>x", kQuick},
        {"a style element for a lone parenthesis", "top text<style media=\"(\">p { color: red }</style><p>x", kQuick},
        {"a style sheet left open over markup", fuzzerPage("oom-style-selector-of-thousands-of-parts.html") + "deep text"},
        // Tables made by the page's style sheet rather than by the elements'
        // own style.
        {"divs a style sheet makes tables, by class",
         "<style>.t { display: table } .c { display: table-cell }</style>" +
             repeated("<div class=\"t\"><div class=\"c\">", 40) + "deep text"},
        {"elements a style sheet makes tables, by name",
         "<style>\nsection, aside > nav { display:inline-table }\n</style>" + repeated("<section>", 40) + "deep text"},
        // Costs of litehtml itself that grow faster than the page. Their
        // text is at the top: the page may end before its bottom.
        // Selectors tried every way over 250 nested divs, as their first
        // part is met by none: 15 s for 4 parts, 64 parts did not finish in
        // 120 s.
        {"a selector of 4 parts over 250 nested divs",
         "top text<style>section div div div { color: red }</style>" + repeated("<div>", 250) + "x", kQuick},
        {"a selector of 64 parts over 250 nested divs",
         "top text<style>section " + repeated("div ", 62) + "p { color: red }</style>" + repeated("<div>", 250) +
             "<p>x",
         kQuick},
        {"a selector of sibling parts over 5,000 paragraphs",
         "top text<style>p ~ p ~ p ~ p { color: red }</style>" + repeated("<p>x</p>", 5000), kQuick},
        // 40 KB: 32 parts that every element meets. Before each element has
        // 31 siblings before it, litehtml tries every way of choosing them
        // and fails, twice as long for each sibling more (killed after 30 s).
        {"a chain of 32 sibling parts over 5,000 siblings",
         "top text<style>*" + repeated(" ~ *", 31) + " { color: red }</style>" + repeated("<p>x</p>", 5000), kQuick},
        {"a chain of 32 adjacent sibling parts over 5,000 siblings",
         "top text<style>*" + repeated(" + *", 31) + " { color: red }</style>" + repeated("<p>x</p>", 5000), kQuick},
        {"a chain of 32 descendant parts over 5,000 siblings",
         "top text<style>*" + repeated(" *", 31) + " { color: red }</style>" + repeated("<p>x</p>", 5000), kQuick},
        {"a chain of 32 child parts over 5,000 siblings",
         "top text<style>*" + repeated(" > *", 31) + " { color: red }</style>" + repeated("<p>x</p>", 5000), kQuick},
        // 109 bytes: the grid of 100,000,000 columns aborted the program.
        {"a cell 100,000,000 columns wide",
         "top text<table><tr><td colspan=\"100000000\">x</td></tr><tr><td>y</td></tr></table>", kQuick},
        {"a cell too wide, written with a character reference",
         "top text<table><tr><td colspan=\"&#49;00000000\">x</td></tr></table>", kQuick},
        // 659 MB for 5,000,000 columns; a thousand rows as wide as the
        // standard allows take as much.
        {"rows as wide as a cell may be",
         "top text<table>" + repeated("<tr><td colspan=1000>x</td></tr>", 2000) + "</table>", kQuick},
        {"a cell 65,534 rows high", "top text<table><tr><td rowspan=99999999>x</td></tr></table>", kQuick},
        // 93 s of layout.
        {"5,000 floats", "top text" + repeated("<div style=\"float:left\">x</div>", 5000), kQuick},
        {"5,000 floats by a style sheet",
         "top text<style>.f { float: right }</style>" + repeated("<span class=f>x</span>", 5000), kQuick},
        // 11 s. What the bound lets through is counted, not timed, by
        // RulesOverElementsAreCutToTheMatchingBudget: here the page is only
        // shown, and reading its 10,000 kept rules under the sanitizers is
        // most of its time, 0.7 to 1.2 s beside a busy loop per core and
        // 2.72 s once in a run stretched to 51 s of wall time. Its budget is
        // so the table's own, over twice that worst, still half the
        // unbounded figure.
        {"16,000 rules over 5,000 elements", rulesOverElements(16000, 5000)},
        // 1.5 s at every drawing.
        {"5,000 stacked boxes",
         [] {
             std::string html = "top text";
             for (int i = 0; i < 5000; ++i)
                 html += "<div style=\"position:absolute;z-index:" + std::to_string(i) + "\">x</div>";
             return html;
         }(),
         kQuick},
        // Custom properties: each link of the chain refers to the one before
        // twice, so litehtml's text doubles at each (692 bytes took 5.5 s and
        // 425 MB; 40 links were killed at 30 s above a gigabyte).
        {"a chain of 40 custom properties, each twice the one before", [] {
             std::string sheet = "<style>:root { --a0: x;";
             for (int i = 1; i <= 40; ++i)
                 sheet += " --a" + std::to_string(i) + ": var(--a" + std::to_string(i - 1) + ") var(--a" +
                          std::to_string(i - 1) + ");";
             return "top text" + sheet + " } p { margin-left: var(--a40) }</style><p>x";
         }(),
         kQuick},
        {"the chain in the style attributes of nested elements", [] {
             std::string html = "top text<div style=\"--a0: x\">";
             for (int i = 1; i <= 40; ++i)
                 html += "<div style=\"--a" + std::to_string(i) + ": var(--a" + std::to_string(i - 1) + ") var(--a" +
                         std::to_string(i - 1) + ")\">";
             return html + "<p style=\"margin-left: var(--a40)\">x";
         }(),
         kQuick},
        {"a custom property that refers to itself",
         "top text<style>p { --a: x var(--a); margin-left: var(--a) }</style><p>x", kQuick},
        {"a rule that runs over the start of the next one",
         "top text<style>p { --a: x var(--a); margin-left: var(--a)\n:root { --v: va } .c { color: red }</style><p>x",
         kQuick},
        {"a reference made of what a property gives and the text after it",
         "top text<style>:root { --v: va } p { --b: var(--v)r(--b); margin-left: var(--b) }</style><p>x", kQuick},
        {"a reference made of a lone \"v\" and the text after it",
         "top text<style>:root { --v: v } p { --b: var(--v)ar(--b); margin-left: var(--b) }</style><p>x", kQuick},
        {"a reference made of \"var\" and a parenthesis after it",
         "top text<style>:root { --v: var } p { --b: var(--v)(--b); margin-left: var(--b) }</style><p>x", kQuick},
        {"a reference made of what a reference at a value's end gives",
         "top text<style>:root { --w: v; --v: x var(--w) } p { --b: var(--v)ar(--b); margin-left: var(--b) }"
         "</style><p>x",
         kQuick},
        {"custom properties that refer to each other from a sheet and an attribute",
         "top text<style>:root { --a: x var(--b) } p { margin-left: var(--a) }</style><p style=\"--b: var(--a)\">x",
         kQuick},
        {"a chain of 40 custom properties, each twice the one before, in 40 rules", [] {
             std::string sheet = "<style>:root { --a0: x }";
             for (int i = 1; i <= 40; ++i)
                 sheet += " * { --a" + std::to_string(i) + ": var(--a" + std::to_string(i - 1) + ") var(--a" +
                          std::to_string(i - 1) + ") }";
             return "top text" + sheet + " p { margin-left: var(--a40) }</style>" + repeated("<p>x", 200);
         }(),
         kQuick},
        // A value within every bound of its own, put in place by a rule for
        // every element: litehtml puts it in place at each one (14
        // declarations of 16 KiB over 6,000 elements: 8.7 s and 1.9 GB).
        // Bounded, it costs what laying out its 11,000 elements does (1.2 s
        // on a quiet machine, 2.0 s under CI's load): its budget is twice
        // that, still half the unbounded figure, whose memory is caught too.
        {"a custom property of 16 KiB put in place for every element, 14 times", [] {
             std::string sheet = "<style>:root { --big: " + std::string(16000, 'x') + " } * {";
             for (int i = 0; i < 14; ++i)
                 sheet += " --c" + std::to_string(i) + ": var(--big);";
             return "top text" + sheet + " }</style>" + repeated("<i>x</i>", 5000);
         }(),
         4.0},
        {"elements a later style sheet makes tables, by id", [] {
             std::string html;
             for (int i = 0; i < 40; ++i)
                 html += "<div id=\"n" + std::to_string(i) + "\">";
             std::string sheet = "<style>";
             for (int i = 0; i < 40; ++i)
                 sheet += "@media screen { body #n" + std::to_string(i) + ":hover, #n" + std::to_string(i) +
                          " { display: table } }";
             return html + "deep text" + sheet + "</style>";
         }()},
    };
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// In a child, so that a page that overflows the stack fails the case, not the
// program: parses, lays out for a phone's width, draws and taps the page.
// Answers whether the child came through, the CPU time it took and how many
// dark (text) pixels the drawing has.
struct Outcome {
    bool finished = false;
    double cpu = 0;
    long darkPixels = 0;
    long grownKiB = 0; // the memory the showing took at its peak
};

long residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

Outcome showInChild(const std::string& html)
{
    const auto report = test_support::reportFromChild<4>([&] {
        // A page that never finishes fails the case rather than hanging it:
        // after 30 s of CPU, which a loaded machine does not stretch as it
        // does the wall clock (beside a busy loop on every core a bounded
        // page ran past 30 s of it), or a wall-clock limit far past that.
        const rlimit cpuLimit{30, 31};
        setrlimit(RLIMIT_CPU, &cpuLimit);
        alarm(120);
        const long residentBefore = residentKiB();
        const double before = cpuSeconds();
        ui::WebPage page(html, "http://example.test/", {});
        const double height = page.layout(375);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 375, 667);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        page.draw(cr, ui::Point{0, 0}, ui::Rect(0, 0, 375, 667));
        (void)page.linkAt(ui::Point{20, 20});
        const double cpu = cpuSeconds() - before;
        cairo_surface_flush(surface);
        long dark = 0;
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        for (int y = 0; y < 667; ++y)
            for (int x = 0; x < 375; ++x)
                dark += data[y * stride + x * 4 + 1] < 128 ? 1 : 0;
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return std::array<long, 4>{long(cpu * 1e6), dark, long(height), usage.ru_maxrss - residentBefore};
    });
    if (!report)
        return {};
    return {true, double((*report)[0]) / 1e6, (*report)[1], (*report)[3]};
}

TEST(HostilePageTest, DeepNestingIsShownCutDownQuicklyAndWithoutACrash)
{
    for (const auto& page : hostilePages()) {
        SCOPED_TRACE(page.name);
        Outcome outcome = showInChild(page.html);
        EXPECT_TRUE(outcome.finished) << "the child crashed or ran for more than 30 s of CPU";
        if (!outcome.finished)
            continue;
        // Parsing, layout, drawing and a tap together, in CPU time so that
        // waiting for a core does not count. A busy machine still slows the
        // CPU itself (others take the caches), so a page over its budget is
        // shown once more and the faster showing counts: an unbounded page
        // is over it both times, by far.
        // Under ThreadSanitizer the figures measure the sanitizer, not the
        // page (see CostBounds.h): there the page must still end, unbroken.
        if (kCostBoundsMeasured) {
            if (outcome.cpu >= page.budget) {
                const Outcome again = showInChild(page.html);
                if (again.finished)
                    outcome.cpu = std::min(outcome.cpu, again.cpu);
            }
            EXPECT_LT(outcome.cpu, page.budget);
            EXPECT_LT(outcome.grownKiB, 300 * 1024);
        }
        EXPECT_GT(outcome.darkPixels, 20) << "the text at the bottom is still shown";
    }
}

// Matching rules to elements costs litehtml a try of every rule on every
// element (16,000 rules over 5,000 elements: 11 s). What the page budget lets
// through is counted, the rules kept times the elements kept, rather than
// timed: the same bounded page took from 0.7 s to 2.72 s of CPU with the
// machine's load.
TEST(HostilePageTest, RulesOverElementsAreCutToTheMatchingBudget)
{
    const struct {
        int rules;
        int elements;
    } pages[] = {{16000, 5000}, {10000, 2000}, {5000, 5000}, {3000, 20000}};
    for (const auto& page : pages) {
        SCOPED_TRACE(std::to_string(page.rules) + " rules over " + std::to_string(page.elements) + " elements");
        const std::string bounded = ui::PageBudget::bounded(rulesOverElements(page.rules, page.elements));
        const size_t rules = occurrences(bounded, "{ color: red }");
        const size_t elements = occurrences(bounded, "<p>");
        EXPECT_LE(rules, ui::PageBudget::kMaxRules);
        EXPECT_LE(double(rules) * double(elements), double(ui::PageBudget::kMaxSelectorWork));
        EXPECT_GT(double(rules) * double(elements), double(ui::PageBudget::kMaxSelectorWork) / 2)
            << "cut at the budget, not well before it";
        EXPECT_NE(bounded.find("top text"), std::string::npos);
    }
}

// Styling costs litehtml a walk, for each element and word, up through the
// elements around it to find each inherited property: 49,000 line breaks
// inside 250 blocks took 7 to 10 s, as many 2 deep 2 to 4 s. What the page
// budget lets through is counted, the boxes kept times the blocks around
// them, rather than timed, and where the page ends is logged once.
TEST(HostilePageTest, BoxesInsideDeepNestingAreCutToTheStylingBudget)
{
    const struct {
        const char* name;
        size_t blocks;
        const char* item;
        size_t boxes; // of each item: elements, words and spaces
        int items;
    } pages[] = {
        {"10,000 <i>x</i> inside 250 blocks", 250, "<i>x</i>", 2, 10000},
        {"49,000 line breaks inside 250 blocks", 250, "<br>", 1, 49000},
        {"30,000 paragraphs inside 100 blocks", 100, "<p>x</p>", 2, 30000},
        {"20,000 words inside 200 blocks", 200, "w ", 2, 20000},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        test_support::LogCapture log;
        const std::string bounded = ui::PageBudget::bounded("top text" + repeated("<section>", int(page.blocks)) +
                                                            repeated(page.item, page.items));
        const double kept = double(occurrences(bounded, page.item));
        EXPECT_LE(kept * double(page.boxes * page.blocks), double(ui::PageBudget::kMaxStyleWork));
        EXPECT_GT(kept * double(page.boxes * (page.blocks + 1)), double(ui::PageBudget::kMaxStyleWork) / 2)
            << "cut at the budget, not well before it";
        EXPECT_NE(bounded.find("top text"), std::string::npos);
        EXPECT_EQ(log.count("a page ends at byte"), 1u) << log.text().substr(0, 600);
        EXPECT_TRUE(log.contains("the styling of its nested elements would take more than its budget"))
            << log.text().substr(0, 600);
    }
}

class HostileWebViewTest : public kit_test::KitTest {};

TEST_F(HostileWebViewTest, TheViewShowsADeepPageAndStaysUsable)
{
    auto window = ui::make<ui::UIWindow>(ui::Rect(0, 0, 375, 667));
    window->setBackgroundColor(ui::whiteColor());
    auto web = ui::make<ui::UIWebView>(ui::Rect(0, 0, 375, 667));
    window->addSubview(web);
    window->layoutIfNeeded();
    web->loadHTMLString("<title>Deep</title>" + repeated("<div>", 10000) + "deep text" + repeated("</div>", 10000));
    ASSERT_TRUE(loop().runUntil([&] { return !web->isLoading(); }, std::chrono::seconds(10)));
    EXPECT_EQ(web->title(), "Deep");
    ASSERT_TRUE(ui::renderPng(*window, kit_test::snapshotPath("web-view-deep-page.png")));
    const auto shot = ui::renderImage(*window);
    int dark = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 375; ++x)
            dark += shot.pixel(x, y).g < 128 ? 1 : 0;
    EXPECT_GT(dark, 20);
    // The next page replaces it as usual.
    web->loadHTMLString("<title>Next</title><p>plain</p>");
    ASSERT_TRUE(loop().runUntil([&] { return web->title() == "Next"; }, std::chrono::seconds(10)));
}

} // namespace

