/*
 * Lays attributed text out on one Pango layout, draws it with cairo and finds the link under a
 * point. layoutForWidth() must come first: it makes the layout, measures the text and records
 * where attachments go, and linkRunAt() and draw() do nothing without it. Runs count UTF-16 units
 * while Pango counts UTF-8 bytes, so positions are converted at each crossing. Pango is used under
 * its lock, while the revision and draw counters are shared by all containers.
 */
#include "platform/ui/TextContainer.h"

#include "platform/TextLayout.h"
#include "platform/Utf16.h"
#include "platform/ui/UIDrawing.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace ui {

using platform::TextLayout;

namespace {

// Pango's lengths are whole numbers of 1/1024 units: multiply by this going in, divide coming out.
constexpr double kUnit = PANGO_SCALE;
constexpr char16_t kPlaceholder = 0x0002;

// Clamps first, so a value out of range cannot wrap around in 16 bits; 0.5 becomes 32768.
guint16 channel(double c) { return guint16(std::lround(std::clamp(c, 0.0, 1.0) * 65535)); }

// Offsets are bytes, the end exclusive. The list takes ownership of the attribute, so callers do
// not free it.
void insert(PangoAttrList* list, PangoAttribute* a, size_t from, size_t to)
{
    a->start_index = guint(from);
    a->end_index = guint(to);
    pango_attr_list_insert(list, a);
}

void addColor(PangoAttrList* list, const Color& c, size_t from, size_t to)
{
    insert(list, pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue)), from, to);
    // Pango's renderer reads an alpha of 0 as not set, which would draw a fully clear colour
    // opaque; 1 is the closest it can be given.
    insert(list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c.alpha))), from, to);
}

// Where an attachment of the given height sits: centred on the middle of
// the text's x-height band, as the platform centres inline pictures.
PangoRectangle shapeRect(Size size, double ascent, double descent)
{
    // Negative is above the baseline. With ascent 12 and descent 4 the middle is -4, so a picture
    // 20 high gets y = -14 and reaches from 14 above the baseline to 6 below.
    const double middle = -(ascent - descent) / 2;
    PangoRectangle r;
    r.x = 0;
    r.width = int(std::lround(std::max(0.0, size.width) * kUnit));
    r.height = int(std::lround(std::max(0.0, size.height) * kUnit));
    r.y = int(std::lround((middle - std::max(0.0, size.height) / 2) * kUnit));
    return r;
}

// The whole text font's ascent and descent, which place the attachments;
// under the Pango lock.
std::pair<double, double> ascentDescent(const platform::Font& font)
{
    PangoFontDescription* d = TextLayout::fontDescription(font);
    PangoFontMetrics* metrics = pango_context_get_metrics(TextLayout::pangoContext(), d, nullptr);
    std::pair<double, double> out{pango_font_metrics_get_ascent(metrics) / kUnit,
                                  pango_font_metrics_get_descent(metrics) / kUnit};
    pango_font_metrics_unref(metrics);
    pango_font_description_free(d);
    return out;
}

} // namespace

namespace {
// Main thread only, as the containers are.
uint64_t g_revisions = 0;
} // namespace

// Creation and each layoutForWidth() draw a new number from the one counter, so equal text in two
// containers still has different revisions.
TextContainer::TextContainer(NSAttributedString text) : m_text(std::move(text)), m_revision(++g_revisions) {}

TextContainer::~TextContainer()
{
    if (m_layout) {
        auto lock = TextLayout::lockPango();
        g_object_unref(m_layout);
    }
}

