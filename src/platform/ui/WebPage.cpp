/*
 * Reads, lays out and draws one HTML page with litehtml, which does its part by calling back into
 * Container for fonts, text, pictures and boxes. The constructor bounds and parses the HTML;
 * layout() must then run for a width before draw() or linkAt() have positions to work with, and
 * again after setImage() for a picture's size to count. The document, the pictures and the cairo
 * context of the drawing under way are state shared by the callbacks. Nothing here locks, so
 * callers must keep uses from different threads in order. A page litehtml could not cope with has
 * no document: its height is 0, it draws nothing and has no links.
 */
#include "platform/ui/WebPage.h"

#include "platform/TextLayout.h"
#include "platform/ui/page_budget/PageBudget.h"
#include "platform/ui/PageDefaultStyle.h"
#include "platform/ui/UIDrawing.h"

#include <litehtml/litehtml.h>
#include <litehtml/url.h>

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace ui {

namespace {

// What a litehtml font handle points to: create_font allocates it, and litehtml gives it back
// through delete_font. The widths hold each text already measured in this font, so they live and
// die with it.
struct PageFont {
    platform::Font font;
    unsigned decoration = 0;
    double lineHeight = 0;
    std::map<std::string, int, std::less<>> widths;
};

Color colorOf(const litehtml::web_color& c) { return Color{c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0}; }

Rect rectOf(const litehtml::position& p) { return Rect(p.x, p.y, p.width, p.height); }


} // namespace

// Both litehtml's host and the owner of the document. The document keeps a plain pointer to its
// container, so the container must stay at one address, which WebPage ensures by holding it
// through a unique_ptr.
class WebPage::Container final : public litehtml::document_container {
public:
    Container(std::string baseURL, ImageRequest requestImage)
        : m_baseURL(std::move(baseURL))
        , m_requestImage(std::move(requestImage))
    {
        m_context.load_master_stylesheet(kPageDefaultStyle);
    }

    // litehtml throws standard exceptions on some text it fails to read
    // (std::string::at past an empty word, std::stoi of no number), from its
    // parser and, for all we know, its layout and drawing; one that left the
    // page would end the program. Every call into the document goes through
    // here: answers whether it came through, and one that did not leaves no
    // document behind (a blank page), as litehtml may have left it half
    // changed.
    template <class Call>
    bool guarded(Call&& call) noexcept
    {
        // The function is noexcept, so anything thrown that is not a std::exception still ends the
        // program.
        try {
            call();
            return true;
        } catch (const std::exception&) {
            m_document.reset();
            return false;
        }
    }

    void parse(const std::string& html)
    {
        // A second reading that fails too leaves the page blank. Pictures already in m_images from
        // the first reading are not asked for again under the same URL.
        if (guarded([&] { m_document = litehtml::document::createFromUTF8(html.c_str(), this, &m_context); }))
            return;
        // Style sheets are most of what litehtml reads itself: the page is
        // read once more without them, its text shown in the default style.
        m_title.clear();
        const std::string plain = PageBudget::withoutStyleSheets(html);
        guarded([&] { m_document = litehtml::document::createFromUTF8(plain.c_str(), this, &m_context); });
    }

    litehtml::document::ptr m_document;
    litehtml::context m_context;
    std::string m_title;
    std::string m_baseURL;
    ImageRequest m_requestImage;
    std::map<std::string, UIImagePtr> m_images; // nullptr while loading or when it failed
    // Set by on_anchor_click while linkAt runs its tap, and read by linkAt right after.
    std::string m_clickedLink;
    double m_width = 0;
    // Set only while WebPage::draw runs; the drawing callbacks do nothing when it is null.
    cairo_t* m_cr = nullptr;

    std::string resolve(const std::string& url) const
    {
        // Without a base a relative address stays as it was written.
        if (m_baseURL.empty())
            return url;
        return litehtml::resolve(litehtml::url(m_baseURL), litehtml::url(url)).string();
    }

    // Fonts.
    litehtml::uint_ptr create_font(const char* faceName, int size, int weight, litehtml::font_style, unsigned int decoration,
                                   litehtml::font_metrics* fm) override
    {
        auto* font = new PageFont;
        const std::string face = faceName ? faceName : "";
        // The face may be a list of families: "Courier, monospace" gets the monospace font, and a
        // list without that word gets the system font.
        font->font = face.find("monospace") != std::string::npos ? platform::Font::named("monospace", size)
                                                                  : platform::Font::systemFont(size);
        font->font.bold = weight >= 600;
        font->decoration = decoration;
        font->lineHeight = platform::TextLayout::lineHeight(font->font);
        if (fm) {
            // The descent is what the ascent leaves over, so that the two always add up to the
            // height. A line height of 18.2 gives height 18, ascent 15 (14.56 rounded) and descent
            // 3; rounding a fifth of it on its own would give 4, one too many.
            fm->height = int(std::lround(font->lineHeight));
            fm->ascent = int(std::lround(font->lineHeight * 0.8));
            fm->descent = fm->height - fm->ascent;
            fm->x_height = int(std::lround(size * 0.5));
            // Lets litehtml draw the spaces of decorated text as well, so that an underline runs
            // on between words instead of breaking at each gap.
            fm->draw_spaces = decoration != litehtml::font_decoration_none;
        }
        return reinterpret_cast<litehtml::uint_ptr>(font);
    }
    void delete_font(litehtml::uint_ptr font) override { delete reinterpret_cast<PageFont*>(font); }
    int text_width(const char* text, litehtml::uint_ptr font) override
    {
        // litehtml asks for every word each time it lays a box out; a page
        // repeats its words and its fonts.
        auto* pageFont = reinterpret_cast<PageFont*>(font);
        auto [it, added] = pageFont->widths.try_emplace(text, 0);
        if (added) {
            platform::TextStyle style;
            style.font = pageFont->font;
            // Rounded up, as litehtml counts in whole pixels: a word 20.2 wide takes 21, where 20
            // would let the next one touch it.
            it->second = int(std::ceil(platform::TextLayout::measure(text, style).width));
        }
        return it->second;
    }
    void draw_text(litehtml::uint_ptr, const char* text, litehtml::uint_ptr fontHandle, litehtml::web_color color,
                   const litehtml::position& pos) override
    {
        if (!m_cr)
            return;
        const auto* font = reinterpret_cast<PageFont*>(fontHandle);
        platform::TextStyle style;
        style.font = font->font;
        const double x = pos.x, y = pos.y;
        platform::TextLayout::draw(m_cr, text, style, Point{x, y}, colorOf(color));
        if (font->decoration & (litehtml::font_decoration_underline | litehtml::font_decoration_linethrough)) {
            // Measured down from the top of the line: for text at y 100 with a line height of 20,
            // an underline lies at 118 and a line through the text at 111.
            const double lineY = font->decoration & litehtml::font_decoration_underline ? y + font->lineHeight * 0.9
                                                                                       : y + font->lineHeight * 0.55;
            fillRect(m_cr, Rect(x, lineY, pos.width, 1), colorOf(color));
        }
    }
    // At 96 pixels and 72 points to the inch, 12 points are 16 pixels; the division drops the
    // fraction, so 10 points are 13.
    int pt_to_px(int pt) const override { return pt * 4 / 3; }
    int get_default_font_size() const override { return 16; }
    const char* get_default_font_name() const override { return "sans-serif"; }

    void draw_list_marker(litehtml::uint_ptr, const litehtml::list_marker& marker) override
    {
        if (!m_cr || marker.marker_type == litehtml::list_style_type_none)
            return;
        const Rect box = rectOf(marker.pos);
        cairo_set_source_rgba(m_cr, marker.color.red / 255.0, marker.color.green / 255.0, marker.color.blue / 255.0, 1);
        // Markers other than the square are drawn as a filled disc as wide as the marker's box.
        if (marker.marker_type == litehtml::list_style_type_square)
            cairo_rectangle(m_cr, box.x(), box.y(), box.width(), box.height());
        else
            cairo_arc(m_cr, box.midX(), box.midY(), box.width() / 2, 0, 2 * M_PI);
        cairo_fill(m_cr);
    }

    // Pictures: asked for once, drawn once they are here.
    void load_image(const char* src, const char* baseurl, bool) override
    {
        if (!src || !*src)
            return;
        (void)baseurl;
        const std::string url = resolve(src);
        if (m_images.contains(url))
            return;
        // Entered before the request, since setImage takes pictures only for URLs found here. The
        // entry stays when the picture fails, so the page does not ask for it twice.
        m_images[url] = nullptr;
        if (m_requestImage)
            m_requestImage(url);
    }
    void get_image_size(const char* src, const char*, litehtml::size& size) override
    {
        // A picture that has not come counts as 0 by 0, so a page that does not state its size
        // closes up around it until a layout after setImage.
        size.width = size.height = 0;
        if (!src)
            return;
        auto it = m_images.find(resolve(src));
        if (it != m_images.end() && it->second) {
            size.width = int(it->second->size().width);
            size.height = int(it->second->size().height);
        }
    }
    // Besides backgrounds, litehtml draws the pictures of img elements through this call. The
    // color goes down first, so it shows through a picture's clear parts and stands alone while
    // the picture is missing.
    void draw_background(litehtml::uint_ptr, const litehtml::background_paint& bg) override
    {
        if (!m_cr)
            return;
        const Rect clip = rectOf(bg.clip_box);
        if (bg.color.alpha > 0)
            fillRect(m_cr, clip, colorOf(bg.color));
        if (bg.image.empty())
            return;
        auto it = m_images.find(resolve(bg.image));
        if (it == m_images.end() || !it->second)
            return;
        // The picture's rectangle may reach past the box, so the drawing is clipped to it; save
        // and restore keep that clip from holding for what is drawn next.
        cairo_save(m_cr);
        cairo_rectangle(m_cr, clip.x(), clip.y(), clip.width(), clip.height());
        cairo_clip(m_cr);
        drawImage(m_cr, *it->second,
                  Rect(bg.position_x, bg.position_y, bg.image_size.width, bg.image_size.height));
        cairo_restore(m_cr);
    }
    void draw_borders(litehtml::uint_ptr, const litehtml::borders& borders, const litehtml::position& pos, bool) override
    {
        if (!m_cr)
            return;
        const Rect box = rectOf(pos);
        // Each side is a plain filled strip inside the box, whatever its line style. A bottom
        // border 2 wide on a box 50 high from y 0 covers 48 to 50. Left and right come last and so
        // cover the corners.
        auto side = [&](const litehtml::border& b, Rect r) {
            if (b.width > 0 && b.style != litehtml::border_style_none && b.style != litehtml::border_style_hidden)
                fillRect(m_cr, r, colorOf(b.color));
        };
        side(borders.top, Rect(box.x(), box.y(), box.width(), borders.top.width));
        side(borders.bottom, Rect(box.x(), box.maxY() - borders.bottom.width, box.width(), borders.bottom.width));
        side(borders.left, Rect(box.x(), box.y(), borders.left.width, box.height()));
        side(borders.right, Rect(box.maxX() - borders.right.width, box.y(), borders.right.width, box.height()));
    }

    void set_caption(const char* caption) override { m_title = caption ? caption : ""; }
    void set_base_url(const char* base) override
    {
        // Resolved against the base so far, so a page may give its base as a relative address;
        // later calls to resolve() use the new one.
        if (base && *base)
            m_baseURL = resolve(base);
    }
    void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
    void on_anchor_click(const char* url, const litehtml::element::ptr&) override
    {
        if (url)
            m_clickedLink = resolve(url);
    }
    void set_cursor(const char*) override {}
    void transform_text(std::string& text, litehtml::text_transform tt) override
    {
        // ASCII only: other scripts have no case or keep theirs.
        if (tt == litehtml::text_transform_uppercase)
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::toupper(c)); });
        else if (tt == litehtml::text_transform_lowercase)
            std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        else if (tt == litehtml::text_transform_capitalize && !text.empty())
            text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    }
    // Outside style sheets are not fetched: a page is drawn with its own
    // inline styles only.
    void import_css(std::string&, const std::string&, std::string&) override {}
    void set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) override {}
    void del_clip() override {}
    void get_client_rect(litehtml::position& client) const override
    {
        // The page scrolls in full, so the window litehtml is told of is a nominal one, 16 to 9
        // upright: a width of 320 gives a height of 568. The height is at least 1, even before the
        // first layout has set a width.
        client = litehtml::position(0, 0, int(m_width), int(std::max(1.0, m_width * 16 / 9)));
    }
    std::shared_ptr<litehtml::element> create_element(const char*, const litehtml::string_map&,
                                                      const std::shared_ptr<litehtml::document>&) override
    {
        // Null tells litehtml to build its own element for the tag.
        return nullptr;
    }
    void get_media_features(litehtml::media_features& media) const override
    {
        litehtml::position client;
        get_client_rect(client);
        media.type = litehtml::media_type_screen;
        media.width = media.device_width = client.width;
        media.height = media.device_height = client.height;
        media.color = 8;
        media.monochrome = 0;
        media.color_index = 256;
        media.resolution = 96;
    }
    void get_language(std::string& language, std::string& culture) const override
    {
        language = "zh";
        culture = "CN";
    }
};

