// Pages built to hurt the web view: nesting deep enough to overflow a
// recursive parser or layout, and tables inside tables, whose layout grows
// with every level. Each is shown, cut down to a bounded document, quickly
// and without a crash; pages a person reads pass through untouched.
#include "KitFixture.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIWebView.h"
#include "platform/ui/UIWindow.h"
#include "platform/ui/WebPage.h"
#include "support/CostBounds.h"
#include "support/ForkedReport.h"
#include "support/FuzzFinding.h"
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

namespace {

using test_support::repeated;

// A page the fuzzer found, kept with its seeds.
std::string fuzzerPage(const char* name) { return test_support::fuzzFinding("web_page", name); }

size_t occurrences(const std::string& text, std::string_view piece)
{
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
        ++n;
    return n;
}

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
        // 11 s.
        {"16,000 rules over 5,000 elements",
         [] {
             std::string sheet = "<style>";
             for (int i = 0; i < 16000; ++i)
                 sheet += ".c" + std::to_string(i) + " { color: red }\n";
             return "top text" + sheet + "</style>" + repeated("<p>x</p>", 5000);
         }(),
         // The rules alone take most of it to read under the sanitizers.
         2.0},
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

TEST(HostilePageTest, TheBoundedDocumentHoldsTheLimits)
{
    using ui::WebPage;
    const std::string divs = WebPage::bounded(repeated("<div>", 10000) + "x" + repeated("</div>", 10000));
    EXPECT_EQ(occurrences(divs, "<div>"), WebPage::kMaxDepth);
    EXPECT_EQ(occurrences(divs, "</div>"), WebPage::kMaxDepth) << "end tags of dropped start tags go with them";
    EXPECT_NE(divs.find('x'), std::string::npos);

    const std::string tables =
        WebPage::bounded(repeated("<table><tr><td>", 2000) + "x" + repeated("</td></tr></table>", 2000));
    EXPECT_EQ(occurrences(tables, "<table>"), WebPage::kMaxTableNesting);
    EXPECT_EQ(occurrences(tables, "</table>"), WebPage::kMaxTableNesting);

    // Past the layout budget the page ends: each paragraph here is an
    // element and a word.
    const std::string paragraphs = WebPage::bounded(repeated("<p>word</p>", 20000) + "<script>x</script>end");
    EXPECT_EQ(occurrences(paragraphs, "<p>"), WebPage::kMaxElements / 2);
    EXPECT_EQ(paragraphs.find("end"), std::string::npos);
    // Inside tables the budget goes faster, as the layout does.
    const std::string cells = WebPage::bounded("<table><tr><td><table><tr><td>" + repeated("<p>word</p>", 20000));
    EXPECT_LT(occurrences(cells, "<p>"), WebPage::kMaxElements / 8);

    // The rows and cells of tables too deep go with them, rather than making
    // the innermost table kept thousands of cells wide.
    const std::string rowless = WebPage::bounded(repeated("<table><td>", 3000) + "x");
    EXPECT_EQ(occurrences(rowless, "<td>"), WebPage::kMaxTableNesting);

    // A '<' of text just before a tag that goes makes no tag with the text
    // after it.
    const std::string deep = repeated("<div>", WebPage::kMaxDepth);
    EXPECT_EQ(WebPage::bounded(deep + "a<<div>b<</div>c"), deep + "a&lt;b&lt;c");

    // A script too deep goes whole: its text never becomes markup.
    const std::string script =
        WebPage::bounded(repeated("<div><i>", 150) + "<script>if (a<b) x = '</i>';</script>after");
    EXPECT_EQ(script.find("if (a"), std::string::npos);
    EXPECT_NE(script.find("after"), std::string::npos);

    // A rule whose selector has too many parts goes; the rules around it,
    // inside a media rule too, stay.
    const std::string longSelector = repeated("div > ", 100) + "p";
    const std::string sheet = WebPage::bounded("<style>p { color: red }\n" + longSelector +
                                               " { color: blue }\n@media screen { " + longSelector +
                                               " { x: y } i { color: green } }</style><p>text");
    EXPECT_EQ(sheet, "<style>p { color: red }\n@media screen { i { color: green } }</style><p>text");
    // A '}' that ends no rule is none to litehtml: it reads the selector
    // before it and the next one as one, so it goes with the text before it.
    // Inside a media rule's block, a brace among a rule's declarations would
    // move the block's end: that rule goes.
    const std::string stray = WebPage::bounded("<style>p { color: red }\n" + longSelector +
                                               " } i { color: green } }\n@media screen { b { x: { y } } u { z: w } }"
                                               "</style><p>text");
    EXPECT_EQ(stray, "<style>p { color: red } i { color: green }\n@media screen { } u { z: w }</style><p>text");

    // Media rules nest at most 8 deep: litehtml reads each by going into
    // itself with a copy of the rest.
    const std::string media = WebPage::bounded("<style>" + repeated("@media screen {", 1000) + "p { color: red }" +
                                               repeated("}", 1000) + "</style>x");
    EXPECT_EQ(media, "<style>" + repeated("@media screen {", 8) + "p { color: red }" + repeated("}", 8) + "</style>x");

    // Tables a style sheet makes count as tables, wherever the sheet is.
    const std::string classTables = WebPage::bounded(repeated("<div class=\"box t\">", 20) + "x" +
                                                     "<style>/* layout */ .t { display : table; }</style>");
    EXPECT_EQ(occurrences(classTables, "<div"), WebPage::kMaxTableNesting);
    // A box made after an element is not the element.
    const std::string clearfix = WebPage::bounded("<style>.cf:after { content: ''; display: table }</style>" +
                                                  repeated("<div class=cf>", 20) + "x");
    EXPECT_EQ(occurrences(clearfix, "<div"), 20u);

    // Past the page's number of rules the rest go, in later sheets too.
    std::string rules;
    for (size_t i = 0; i < WebPage::kMaxRules + 10; ++i)
        rules += ".c" + std::to_string(i) + "{color:red}";
    const std::string manyRules =
        WebPage::bounded("<style>" + rules + "</style><p>x<style>.last{color:red}</style>");
    EXPECT_EQ(occurrences(manyRules, "{color:red}"), WebPage::kMaxRules);
    EXPECT_EQ(manyRules.find(".last"), std::string::npos);

    // Formatting elements closed by a block are opened again inside the
    // blocks after it: 255 of them, unlike each other, and 300 divs would
    // nest about 512 deep. They count against the depth while they wait.
    std::string lingering = "<div>";
    for (int i = 0; i < 255; ++i)
        lingering += "<b class=c" + std::to_string(i) + ">";
    lingering += "</div>" + repeated("<div>", 300) + "x";
    const std::string reopened = WebPage::bounded(lingering);
    EXPECT_LE(occurrences(reopened, "<div>") - 1 + occurrences(reopened, "<b "), WebPage::kMaxDepth);

    // Inline elements inside each other, no block between, lose their start
    // tags past the limit; a block starts the count again.
    const std::string inlines = WebPage::bounded(repeated("<span>", 100) + "x" + repeated("</span>", 100));
    EXPECT_EQ(occurrences(inlines, "<span>"), WebPage::kMaxInlineNesting);
    EXPECT_EQ(occurrences(inlines, "</span>"), WebPage::kMaxInlineNesting);
    const std::string broken = repeated("<span>", 20) + "<div>" + repeated("<a>", 20) + "x";
    EXPECT_EQ(WebPage::bounded(broken), broken);
    // Each block inside inline elements costs every one of them at every
    // drawing: the page ends sooner.
    const std::string blocks = WebPage::bounded(repeated("<span>", 30) + repeated("<div>x</div>", 5000));
    EXPECT_LT(occurrences(blocks, "<div>"), 1000u);
    EXPECT_GT(occurrences(blocks, "<div>"), 100u);

    // Text alone ends the page at its budget: words in tables cost as
    // elements do.
    const std::string words = WebPage::bounded("<table><tr><td><table><tr><td>" + repeated("word ", 20000));
    EXPECT_LT(occurrences(words, "word"), WebPage::kMaxElements / 8);
    EXPECT_GT(occurrences(words, "word"), WebPage::kMaxElements / 32);

    const std::string huge = std::string(WebPage::kMaxBytes - 1, 'a') + "\xe4\xbd\xa0" + "tail";
    const std::string cut = WebPage::bounded(huge);
    EXPECT_EQ(cut.size(), WebPage::kMaxBytes - 1) << "cut before the character the limit falls in";
}

TEST(HostilePageTest, CellsSpanNoMoreThanTheStandardAllows)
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
        EXPECT_EQ(ui::WebPage::bounded(std::string("<table><tr>") + row.page),
                  std::string("<table><tr>") + row.bounded);

