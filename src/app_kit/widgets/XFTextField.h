// A text field with inner margins (10 points each side, 15 while editing)
// and a placeholder of its own colour, one line high and centred
// vertically. Main thread only.
#pragma once

#include "platform/ui/UITextField.h"

class XFTextField : public ui::UITextField {
public:
    using UITextField::UITextField;
    std::string className() const override { return "XFTextField"; }

    void awakeFromNib() override;
    ui::Rect textRectForBounds(ui::Rect b) const override { return ui::Rect(10, b.y(), b.width() - 20, b.height()); }
    ui::Rect placeholderRectForBounds(ui::Rect b) const override { return textRectForBounds(b); }
    ui::Rect editingRectForBounds(ui::Rect b) const override { return ui::Rect(10, b.y(), b.width() - 30, b.height()); }
    void drawPlaceholderInRect(cairo_t* cr, ui::Rect rect) override;
    void setPlaceholderColor(ui::Color c);
    ui::Color xfPlaceholderColor() const { return m_placeholderColor; }
    // Where the last placeholder was drawn.
    ui::Rect lastPlaceholderRect() const { return m_lastPlaceholder; }

private:
    ui::Color m_placeholderColor = ui::grayColor();
    ui::Rect m_lastPlaceholder;
};