WebPage::WebPage(const std::string& html, const std::string& baseURL, ImageRequest requestImage)
    : m_container(std::make_unique<Container>(baseURL, std::move(requestImage)))
{
    // The HTML goes through PageBudget first, so litehtml reads only the bounded text. Pictures
    // are asked for during this call, so requestImage must be ready to run before the constructor
    // returns.
    m_container->parse(PageBudget::bounded(html));
}

WebPage::~WebPage() = default;

const std::string& WebPage::title() const { return m_container->m_title; }

const std::string& WebPage::baseURL() const { return m_container->m_baseURL; }

std::string WebPage::resolve(const std::string& url) const { return m_container->resolve(url); }

namespace {

// litehtml is not built with ThreadSanitizer, which so never sees it read or
// write a page: each use of the page says so here, so that a use on one
// thread that nothing orders after another thread's is reported as a race
// (a layout, a picture or a tap change the page; a drawing reads it).
void pageUsed([[maybe_unused]] void* page, [[maybe_unused]] void* caller, [[maybe_unused]] bool changes)
{
#if defined(__SANITIZE_THREAD__)
    // Registered once for the program, on first use; the caller's address passed with each use
    // makes a race report point at the code that called the page.
    static void* const tag = __tsan_external_register_tag("web page");
    if (changes)
        __tsan_external_write(page, caller, tag);
    else
        __tsan_external_read(page, caller, tag);
#endif
}

} // namespace

