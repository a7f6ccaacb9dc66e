// Pages themed with custom properties are drawn in the colours their CSS
// means, as litehtml draws them with nothing of ours between: the bound on
// the work of var() cuts only what would grow past it.
#include "KitFixture.h"
#include "platform/ui/WebPage.h"
#include "support/Repeated.h"

#include <gtest/gtest.h>

#include <cairo.h>
#include <litehtml/litehtml.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using test_support::repeated;

// Both drawings share this size as surface, layout width and clip, so one probe position falls on
// the same part of the page in each.
constexpr int kWidth = 200;
constexpr int kHeight = 100;
// Inside the themed box of every page: the box is the page's width and
// 60 pixels high, the body without margins.
constexpr int kProbeX = 100;
// Halfway down the 60 pixel box, so a row more or less at its edges does not change what the probe
// reads.
constexpr int kProbeY = 30;
// Put before each theme's own style. Without it a box with no content would have no height, and
// margins would shift it away from the corner.
const char* const kFrame = "<style>html, body { margin: 0; padding: 0 } .box { height: 60px }</style>";

// Channels run from 0 to 255. They are signed ints, so near() can subtract them either way round.
struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// Lets the failure messages show both colours, since EXPECT_TRUE on near() alone would only report
// false.
std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Allows one step per channel, because a colour goes from byte to fraction and back on its way
// through cairo: 0x39 matches 0x3a but not 0x3b.
bool near(const Rgb& a, const Rgb& b)
{
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1;
}

Rgb pixel(cairo_surface_t* surface, int x, int y)
{
    // Cairo may hold drawing back, so it must be flushed before the bytes are read directly.
    cairo_surface_flush(surface);
    // Rows are stride bytes apart, which cairo chooses and which need not equal width times four.
    const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    // An RGB24 pixel is a 32-bit word in native byte order with its top byte unused. For 0x3949ab,
    // the shift by 16 gives 0x39, by 8 gives 0x49, and the low byte is 0xab.
    const auto argb = *reinterpret_cast<const uint32_t*>(row + x * 4);
    return {int((argb >> 16) & 0xff), int((argb >> 8) & 0xff), int(argb & 0xff)};
}

using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;

// The paint matters: a new surface is all zeros, which reads as black. On white, a box that was
// never painted probes as 255, 255, 255, which no theme means.
Surface whiteSurface()
{
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeight), &cairo_surface_destroy);
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    return surface;
}

// litehtml with nothing between it and the page: backgrounds painted in
// the colour it hands over, text and pictures left out (the probe falls on
// neither).
class LitehtmlAlone final : public litehtml::document_container {
public:
    // The context is borrowed: the caller creates it, keeps it alive while the document draws, and
    // destroys it.
    explicit LitehtmlAlone(cairo_t* cr)
        : m_cr(cr)
    {
    }

