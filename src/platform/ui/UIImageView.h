// A view that shows a picture placed by its content mode (and a second one
// while highlighted). Main thread only.
#pragma once

#include "platform/ui/UIImage.h"
#include "platform/ui/UIView.h"

namespace ui {

class UIImageView : public UIView {
public:
    UIImageView() { setUserInteractionEnabled(false); }
    explicit UIImageView(Rect frame) : UIView(frame) { setUserInteractionEnabled(false); }
    explicit UIImageView(UIImagePtr image);
    std::string className() const override { return "UIImageView"; }

    const UIImagePtr& image() const { return m_image; }
    void setImage(UIImagePtr image);
    const UIImagePtr& highlightedImage() const { return m_highlightedImage; }
    void setHighlightedImage(UIImagePtr image) { m_highlightedImage = std::move(image); }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool h) { m_highlighted = h; }

    Size sizeThatFits(Size) const override { return m_image ? m_image->size() : Size{}; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void describe(std::string& out) const override;

private:
    UIImagePtr m_image;
    UIImagePtr m_highlightedImage;
    bool m_highlighted = false;
};

} // namespace ui
