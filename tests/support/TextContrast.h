// Whether text reads over a picture as WCAG asks of text: its colour against
// what lies right round its glyphs (the picture, or the outline or shadow the
// text carries) at a contrast ratio of at least 4.5:1, computed from relative
// luminance as WCAG 2 defines it. A view is drawn alone over a plain
// backdrop; the glyphs are found where the view draws its text colour over
// black (for a light text) or white (for a dark one), so a white text over a
// white picture has glyphs to measure and fails. Small texts are measured at
// a scale of 2, as a phone's screen shows them, where their glyphs have
// pixels enough to count.
#pragma once

#include "platform/Image.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIView.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace test_support {

inline double channelLuminance(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

inline double relativeLuminance(double r, double g, double b)
{
    return 0.2126 * channelLuminance(r) + 0.7152 * channelLuminance(g) + 0.0722 * channelLuminance(b);
}

inline double luminance(const platform::Image::Pixel& p)
{
    return relativeLuminance(p.r / 255.0, p.g / 255.0, p.b / 255.0);
}

inline double contrastRatio(double a, double b)
{
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

// The view drawn alone over a plain opaque backdrop of its own size; it goes
// back where it was, among its siblings.
inline platform::Image drawnOver(ui::UIView& view, ui::Color backdrop, double scale = 1)
{
    ui::UIView* home = view.superview();
    size_t index = 0;
    if (home)
        while (index < home->subviews().size() && home->subviews()[index].get() != &view)
            ++index;
    const ui::Rect frame = view.frame();
    auto keep = view.shared_from_this();
    auto picture = ui::make<ui::UIView>(ui::Rect(0, 0, frame.width(), frame.height()));
    picture->setBackgroundColor(backdrop);
    picture->addSubview(keep);
    view.setFrame(ui::Rect(0, 0, frame.width(), frame.height()));
    picture->layoutIfNeeded();
    const platform::Image image = ui::renderImage(*picture, scale);
    view.removeFromSuperview();
    view.setFrame(frame);
    if (home)
        home->insertSubview(keep, index);
    return image;
}

struct TextContrast {
    size_t glyphEdges = 0; // glyph pixels beside a pixel of something else
    size_t readable = 0;   // of those, the ones with a neighbour at 4.5:1 or more
    double share() const { return glyphEdges ? double(readable) / double(glyphEdges) : 0; }
};

// How the text of colour `text` in `view` reads over `backdrop`: each glyph
// pixel at a glyph's edge counts as readable when a pixel within two of it
// (the outline, the shadow or the picture) stands at 4.5:1 or more from the
// text colour; the pixels are those of the view drawn at the scale.
inline TextContrast textContrast(ui::UIView& view, ui::Color text, ui::Color backdrop, double scale = 1)
{
    const platform::Image::Pixel ink{uint8_t(std::lround(text.red * 255)), uint8_t(std::lround(text.green * 255)),
                                     uint8_t(std::lround(text.blue * 255)), 255};
    const double inkLuminance = luminance(ink);
    const bool light = inkLuminance > 0.18;
    const platform::Image probe = drawnOver(view, light ? ui::blackColor() : ui::whiteColor(), scale);
    const platform::Image shown = drawnOver(view, backdrop, scale);
    const int w = probe.width(), h = probe.height();
    std::vector<char> glyph(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto p = probe.pixel(x, y);
            glyph[size_t(y) * size_t(w) + size_t(x)] =
                std::max({std::abs(p.r - ink.r), std::abs(p.g - ink.g), std::abs(p.b - ink.b)}) <= 24;
        }
    auto isGlyph = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < w && y < h && glyph[size_t(y) * size_t(w) + size_t(x)];
    };
    TextContrast result;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!isGlyph(x, y))
                continue;
            bool edge = false;
            for (int dy = -1; dy <= 1 && !edge; ++dy)
                for (int dx = -1; dx <= 1 && !edge; ++dx)
                    edge = !isGlyph(x + dx, y + dy) && x + dx >= 0 && y + dy >= 0 && x + dx < w && y + dy < h;
            if (!edge)
                continue;
            ++result.glyphEdges;
            double best = 1;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h || isGlyph(nx, ny))
                        continue;
                    best = std::max(best, contrastRatio(inkLuminance, luminance(shown.pixel(nx, ny))));
                }
            result.readable += best >= 4.5;
        }
    return result;
}

} // namespace test_support
