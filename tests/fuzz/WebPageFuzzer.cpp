// Fuzz target of the web view's page: any HTML cut down to the bounded
// document, parsed and laid out by litehtml for a phone's width, drawn and
// tapped. The bounded document is never longer than the page.
#include "platform/ui/UIKitBase.h"
#include "platform/ui/PageBudget.h"
#include "platform/ui/WebPage.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string html(reinterpret_cast<const char*>(data), size);
    const std::string bounded = ui::PageBudget::bounded(html);
    if (bounded.size() > html.size())
        __builtin_trap();
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 200);
    ui::WebPage page(html, "http://example.test/dir/", [](const std::string&) {});
    page.layout(size % 2 ? 375 : 40);
    cairo_t* cr = cairo_create(surface);
    page.draw(cr, ui::Point{0, 0}, ui::Rect(0, 0, 120, 200));
    cairo_destroy(cr);
    (void)page.linkAt(ui::Point{10, 10});
    (void)page.title();
    return 0;
}
