// A view that shows a text in one font and colour, laid out and drawn by
// Pango, so the size it measures (sizeThatFits) is the size it draws at.
// The text is centred vertically in the bounds, as the platform's label is.
// Main thread only.
#pragma once

#include "platform/Font.h"
#include "platform/TextLayout.h"
#include "platform/ui/KeptText.h"
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIView.h"

#include <cstddef>
#include <memory>
#include <string>

namespace ui {

enum class LineBreakMode { WordWrap = 0, CharWrap = 1, Clip = 2, TruncateHead = 3, TruncateTail = 4,
                           TruncateMiddle = 5 };

class UILabel : public UIView {
public:
    using UIView::UIView;
    ~UILabel() override;
    std::string className() const override { return "UILabel"; }

    // A text past kMaxCharacters characters or kMaxLines lines is cut there,
    // with an ellipsis: no label shows more than a person reads, and laying
    // out megabytes costs seconds.
    static constexpr size_t kMaxCharacters = 2000;
    static constexpr size_t kMaxLines = 100;
    const std::string& text() const { return m_text; }
    void setText(std::string text);
    // Text with runs of fonts and colours of its own; it replaces the text
    // (text() answers its characters) and is drawn instead until cleared.
    const std::optional<NSAttributedString>& attributedText() const { return m_attributed; }
    void setAttributedText(std::optional<NSAttributedString> text);
    const platform::Font& font() const { return m_font; }
    void setFont(platform::Font font);
    Color textColor() const { return m_textColor; }
    void setTextColor(Color c);
    platform::TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(platform::TextAlignment a);
    // 0: as many lines as the height allows.
    int numberOfLines() const { return m_lines; }
    void setNumberOfLines(int n);
    LineBreakMode lineBreakMode() const { return m_breakMode; }
    void setLineBreakMode(LineBreakMode m);
    std::optional<Color> shadowColor() const { return m_shadowColor; }
    void setShadowColor(std::optional<Color> c);
    Size labelShadowOffset() const { return m_textShadowOffset; }
    void setLabelShadowOffset(Size s);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h) { m_highlighted = h; }

    // The size the text needs within size (a zero width or height: unlimited).
    Size sizeThatFits(Size size) const override;
    // The rect the text is drawn in for these bounds.
    Rect textRectForBounds(Rect bounds, int lines) const;
    // Where and how large the text was last drawn (for tests of measure = draw).
    Rect lastDrawnTextRect() const { return m_lastDrawn; }

    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    // Draws the text in rect; subclasses draw it more than once (outlines).
    virtual void drawTextInRect(cairo_t* cr, Rect rect);
    // Outline drawing: the next drawTextInRect strokes glyph outlines.
    void setTextDrawingStroke(bool stroke, double lineWidth = 1)
    {
        m_stroke = stroke;
        m_strokeWidth = lineWidth;
    }

    void describe(std::string& out) const override;

    // Labels keep the picture of their drawn text while nothing they show
    // changes; all the pictures of texts together stay within this many
    // bytes, the least recently drawn given up first.
    static constexpr size_t kKeptPictureBudget = KeptText::kBudget;
    static size_t keptPictureBytes();

protected:
    platform::TextStyle styleFor(double width, double height) const;

private:
    // Everything that changes the drawn text, as it was at a draw.
    struct PictureKey {
        int displayRequests = 0;
        Size size;
        Color textColor;
        std::optional<Color> shadowColor;
        Size shadowOffset;
        bool stroke = false;
        double strokeWidth = 1;
        bool operator==(const PictureKey& o) const;
    };
    void drawKept(cairo_t* cr);

    std::unique_ptr<KeptText> m_kept;
    PictureKey m_keptKey;
    std::string m_text;
    std::optional<NSAttributedString> m_attributed;
    platform::Font m_font = platform::Font::systemFont(17);
    Color m_textColor = blackColor();
    platform::TextAlignment m_alignment = platform::TextAlignment::Left;
    int m_lines = 1;
    LineBreakMode m_breakMode = LineBreakMode::TruncateTail;
    std::optional<Color> m_shadowColor;
    Size m_textShadowOffset{0, -1};
    bool m_highlighted = false;
    bool m_stroke = false;
    double m_strokeWidth = 1;
    Rect m_lastDrawn;
};

} // namespace ui