    // Gives every font the same non-zero handle, so delete_font has nothing to release. Ascent and
    // descent add up to the height: size 16 gives 12 and 4.
    litehtml::uint_ptr create_font(const char*, int size, int, litehtml::font_style, unsigned int,
                                   litehtml::font_metrics* fm) override
    {
        if (fm != nullptr) {
            fm->height = size;
            fm->ascent = size * 4 / 5;
            fm->descent = size - fm->ascent;
            fm->x_height = size / 2;
            fm->draw_spaces = true;
        }
        return 1;
    }
    void delete_font(litehtml::uint_ptr) override {}
    int text_width(const char* text, litehtml::uint_ptr) override { return int(std::char_traits<char>::length(text)) * 8; }
    void draw_text(litehtml::uint_ptr, const char*, litehtml::uint_ptr, litehtml::web_color,
                   const litehtml::position&) override
    {
    }
    // Multiplies before dividing, since 96 / 72 in integers would be 1: 12 points become 1152 / 72
    // = 16 pixels.
    int pt_to_px(int pt) const override { return pt * 96 / 72; }
    int get_default_font_size() const override { return 16; }
    const char* get_default_font_name() const override { return "sans-serif"; }
    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker&) override {}
    void load_image(const char*, const char*, bool) override {}
    void get_image_size(const char*, const char*, litehtml::size& sz) override { sz = {}; }
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) override
    {
        // A background with no colour arrives with alpha 0, and there is nothing to paint for it.
        if (bg.color.alpha == 0)
            return;
        const litehtml::position& box = bg.clip_box;
        cairo_rectangle(m_cr, box.x, box.y, box.width, box.height);
        // Cairo takes fractions from 0 to 1, so the division must be by 255.0; by an integer 255,
        // every channel below full would become 0.
        cairo_set_source_rgba(m_cr, bg.color.red / 255.0, bg.color.green / 255.0, bg.color.blue / 255.0,
                              bg.color.alpha / 255.0);
        cairo_fill(m_cr);
    }
    void draw_borders(litehtml::uint_ptr, const litehtml::borders&, const litehtml::position&, bool) override {}
    void set_caption(const char*) override {}
    void set_base_url(const char*) override {}
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const char*, const litehtml::element::ptr&) override {}
    void set_cursor(const char*) override {}
    void transform_text(std::string&, litehtml::text_transform) override {}
    void import_css(std::string&, const std::string&, std::string&) override {}
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override { client = {0, 0, kWidth, kHeight}; }
    // A null answer makes litehtml build its own element for the tag.
    std::shared_ptr<litehtml::element> create_element(const char*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override
    {
        return nullptr;
    }
    // Describes a screen the size of the surface; the resolution of 96 agrees with the one
    // pt_to_px converts by.
    void get_media_features(litehtml::media_features& media) const override
    {
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = kWidth;
        media.height = media.device_height = kHeight;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }
    void get_language(std::string& language, std::string& culture) const override
    {
        language = "en";
        culture = "";
    }

private:
    cairo_t* m_cr;
};

// The colour at the probe of the page as litehtml alone draws it.
Rgb drawnByLitehtmlAlone(const std::string& html)
{
    // Locals are destroyed in reverse order, so the document goes before the context and the
    // container. It must, because its destructor still calls delete_font on the container.
    const Surface surface = whiteSurface();
    cairo_t* cr = cairo_create(surface.get());
    LitehtmlAlone container(cr);
    litehtml::context context;
    // Elements are inline unless a stylesheet says otherwise, and an inline div would ignore the
    // box's height.
    context.load_master_stylesheet("html, body, div, p { display: block }");
    const auto document = litehtml::document::createFromUTF8(html.c_str(), &container, &context);
    document->render(kWidth);
    const litehtml::position clip(0, 0, kWidth, kHeight);
    // The handle passed here comes back to the container's draw calls, which ignore it and paint
    // on the context given to the constructor.
    document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &clip);
    cairo_destroy(cr);
    return pixel(surface.get(), kProbeX, kProbeY);
}

// The colour at the probe of the page as the web view draws it.
Rgb drawnByWebPage(const std::string& html, const std::string& png)
{
    const Surface surface = whiteSurface();
    cairo_t* cr = cairo_create(surface.get());
    ui::WebPage page(html, "http://example.test/", {});
    page.layout(kWidth);
    page.draw(cr, ui::Point{0, 0}, ui::Rect(0, 0, kWidth, kHeight));
    cairo_destroy(cr);
    // Written before any comparison, so the picture is there to look at when the colours differ.
    cairo_surface_write_to_png(surface.get(), kit_test::snapshotPath(png).c_str());
    return pixel(surface.get(), kProbeX, kProbeY);
}

// The element is kept apart from the css because one theme sets its properties in a style
// attribute. The meant colour is written out by hand, independent of both renderers.
struct Theme {
    const char* name;
    std::string css;
    std::string box; // the themed element
    Rgb meant;
};