    // The table's grid is held to its budget by the columns as read: rows
    // as wide as a cell may be end the page at the same row whether their
    // spans are written in digits or in references.
    const std::string plain =
        ui::WebPage::bounded("<table>" + repeated("<tr><td colspan=1000>x</td></tr>", 2000) + "</table>");
    const std::string referenced = ui::WebPage::bounded(
        "<table>" + repeated("<tr><td colspan=\"1&#48;&#48;&#48;\">x</td></tr>", 2000) + "</table>");
    EXPECT_LT(occurrences(plain, "<tr>"), 2000u);
    EXPECT_EQ(occurrences(referenced, "<tr>"), occurrences(plain, "<tr>"));

    // Of several colspan attributes the parser keeps the first, as the HTML
    // standard says: the grid grows by that one, never by a later one.
    const std::string firstNarrow = ui::WebPage::bounded(
        "<table>" + repeated("<tr><td colspan=1 colspan=1000>x</td></tr>", 2000) + "</table>");
    const std::string firstWide = ui::WebPage::bounded(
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
TEST(HostilePageTest, CustomPropertiesAreBoundedByTheWorkOfPuttingThemInPlace)
{
    using ui::WebPage;
    // Two references to a value of n bytes grow to 16 + 2n bytes.
    const std::string fitting((WebPage::kMaxVarBytes - 16) / 2, 'x');
    const std::string tooLong = fitting + "x";
    const std::string replacements = repeated(" var(--a)", int(WebPage::kMaxVarSubstitutions));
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
        EXPECT_EQ(WebPage::bounded("<style>p { " + row.block + " }</style>x"),
                  "<style>p { " + row.bounded + " }</style>x");
        EXPECT_EQ(WebPage::bounded("<p style='" + row.block + "'>x"), "<p style='" + row.bounded + "'>x");
    }
    // A rule inside a media rule, and a rule left open at the sheet's end.
    EXPECT_EQ(WebPage::bounded("<style>@media screen { p { --b: x var(--b); color: red } }</style>x"),
              "<style>@media screen { p { ; color: red } }</style>x");
    EXPECT_EQ(WebPage::bounded("<style>p { --b: x var(--b)</style>x"), "<style>p { </style>x");
    // A rule's declarations run to the first '}', a '{' among them
    // included: the fuzzer's page whose rule ran over the next one's start
    // kept its reference to itself (killed at 25 s).
    EXPECT_EQ(WebPage::bounded("<style>p { --a: x var(--a); margin: var(--a) :root { --v: va }</style>x"),
              "<style>p { ;  }</style>x");
    // litehtml takes a sheet's comments out before it reads the rules, a
    // style attribute's never: where something goes, the rule is written
    // as litehtml reads it.
    EXPECT_EQ(WebPage::bounded("<style>p { /* a */ --a: x va/**/r(--a); color: red }</style>x"),
              "<style>p {  ; color: red }</style>x");
    EXPECT_EQ(WebPage::bounded("<p style='--a: x va/**/r(--a)'>x"), "<p style='--a: x va/**/r(--a)'>x");
    // References count across the page: a sheet's custom property that
    // refers to a style attribute's, which refers back.
    EXPECT_EQ(WebPage::bounded("<style>:root { --a: var(--b) }</style><p style='--b: var(--a); color: red'>x"),
              "<style>:root {  }</style><p style='; color: red'>x");
    // The parser decodes references in an attribute before litehtml reads
    // it: such a style attribute goes whole when something in it goes.
    EXPECT_EQ(WebPage::bounded("<p style=\"--b: &#118;ar(--b)\" class=c>x"), "<p  class=c>x");
    EXPECT_EQ(WebPage::bounded("<p style=\"--b: &#118;ar(--a)\" class=c>x"),
              "<p style=\"--b: &#118;ar(--a)\" class=c>x");
    EXPECT_EQ(WebPage::bounded("<p style=\"color: &#114;ed\">x"), "<p style=\"color: &#114;ed\">x");
    EXPECT_EQ(WebPage::bounded("<p STYLE=--b:var(--b)>x"), "<p STYLE=>x");
}

// What all the page's declarations together grow to is bounded too: each
// rule's declarations are added to every element it applies to.
TEST(HostilePageTest, ThePageAsAWholeGrowsNoFurtherThanItsBound)
{
    using ui::WebPage;
    const std::string value((WebPage::kMaxVarBytes - 16) / 2, 'x');
    std::string sheet = ":root { --a: " + value + " }";
    const size_t rules = 2 * WebPage::kMaxPageVarBytes / WebPage::kMaxVarBytes;
    for (size_t i = 0; i < rules; ++i)
        sheet += " * { --b" + std::to_string(i) + ": var(--a)var(--a) }";
    const std::string bounded = WebPage::bounded("<style>" + sheet + "</style>x");
    const size_t kept = occurrences(bounded, "var(--a)var(--a)");
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept * WebPage::kMaxVarBytes, WebPage::kMaxPageVarBytes);
    EXPECT_GE((kept + 1) * WebPage::kMaxVarBytes, WebPage::kMaxPageVarBytes) << "only what passes the bound goes";
}

