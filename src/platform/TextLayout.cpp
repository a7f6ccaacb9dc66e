/*
 * Turns text and a style into a Pango layout, then reads sizes, caret positions and line moves
 * from it or paints it. Measuring, drawing and caret work all go through layOut, which is what
 * keeps their results in agreement. Pango is given a sanitised copy of the text, so byte positions
 * pass through IndexMap on the way in and out. The shared Engine holds the context and the font
 * family cache, both guarded by its one mutex, and the layouts are made and used while that is
 * held.
 */
#include "platform/TextLayout.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const
    {
        if (p)
            Free(p);
    }
};
// g_object_unref takes an untyped pointer, so it needs this typed wrapper to fit Deleter's Free
// parameter.
void unrefObject(PangoLayout* p) { g_object_unref(p); }
using LayoutPtr = std::unique_ptr<PangoLayout, Deleter<PangoLayout, unrefObject>>;
using DescriptionPtr = std::unique_ptr<PangoFontDescription, Deleter<PangoFontDescription, pango_font_description_free>>;

// Text that is not valid UTF-8 would make Pango refuse the whole string:
// each bad byte becomes U+FFFD, and NULs become spaces.
std::string sanitise(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* bad = nullptr;
        // With an explicit length, validation also stops at a NUL, which is how NULs reach the
        // branch below. The three bytes 'a', FF, 'b' come out as five, since U+FFFD takes three.
        if (g_utf8_validate(p, end - p, &bad)) {
            out.append(p, end);
            break;
        }
        out.append(p, bad);
        if (bad < end && *bad == '\0')
            out += ' ';
        else
            out += "\xEF\xBF\xBD";
        // Only one byte is skipped, so a character cut off after two of its three bytes yields two
        // U+FFFD.
        p = bad + 1;
    }
    return out;
}

// The start of each character of text (and its end), beside where that byte
// falls in the sanitised text Pango is given.
struct IndexMap {
    std::vector<size_t> original, laid;

    // Sanitises the text piece by piece and adds up the sizes. For the bytes 61 FF C3 A9 ('a', a
    // bad byte, 'é') original is 0, 1, 2, 4 and laid is 0, 1, 4, 6; the last pair is the end of
    // the text.
    explicit IndexMap(std::string_view text)
    {
        size_t at = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            // Bytes of the form 10xxxxxx continue a character; other bytes start one.
            if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                if (!original.empty())
                    at += sanitise(text.substr(original.back(), i - original.back())).size();
                original.push_back(i);
                laid.push_back(at);
            }
        }
    }
    // An index inside a character goes to that character's start: in the example above, 3 gives 4.
    size_t toLaid(size_t index) const
    {
        auto it = std::upper_bound(original.begin(), original.end(), index);
        return laid[size_t(it - original.begin()) - 1];
    }
    // A position inside a laid character goes forward to the next start: 5 gives 4, the end of the
    // example text.
    size_t fromLaid(size_t index) const
    {
        auto it = std::lower_bound(laid.begin(), laid.end(), index);
        return it == laid.end() ? original.back() : original[size_t(it - laid.begin())];
    }
};

class Engine {
public:
    static Engine& shared()
    {
        static Engine* engine = new Engine; // used by threads until exit
        return *engine;
    }

    // The methods below do not take it themselves; their callers hold it across the whole use of a
    // layout.
    std::mutex lock;

    PangoContext* context() { return m_context; }