// Builds the whole attribute list anew from the runs. The caller holds the Pango lock and m_layout
// exists. Order matters: on the same range a later colour wins, so the text's own comes first,
// then the run's, then the link's or the pressed one.
void TextContainer::applyAttributes(std::optional<size_t> pressed, std::optional<Color> pressedColor) const
{
    const std::string& text = m_text.string();
    PangoAttrList* list = pango_attr_list_new();
    addColor(list, m_text.textColor(), 0, text.size());

    const auto [ascent, descent] = ascentDescent(m_text.font());
    // What takes no room still stands as high as the text, so a line of
    // placeholders only is a line.
    PangoRectangle none = shapeRect(Size{0, ascent + descent}, ascent, descent);

    // One flag per UTF-16 unit, set for those inside an attachment, so the placeholder pass below
    // does not take away the room they were given.
    std::vector<bool> covered(m_text.length(), false);
    const auto& runs = m_text.runs();
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& run = runs[i];
        // In "éa" the second character is unit 1 but starts at byte 2.
        const size_t from = m_text.byteOffset(run.range.location), to = m_text.byteOffset(run.range.end());
        if (run.font) {
            PangoFontDescription* d = TextLayout::fontDescription(*run.font);
            insert(list, pango_attr_font_desc_new(d), from, to);
            // The attribute holds its own copy of the description.
            pango_font_description_free(d);
        }
        if (run.color)
            addColor(list, *run.color, from, to);
        if (run.link) {
            // pressed is an index into the runs, as linkRunAt() answers it; the pressed colour
            // stands in for the link's own.
            if (pressed == i && pressedColor)
                addColor(list, *pressedColor, from, to);
            else if (run.link->color)
                addColor(list, *run.link->color, from, to);
            if (run.link->underline)
                insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), from, to);
        }
        if (run.attachment) {
            // The first character takes the attachment's room, the rest none.
            const size_t firstEnd = m_text.byteOffset(run.range.location + 1);
            PangoRectangle r = shapeRect(run.attachment->size, ascent, descent);
            // Pango gives the shape to each character in the range, so covering the whole run
            // would repeat the attachment's room.
            insert(list, pango_attr_shape_new(&r, &r), from, std::max(firstEnd, from + 1));
            for (size_t u = run.range.location; u < run.range.end(); ++u)
                covered[u] = true;
            if (to > firstEnd)
                insert(list, pango_attr_shape_new(&none, &none), firstEnd, to);
        }
    }
    // Placeholders without an attachment: no room, nothing drawn.
    const std::u16string units = platform::utf16::toUtf16(m_text.string());
    for (size_t u = 0; u < units.size(); ++u) {
        if (units[u] != kPlaceholder || covered[u])
            continue;
        insert(list, pango_attr_shape_new(&none, &none), m_text.byteOffset(u), m_text.byteOffset(u + 1));
    }
    pango_layout_set_attributes(m_layout, list);
    // The layout keeps its own reference to the list; this drops ours.
    pango_attr_list_unref(list);
}

void TextContainer::layoutForWidth(double width)
{
    TextLayout::noteLayout();
    m_revision = ++g_revisions;
    auto lock = TextLayout::lockPango();
    // Made once and reused; later calls replace its text, font, width and attributes.
    if (!m_layout)
        m_layout = pango_layout_new(TextLayout::pangoContext());
    PangoFontDescription* d = TextLayout::fontDescription(m_text.font());
    pango_layout_set_font_description(m_layout, d);
    pango_font_description_free(d);
    const std::string& text = m_text.string();
    pango_layout_set_text(m_layout, text.c_str(), int(text.size()));
    pango_layout_set_wrap(m_layout, PANGO_WRAP_WORD_CHAR);
    // -1 means no wrapping, used for a width that is infinite, not a number, zero or negative. A
    // width of 100 becomes 102400, and a tiny one that would round down to 0 is raised to 1.
    pango_layout_set_width(m_layout, std::isfinite(width) && width > 0 ? std::max(1, int(width * kUnit)) : -1);
    pango_layout_set_spacing(m_layout, int(std::lround(m_lineSpacing * kUnit)));
    // Needed before measuring, since fonts and attachment shapes change the extents read below.
    applyAttributes(std::nullopt, std::nullopt);

    m_size = Size{0, 0};
    m_attachments.clear();
    if (text.empty())
        return;
    PangoLayoutIter* it = pango_layout_get_iter(m_layout);
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        // Pango can place a line of tabs far off (an x near INT_MIN): the
        // sum is taken wide, and such a line widens nothing.
        m_size.width = std::max(m_size.width, (double(logical.x) + double(logical.width)) / kUnit);
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    PangoRectangle all;
    pango_layout_get_extents(m_layout, nullptr, &all);
    m_size.height = all.height / kUnit;
    // A line may measure wider than asked, for instance when a single character does not fit; the
    // reported size stays within the width.
    if (std::isfinite(width) && width > 0)
        m_size.width = std::min(m_size.width, width);

    // Each attachment's rect: the x of its character, the line's baseline
    // plus the shape's own offset.
    const auto& runs = m_text.runs();
    for (size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i].attachment)
            continue;
        const int index = int(m_text.byteOffset(runs[i].range.location));
        PangoRectangle pos;
        pango_layout_index_to_pos(m_layout, index, &pos);
        int lineNo = 0, x = 0;
        // pos serves for the x alone. The height comes from the line's baseline, so the line's
        // number is looked up and an iterator stepped down to it from the top.
        pango_layout_index_to_line_x(m_layout, index, false, &lineNo, &x);
        PangoLayoutIter* li = pango_layout_get_iter(m_layout);
        for (int n = 0; n < lineNo && pango_layout_iter_next_line(li); ++n) {
        }
        const double baseline = pango_layout_iter_get_baseline(li) / kUnit;
        pango_layout_iter_free(li);
        // The same rect the shape attribute was given.
        const auto [ascent, descent] = ascentDescent(m_text.font());
        PangoRectangle r = shapeRect(runs[i].attachment->size, ascent, descent);
        // A baseline at 30 and a shape offset of -14 put the top of the picture at 16.
        m_attachments.emplace_back(i, Rect(pos.x / kUnit, baseline + r.y / kUnit, r.width / kUnit, r.height / kUnit));
    }
}