// litehtml puts a rule's values in place at every element the rule applies
// to: what they grow to is counted once for each element a rule can reach,
// once for a style attribute and for the root's rule.
TEST(HostilePageTest, ValuesPutInPlaceAreCountedForEachElementTheyReach)
{
    using ui::WebPage;
    const std::string value((WebPage::kMaxVarBytes - 16) / 2, 'x');
    // Each element reached takes twice the value.
    const size_t reachable = WebPage::kMaxVarWork / (2 * value.size());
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
        const std::string bounded = WebPage::bounded(row.page);
        const auto parted = std::mismatch(bounded.begin(), bounded.end(), row.bounded.begin(), row.bounded.end());
        EXPECT_TRUE(bounded == row.bounded)
            << "part at " << (parted.first - bounded.begin()) << ", " << occurrences(bounded, "var(--a)var(--a)")
            << " declarations kept, " << occurrences(row.bounded, "var(--a)var(--a)") << " meant";
    }
}

// litehtml throws on a media query that ends on an opening parenthesis:
// the at-rule goes with its whole block, the rules around it stay.
TEST(HostilePageTest, AMediaQueryEndingOnAParenthesisGoesWithItsBlock)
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
        EXPECT_EQ(ui::WebPage::bounded(std::string("<style>") + c.sheet + "</style><p>x"),
                  std::string("<style>") + c.kept + "</style><p>x");
    }
}

// A comment left open runs to the end of its sheet: it goes, and the page
// grows no longer for it.
TEST(HostilePageTest, ACommentLeftOpenGoesWithTheRestOfItsSheet)
{
    EXPECT_EQ(ui::WebPage::bounded("<style>:/* p { color: red }</style><p>x"), "<style>:</style><p>x");
    EXPECT_EQ(ui::WebPage::bounded("<style>p{color:red}/* a */ b /* c</style><p>x"),
              "<style>p{color:red}/* a */ b </style><p>x");
}

TEST(HostilePageTest, PagesAPersonReadsPassUntouched)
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
        EXPECT_EQ(ui::WebPage::bounded(page), page);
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