std::vector<Theme> themes()
{
    const std::string div = "<div class=box></div>";
    // Builds --c1: var(--c0) up to --c30: var(--c29), so the box's var(--c30) takes 30 more steps
    // to reach the colour in --c0.
    std::string chain = ":root { --c0: #5d4037;";
    for (int i = 1; i <= 30; ++i)
        chain += " --c" + std::to_string(i) + ": var(--c" + std::to_string(i - 1) + ");";
    chain += " } .box { background-color: var(--c30) }";
    // A font stack longer than 256 bytes, and a hero background whose
    // picture's address is as long.
    const std::string fonts = "\"" + repeated("Noto Sans Extra ", 20) + "\", sans-serif";
    // The colour stands after the long address, so a value cut short would lose it and the box
    // would not come out as #00897b.
    const std::string hero = "url(http://example.test/" + repeated("hero-", 60) + ".png) no-repeat #00897b";
    // Where a comment or a quoted ';' could upset the parsing of :root, the property the box uses
    // is declared after it. In the last theme the box inherits from body, the nearer ancestor, so
    // :root's value must not show.
    return {
        {"a plain reference", ":root { --primary: #3949ab } .box { background-color: var(--primary) }", div,
         {0x39, 0x49, 0xab}},
        {"an alias of another property",
         ":root { --primary: #1e88e5; --btn-bg: var(--primary) } .box { background: var(--btn-bg) }", div,
         {0x1e, 0x88, 0xe5}},
        {"an alias in a style attribute", ":root { --primary: #1e88e5 }",
         "<div class=box style=\"--btn-bg: var(--primary); background-color: var(--btn-bg)\"></div>",
         {0x1e, 0x88, 0xe5}},
        {"a comment inside :root",
         ":root { --primary: #2e7d32; /* alerts */ --accent: #c62828; --muted: #9e9e9e } .box { background-color: "
         "var(--muted) }",
         div, {0x9e, 0x9e, 0x9e}},
        {"a comment in the rule that uses var()",
         ":root { --primary: #2e7d32 } .box { /* the brand's */ background-color: var(--primary) /* ok */ }", div,
         {0x2e, 0x7d, 0x32}},
        {"a quoted ';' in :root",
         ":root { --icon: url(\"data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg'/>\"); --primary: "
         "#6a1b9a } .box { background-color: var(--primary) }",
         div, {0x6a, 0x1b, 0x9a}},
        {"a data URI in the rule that uses var()",
         ":root { --primary: #ad1457 } .box { background-image: url(data:image/png;base64,iVBORw0KGgo=); "
         "background-color: var(--primary) }",
         div, {0xad, 0x14, 0x57}},
        {"a custom property longer than 256 bytes",
         ":root { --font: " + fonts + "; --hero: " + hero + "; --primary: #ef6c00 } .box { font-family: var(--font); "
         "background: var(--hero) }",
         div, {0x00, 0x89, 0x7b}},
        {"30 levels deep", chain, div, {0x5d, 0x40, 0x37}},
        {"the background shorthand", ":root { --primary: #00838f } .box { background: var(--primary) no-repeat }",
         div, {0x00, 0x83, 0x8f}},
        {"a property set again deeper down",
         ":root { --primary: #283593 } body { --primary: #558b2f } .box { background-color: var(--primary) }", div,
         {0x55, 0x8b, 0x2f}},
    };
}

// Checks in two steps: litehtml alone must give the meant colour, which shows the reference itself
// is right, and then the web view must match that reference. Both are EXPECT, so one bad theme
// does not stop the rest.
TEST(ThemeColoursTest, ThemesAreDrawnInTheColoursTheirCssMeans)
{
    int n = 0;
    for (const Theme& theme : themes()) {
        SCOPED_TRACE(theme.name);
        // The frame comes first, so a theme's rules follow it in the cascade.
        const std::string html = kFrame + std::string("<style>") + theme.css + "</style>" + theme.box;
        const Rgb alone = drawnByLitehtmlAlone(html);
        // The counter gives each theme its own picture, from theme-0.png to theme-10.png, in the
        // order of the list.
        const Rgb drawn = drawnByWebPage(html, "theme-" + std::to_string(n++) + ".png");
        EXPECT_TRUE(near(alone, theme.meant)) << "litehtml alone: " << alone;
        EXPECT_TRUE(near(drawn, alone)) << "the web view: " << drawn << ", litehtml alone: " << alone;
    }
}

} // namespace