    // The family Pango is asked for: a font file is added to fontconfig's
    // application fonts once and named by its own family; the system font is
    // the family of the face the platform resolves it to.
    std::string familyOf(const Font& font)
    {
        // A family given by name alone is passed on unchecked, without a lookup or a FontError
        // here.
        if (font.file.empty() && !font.family.empty())
            return font.family;
        std::filesystem::path file = font.file;
        if (file.empty())
            file = resolveFont(font).file;
        else
            resolveFont(font); // throws for a missing file
        // The lookup comes after resolveFont, so a font file that has since gone missing throws
        // even when its family is cached. Failures below throw before anything is stored, so they
        // are tried again next time.
        auto it = m_families.find(file);
        if (it != m_families.end())
            return it->second;
        int count = 0;
        FcBlanks* blanks = nullptr;
        // Index 0 asks for the first face, so a collection file is known by that face's family.
        FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, blanks, &count);
        if (!pattern)
            throw FontError("not a font file: " + file.string());
        FcChar8* family = nullptr;
        std::string name;
        // The string belongs to the pattern, so it is copied before the pattern is destroyed.
        if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch && family)
            name = reinterpret_cast<const char*>(family);
        FcPatternDestroy(pattern);
        if (name.empty())
            throw FontError("font file without a family name: " + file.string());
        if (!font.file.empty()) {
            FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(file.c_str()));
            // The font map and the context cache what they found earlier; without these two calls
            // the newly added family could go unnoticed.
            pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(m_fontMap));
            pango_context_changed(m_context);
        }
        m_families.emplace(file, name);
        return name;
    }

    DescriptionPtr description(const Font& font)
    {
        DescriptionPtr d(pango_font_description_new());
        std::string family = familyOf(font);
        pango_font_description_set_family(d.get(), family.c_str());
        // A size that is zero, negative or not finite becomes 1.
        double size = std::isfinite(font.pointSize) && font.pointSize > 0 ? font.pointSize : 1;
        // An absolute size is not scaled by the context's resolution: 12 points are passed as 12 *
        // 1024 = 12288 units.
        pango_font_description_set_absolute_size(d.get(), size * PANGO_SCALE);
        // bold wins over the numeric weight, which maps 0 to 1 onto 400 to 700: 0.5 gives 550,
        // values above 1 count as 1, and zero or less stays normal.
        int weight = PANGO_WEIGHT_NORMAL;
        if (font.bold)
            weight = PANGO_WEIGHT_BOLD;
        else if (font.weight > 0)
            weight = PANGO_WEIGHT_NORMAL + int(std::min(font.weight, 1.0) * (PANGO_WEIGHT_BOLD - PANGO_WEIGHT_NORMAL));
        pango_font_description_set_weight(d.get(), PangoWeight(weight));
        return d;
    }

private:
    Engine()
    {
        m_fontMap = pango_cairo_font_map_new();
        m_context = pango_font_map_create_context(m_fontMap);
        // Unhinted, unrounded metrics: sizes are fractional points and a
        // drawing at any scale keeps the measured layout.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(m_context, options);
        cairo_font_options_destroy(options);
        // At 72 dpi a point equals one cairo unit, so sizes given in points agree with absolute
        // ones.
        pango_cairo_context_set_resolution(m_context, 72);
        pango_context_set_round_glyph_positions(m_context, FALSE);
    }

    PangoFontMap* m_fontMap = nullptr;
    PangoContext* m_context = nullptr;
    std::map<std::filesystem::path, std::string> m_families;
};

constexpr double kUnit = PANGO_SCALE;

// The layout may hold more lines than keptLines, so code that walks it for drawing must stop at
// that count. size covers the kept lines only.
struct Laid {
    LayoutPtr layout;
    Size size;
    int keptLines = 0;
};

// A plain tally that orders no other memory, hence the relaxed access.
std::atomic<uint64_t> g_layouts{0};