double WebPage::layout(double width)
{
    pageUsed(m_container.get(), __builtin_return_address(0), true);
    // Set before rendering because get_client_rect answers from it. Widths below 1, such as that
    // of a view not yet sized, count as 1, and litehtml gets the whole part: 320.7 is laid out as
    // 320.
    m_container->m_width = std::max(1.0, width);
    if (m_container->m_document)
        m_container->guarded([&] { m_container->m_document->render(int(m_container->m_width)); });
    // If rendering threw, the document is gone by now and this answers 0.
    return height();
}

double WebPage::height() const { return m_container->m_document ? m_container->m_document->height() : 0; }

void WebPage::draw(cairo_t* cr, Point origin, Rect clip)
{
    pageUsed(m_container.get(), __builtin_return_address(0), false);
    if (!m_container->m_document)
        return;
    // litehtml hands the container positions with the origin added; the
    // clip is in the same drawing coordinates.
    m_container->m_cr = cr;
    // The extra 1 makes up for rounding the origin down: a clip from 10.9, 20 wide, ends at 30.9,
    // but 20 pixels from 10 would end at 30 and could leave out what lies at the edge.
    litehtml::position area(int(std::floor(clip.x())), int(std::floor(clip.y())), int(std::ceil(clip.width())) + 1,
                            int(std::ceil(clip.height())) + 1);
    m_container->guarded([&] {
        m_container->m_document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), int(origin.x), int(origin.y), &area);
    });
    // Reached after a failed drawing too, as guarded catches the exception. The context is the
    // caller's and may not outlive this call, so no later callback may find it here.
    m_container->m_cr = nullptr;
}

