// Fuzz target of the web view's page: any HTML cut down to the bounded
// document, parsed and laid out by litehtml for a phone's width, drawn and
// tapped. The bounded document is never longer than the page.
#include "platform/ui/UIKitBase.h"
#include "platform/ui/page_budget/PageBudget.h"
#include "platform/ui/WebPage.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The page's budgets of work, each a fraction of the web view's: a unit of
// 1 KiB can spend any of them whole (a few nested tables weigh every word,
// 256 nested blocks make litehtml look every inherited property up 256
// times for each box inside them), and litehtml's styling and layout of what
// the full budgets let through made a run cost 10 ms of CPU on average, 60
// ms at worst. Cut at these, every cut is met within a unit, the cut of the
// bytes and of the rules too, which no unit reached at the web view's
// numbers; those numbers are the unit tests'.
ui::PageBudget::Work webPageFuzzBudget()
{
    ui::PageBudget::Work work;
    work.bytes = 768;
    work.depth = 64;
    work.elements = 500;
    work.inlineWork = 5000;
    work.styleWork = 6000;
    work.rules = 48;
    work.selectorWork = 50000;
    work.floats = 16;
    work.positioned = 32;
    work.tableCells = 500;
    work.pageVarBytes = 16 * 1024;
    work.varWork = 256 * 1024;
    return work;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const ui::PageBudget::Work budget = webPageFuzzBudget();
    const std::string html(reinterpret_cast<const char*>(data), size);
    const std::string bounded = ui::PageBudget::bounded(html, budget);
    if (bounded.size() > html.size())
        __builtin_trap();
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 200);
    // The page bounds its text again at the web view's budgets: what one
    // cut leaves, the other must take without a fault.
    ui::WebPage page(bounded, "http://example.test/dir/", [](const std::string&) {});
    page.layout(size % 2 ? 375 : 40);
    cairo_t* cr = cairo_create(surface);
    page.draw(cr, ui::Point{0, 0}, ui::Rect(0, 0, 120, 200));
    cairo_destroy(cr);
    (void)page.linkAt(ui::Point{10, 10});
    (void)page.title();
    return 0;
}