Rect TextContainer::placedIn(Rect rect, platform::TextAlignment alignment) const
{
    // In a rect at x 0 and 100 wide, text 40 wide starts at 30 when centred and at 60 when
    // right-aligned. Text 140 wide counts as 100 here and starts at 0 under each alignment,
    // running out on the right; the answer keeps its full width.
    const double shown = std::min(m_size.width, rect.width());
    double left = rect.x();
    if (alignment == platform::TextAlignment::Center)
        left = rect.midX() - shown / 2;
    else if (alignment == platform::TextAlignment::Right)
        left = rect.maxX() - shown;
    return Rect(left, rect.midY() - m_size.height / 2, m_size.width, m_size.height);
}

// The point is measured from the layout's own top left corner, so a caller first takes off the
// origin it draws at.
std::optional<size_t> TextContainer::linkRunAt(Point p) const
{
    if (!m_layout || m_text.string().empty())
        return std::nullopt;
    auto lock = TextLayout::lockPango();
    int index = 0, trailing = 0;
    if (!pango_layout_xy_to_index(m_layout, int(p.x * kUnit), int(p.y * kUnit), &index, &trailing))
        return std::nullopt;
    // Inside the line's box is not enough: the point must be on the
    // character's own extent.
    PangoRectangle pos;
    pango_layout_index_to_pos(m_layout, index, &pos);
    // Pango gives a negative width for a character that runs right to left; min and max put its
    // edges in order.
    const double x0 = std::min(pos.x, pos.x + pos.width) / kUnit, x1 = std::max(pos.x, pos.x + pos.width) / kUnit;
    if (p.x < x0 || p.x > x1 || p.y < pos.y / kUnit || p.y > (pos.y + pos.height) / kUnit)
        return std::nullopt;
    const size_t unit = m_text.unitIndex(size_t(index));
    const auto& runs = m_text.runs();
    // Searched from the back: where link runs overlap, the later one is answered.
    for (size_t i = runs.size(); i-- > 0;)
        if (runs[i].link && runs[i].range.contains(unit))
            return i;
    return std::nullopt;
}

namespace {
uint64_t g_draws = 0;
} // namespace

uint64_t TextContainer::draws() { return g_draws; }

void TextContainer::draw(cairo_t* cr, Point origin, std::optional<size_t> pressed,
                         std::optional<Color> pressedColor) const
{
    if (!m_layout)
        return;
    ++g_draws;
    {
        auto lock = TextLayout::lockPango();
        // Swaps colours alone, so sizes and attachment places stay valid. The lock is held until
        // the usual attributes are back, and without that second call the link would still look
        // pressed at the next draw.
        if (pressed && pressedColor)
            applyAttributes(pressed, pressedColor);
        cairo_save(cr);
        cairo_move_to(cr, origin.x, origin.y);
        pango_cairo_show_layout(cr, m_layout);
        cairo_restore(cr);
        if (pressed && pressedColor)
            applyAttributes(std::nullopt, std::nullopt);
    }
    const auto& runs = m_text.runs();
    // The shapes left blank room in the text, and the pictures are drawn into it here, after the
    // lock is released. The stored index points into m_text's runs, so these must be the ones the
    // layout was made from.
    for (const auto& [index, rect] : m_attachments)
        if (const auto& image = runs[index].attachment->image)
            drawImage(cr, *image, rect.offsetBy(origin.x, origin.y));
}

} // namespace ui
