// Label sizes are measured by the layout that draws the labels. The reference
// here is Pango itself, asked directly for the same face, size and text: the
// unrounded widths must agree within a quarter point (a glyph more or less,
// or another font, is several points), and the answer is that width cut to a
// whole point plus one.
#include "foundation/WQSize.h"

#include "platform/TextLayout.h"

#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <pango/pangocairo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using platform::Font;

namespace {

const Font kFont = Font::systemFont(14);
constexpr double kTolerance = 0.25;

struct PangoSize {
    double width = 0;
    double height = 0;
    int lines = 0;
};

// The family fontconfig reads from the face file the font resolves to.
std::string familyOfFace(const Font& font)
{
    const auto file = platform::resolveFont(font).file;
    int count = 0;
    FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(file.c_str()), 0, nullptr, &count);
    std::string name;
    FcChar8* family = nullptr;
    if (pattern && FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch && family)
        name = reinterpret_cast<const char*>(family);
    if (pattern)
        FcPatternDestroy(pattern);
    return name;
}

// Pango's logical extents of the text laid out with word wrapping at width
// (none when width <= 0).
PangoSize pangoMeasure(const std::string& text, double width = 0)
{
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    // Unhinted outlines at 72 points per inch, as labels are drawn.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_cairo_context_set_resolution(context, 72);
    pango_context_set_round_glyph_positions(context, FALSE);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, familyOfFace(kFont).c_str());
    pango_font_description_set_absolute_size(description, kFont.pointSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    if (width > 0) {
        pango_layout_set_width(layout, int(width * PANGO_SCALE));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    PangoSize size{double(logical.width) / PANGO_SCALE, double(logical.height) / PANGO_SCALE,
                   pango_layout_get_line_count(layout)};
    pango_font_description_free(description);
    g_object_unref(layout);
    g_object_unref(context);
    return size;
}

} // namespace

TEST(WQSize, SingleLineIsPangosWidthCutPlusOneAndOneLineTall)
{
    for (const std::string text : {"Velmora", "主播在线 Live!", "a b c", "\xF0\x9F\x8E\x81 gift"}) {
        SCOPED_TRACE(text);
        const PangoSize reference = pangoMeasure(text);
        const platform::Size measured = platform::TextLayout::measure(text, platform::TextStyle{kFont});
        EXPECT_NEAR(measured.width, reference.width, kTolerance);
        EXPECT_NEAR(measured.height, reference.height, kTolerance);
        const platform::Size byWidth = WQSize::sizeWithFontByWidth(text, kFont, 320);
        EXPECT_EQ(byWidth.width, std::floor(measured.width) + 1);
        EXPECT_EQ(byWidth.height, std::floor(measured.height));
        EXPECT_EQ(WQSize::sizeWithFontByHeight(text, kFont, 40), byWidth);
    }
    // An ideograph is one em in a CJK face: 28 points for two at 14, 29 answered.
    EXPECT_EQ(WQSize::sizeWithFontByWidth("国国", kFont, 320).width, 29);
}

TEST(WQSize, ByWidthWrapsAsPangoDoesAndByHeightDoesNot)
{
    const std::string text = "欢迎来到直播间 welcome to the room";
    const PangoSize oneLine = pangoMeasure(text);
    for (double width : {oneLine.width / 2 + 1, oneLine.width / 3 + 1}) {
        SCOPED_TRACE(width);
        const PangoSize reference = pangoMeasure(text, width);
        EXPECT_GE(reference.lines, 2);
        const platform::Size wrapped = WQSize::sizeWithFontByWidth(text, kFont, width);
        // Whole lines cut once, not each line cut and summed.
        EXPECT_NEAR(wrapped.height, std::floor(reference.height), 1);
        EXPECT_LE(wrapped.width, std::floor(width) + 1);
    }
    const platform::Size unwrapped = WQSize::sizeWithFontByHeight(text, kFont, 20);
    EXPECT_NEAR(unwrapped.width, std::floor(oneLine.width) + 1, 1);
    EXPECT_NEAR(unwrapped.height, std::floor(oneLine.height), 1);
    // Line breaks still make lines under a fixed height, as far as they fit.
    const double line = pangoMeasure("a").height;
    EXPECT_NEAR(WQSize::sizeWithFontByHeight("a\nb\nc", kFont, 1000).height, std::floor(3 * line), 1);
    EXPECT_NEAR(WQSize::sizeWithFontByHeight("a\nb\nc", kFont, 2 * line + 1).height, std::floor(2 * line), 1);
}

TEST(WQSize, EmptyAndEmojiTexts)
{
    EXPECT_EQ(WQSize::sizeWithFontByWidth("", kFont, 100), (platform::Size{1, 0}));
    EXPECT_EQ(WQSize::sizeWithFontByHeight("", kFont, 100), (platform::Size{1, 0}));
    platform::Size emoji = WQSize::sizeWithFontByWidth("\xF0\x9F\x8E\x81 gift", kFont, 10);
    EXPECT_GT(emoji.width, 1);
    EXPECT_GE(emoji.height, std::floor(pangoMeasure("\xF0\x9F\x8E\x81").height) - 1);
}