// The caller holds engine.lock, and keeps it for as long as the result lives.
Laid layOut(Engine& engine, std::string_view utf8, const TextStyle& style)
{
    g_layouts.fetch_add(1, std::memory_order_relaxed);
    Laid laid;
    laid.layout.reset(pango_layout_new(engine.context()));
    PangoLayout* layout = laid.layout.get();
    DescriptionPtr d = engine.description(style.font);
    pango_layout_set_font_description(layout, d.get());
    std::string text = sanitise(utf8);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    // unlimited is itself a finite number, so isfinite alone would not catch it; half of it serves
    // as the cut-off. A negative finite width wraps as zero.
    const bool wraps = style.maxWidth < TextStyle::unlimited / 2 && std::isfinite(style.maxWidth);
    double maxWidth = wraps ? std::max(0.0, style.maxWidth) : TextStyle::unlimited;
    if (wraps) {
        // At least one Pango unit, so a zero width still places a character per line.
        pango_layout_set_width(layout, std::max(1, int(std::floor(maxWidth * kUnit))));
        // Breaks between words, and inside a word only when it does not fit on a line.
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    switch (style.alignment) {
    case TextAlignment::Left: pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT); break;
    case TextAlignment::Center: pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER); break;
    case TextAlignment::Right: pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT); break;
    }
    // The font has been looked up by now, so a missing one throws for an empty text too. The
    // result keeps zero lines and a zero size.
    if (text.empty())
        return laid;

    // Lines kept: the first, then those within maxHeight and maxLines.
    auto keptCount = [&] {
        int kept = 0;
        double height = 0;
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            double h = logical.height / kUnit;
            if (kept > 0 && (height + h > style.maxHeight + 1e-9 || (style.maxLines > 0 && kept >= style.maxLines)))
                break;
            height += h;
            ++kept;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        return kept;
    };
    int kept = keptCount();
    const int total = pango_layout_get_line_count(layout);
    if (style.truncateTail && kept < total) {
        // Pango ends the last kept line with an ellipsis when told how many lines there are room for.
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        if (!wraps)
            pango_layout_set_width(layout, -1);
        // A negative height is a number of lines, where a positive one would be Pango units. The
        // layout is then broken afresh, so its line count is read again below.
        pango_layout_set_height(layout, -kept);
        kept = std::min(kept, pango_layout_get_line_count(layout));
    }
    laid.keptLines = kept;

    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int index = 0;
    do {
        if (index >= kept)
            break;
        PangoRectangle logical;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        pango_layout_line_get_extents(line, nullptr, &logical);
        // A character wider than the wrap width still gets its line, and the min caps what it
        // counts: 14 wide with maxWidth 10 counts as 10.
        laid.size.width = std::max(laid.size.width, std::min(logical.width / kUnit, maxWidth));
        PangoRectangle lineRect;
        pango_layout_iter_get_line_extents(it, nullptr, &lineRect);
        laid.size.height += lineRect.height / kUnit;
        ++index;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    return laid;
}

} // namespace

uint64_t TextLayout::layoutsMade() { return g_layouts.load(std::memory_order_relaxed); }

void TextLayout::noteLayout() { g_layouts.fetch_add(1, std::memory_order_relaxed); }

Size TextLayout::measure(std::string_view utf8, const TextStyle& style)
{
    Engine& engine = Engine::shared();
    std::lock_guard guard(engine.lock);
    return layOut(engine, utf8, style).size;
}