std::string WebPage::linkAt(Point p)
{
    // Counted as a change though it only asks a question, since the press and release alter the
    // state of litehtml's elements.
    pageUsed(m_container.get(), __builtin_return_address(0), true);
    auto& document = m_container->m_document;
    if (!document)
        return {};
    // Otherwise a tap beside any link would answer with the link tapped before.
    m_container->m_clickedLink.clear();
    litehtml::position::vector redraw;
    const int x = int(p.x), y = int(p.y);
    if (!m_container->guarded([&] {
            // litehtml reports a click on the release, for the element that was pressed, so both
            // are needed and in this order. The point is given twice, as document and as window
            // coordinates, which are the same here. The areas to redraw are not used.
            document->on_lbutton_down(x, y, x, y, redraw);
            document->on_lbutton_up(x, y, x, y, redraw);
        }))
        return {};
    return m_container->m_clickedLink;
}

void WebPage::setImage(const std::string& url, UIImagePtr image)
{
    pageUsed(m_container.get(), __builtin_return_address(0), true);
    auto it = m_container->m_images.find(url);
    // A URL the page never asked for is ignored. Storing the picture moves nothing by itself: the
    // page makes room for it at the next layout().
    if (it != m_container->m_images.end())
        it->second = std::move(image);
}

} // namespace ui
