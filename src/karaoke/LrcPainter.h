// The drawing the lyric view does, one call per countdown icon or text run:
// the view paints through cairo, and a recording painter shows a test what it
// drew. Main thread, as drawing is.
#pragma once

#include "platform/Font.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIKitBase.h"

#include <optional>
#include <string>

struct LrcTextShadow {
    ui::Size offset;
    double blur = 0;
    ui::Color color;
};

class LrcPainter {
public:
    virtual ~LrcPainter() = default;
    virtual void drawIcon(const ui::UIImage& icon, ui::Point at) = 0;
    // The text on one line, its box's top-left at `at`, only inside `clip`
    // when given, over its shadow when given.
    virtual void drawText(const std::string& text, const platform::Font& font, ui::Point at, const ui::Color& color,
                          const std::optional<ui::Rect>& clip, const std::optional<LrcTextShadow>& shadow) = 0;
};