void TextLayout::draw(cairo_t* cr, std::string_view utf8, const TextStyle& style, Point origin, const Color& color,
                      bool stroke, double lineWidth)
{
    Engine& engine = Engine::shared();
    std::lock_guard guard(engine.lock);
    // Declared after the guard, so the layout is released before the mutex is.
    Laid laid = layOut(engine, utf8, style);
    if (laid.keptLines == 0)
        return;
    cairo_save(cr);
    cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
    // Alignment inside an unlimited width would push lines far right: the
    // layout is drawn from its own left edge, offset by its logical x.
    PangoRectangle logical;
    pango_layout_get_extents(laid.layout.get(), nullptr, &logical);
    // With a logical x of 2048 units, dx is -2 and the leftmost line starts at origin.x.
    const double dx = pango_layout_get_width(laid.layout.get()) < 0 ? -logical.x / kUnit : 0;
    PangoLayoutIter* it = pango_layout_get_iter(laid.layout.get());
    int index = 0;
    do {
        if (index++ >= laid.keptLines)
            break;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle lineRect;
        pango_layout_iter_get_line_extents(it, nullptr, &lineRect);
        double baseline = pango_layout_iter_get_baseline(it) / kUnit;
        // Pango draws a line from the left end of its baseline. Both offsets count from the
        // layout's top-left: origin.y 10 and a baseline of 12 give 22.
        cairo_move_to(cr, origin.x + dx + lineRect.x / kUnit, origin.y + baseline);
        if (stroke) {
            pango_cairo_layout_line_path(cr, line);
            cairo_set_line_width(cr, lineWidth);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            // Stroking also clears the path, so one line's outlines are not stroked again with the
            // next.
            cairo_stroke(cr);
        } else {
            pango_cairo_show_layout_line(cr, line);
        }
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    cairo_restore(cr);
}

namespace {

// What draw() adds to the layout's own x (see there).
double drawnOffset(PangoLayout* layout)
{
    // Must stay equal to dx in draw(), or carets and hit positions drift away from the painted
    // glyphs.
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    return pango_layout_get_width(layout) < 0 ? -logical.x / kUnit : 0;
}

} // namespace

Rect TextLayout::caretRect(std::string_view utf8, const TextStyle& style, size_t index)
{
    Engine& engine = Engine::shared();
    std::lock_guard guard(engine.lock);
    Laid laid = layOut(engine, utf8, style);
    const IndexMap map(utf8);
    PangoRectangle pos;
    // pos.x is the leading edge of the character, its right side in right-to-left text, so the
    // caret needs no width.
    pango_layout_index_to_pos(laid.layout.get(), int(map.toLaid(index)), &pos);
    return Rect(drawnOffset(laid.layout.get()) + pos.x / kUnit, pos.y / kUnit, 0, pos.height / kUnit);
}

size_t TextLayout::moveOnLines(std::string_view utf8, const TextStyle& style, size_t index, LineMove move, double x)
{
    Engine& engine = Engine::shared();
    std::lock_guard guard(engine.lock);
    Laid laid = layOut(engine, utf8, style);
    PangoLayout* layout = laid.layout.get();
    const IndexMap map(utf8);
    int line = 0, lineX = 0;
    // Only the line number is used. The column comes from the caller's x, which can stay the same
    // while moving across shorter lines.
    pango_layout_index_to_line_x(layout, int(map.toLaid(index)), FALSE, &line, &lineX);
    const int lines = pango_layout_get_line_count(layout);
    if (move == LineMove::Start || move == LineMove::End) {
        PangoLayoutLine* l = pango_layout_get_line_readonly(layout, line);
        if (!l)
            return index;
        // The length leaves out the paragraph break: in "ab\ncd" the first line ends at 2 and the
        // second runs from 3 to 5.
        return map.fromLaid(size_t(move == LineMove::Start ? l->start_index : l->start_index + l->length));
    }
    const int target = move == LineMove::Up ? line - 1 : line + 1;
    if (target < 0)
        return 0;
    if (target >= lines)
        return utf8.size();
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    for (int i = 0; i < target; ++i)
        pango_layout_iter_next_line(it);
    PangoRectangle rect;
    // Taken for the line's vertical position; aiming at its middle below keeps clear of the
    // neighbouring lines.
    pango_layout_iter_get_line_extents(it, nullptr, &rect);
    pango_layout_iter_free(it);
    int found = 0, trailing = 0;
    // Undoes the drawing offset: with an offset of -2, x = 10 becomes 12 * 1024 = 12288 units.
    const double layoutX = (x - drawnOffset(layout)) * kUnit;
    pango_layout_xy_to_index(layout, int(std::lround(layoutX)), rect.y + rect.height / 2, &found, &trailing);
    const char* text = pango_layout_get_text(layout);
    // trailing counts characters, not bytes, and is above zero when x falls on the far half. For
    // 'é' at byte 0 with trailing 1, the result is byte 2.
    const char* at = g_utf8_offset_to_pointer(text + found, trailing);
    return map.fromLaid(size_t(at - text));
}

double TextLayout::lineHeight(const Font& font)
{
    Engine& engine = Engine::shared();
    std::lock_guard guard(engine.lock);
    DescriptionPtr d = engine.description(font);
    PangoFontMetrics* metrics = pango_context_get_metrics(engine.context(), d.get(), nullptr);
    // Both metrics are in Pango units: 12288 + 3072 gives a height of 15.
    double height = (pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics)) / kUnit;
    pango_font_metrics_unref(metrics);
    return height;
}

// The mutex is not recursive: a thread holding this lock must let it go before calling measure(),
// draw() or the other methods that lock.
std::unique_lock<std::mutex> TextLayout::lockPango() { return std::unique_lock(Engine::shared().lock); }

PangoContext* TextLayout::pangoContext() { return Engine::shared().context(); }

// Takes no lock of its own, as the caller already holds it; the lookup may add to the family
// cache.
PangoFontDescription* TextLayout::fontDescription(const Font& font)
{
    return Engine::shared().description(font).release();
}

} // namespace platform
