// Fuzz target of the style a page gives the web view: the bytes up to the
// first blank line are a style sheet, each line after it the style attribute
// of an element inside the one before, and the last of them holds the text.
// The page is cut down to the bounded document, parsed, laid out by litehtml,
// drawn and tapped; custom properties and their references are what the
// seeds and the dictionary lean on. The bounded document is never longer
// than the page.
#include "platform/ui/UIKitBase.h"
#include "platform/ui/page_budget/PageBudget.h"
#include "platform/ui/WebPage.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t blank = input.find("\n\n");
    const std::string_view sheet = input.substr(0, blank);
    std::string html = "<style>" + std::string(sheet) + "</style>";
    size_t elements = 0;
    if (blank != std::string_view::npos) {
        std::string_view rest = input.substr(blank + 2);
        while (!rest.empty()) {
            const size_t end = rest.find('\n');
            html += "<div style=\"" + std::string(rest.substr(0, end)) + "\">";
            ++elements;
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
    }
    html += "<p class=a id=b>text <span class=c>more</span></p>";
    const std::string bounded = ui::PageBudget::bounded(html);
    if (bounded.size() > html.size())
        __builtin_trap();
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 120, 200);
    ui::WebPage page(html, "http://example.test/dir/", [](const std::string&) {});
    page.layout(elements % 2 ? 375 : 40);
    cairo_t* cr = cairo_create(surface);
    page.draw(cr, ui::Point{0, 0}, ui::Rect(0, 0, 120, 200));
    cairo_destroy(cr);
    (void)page.linkAt(ui::Point{10, 10});
    return 0;
}
