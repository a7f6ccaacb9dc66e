// A row of dots, one per page, the current one highlighted. A tap on the
// left half turns back a page, on the right half forward one, and sends the
// value-changed actions; setting the page in code sends none. Main thread only.
#pragma once

#include "platform/ui/UIControl.h"

namespace ui {

class UIPageControl : public UIControl {
public:
    using UIControl::UIControl;
    std::string className() const override { return "UIPageControl"; }

    int numberOfPages() const { return m_pages; }
    void setNumberOfPages(int n) { m_pages = std::max(0, n); m_current = std::min(m_current, std::max(0, m_pages - 1)); }
    int currentPage() const { return m_current; }
    void setCurrentPage(int p) { m_current = std::clamp(p, 0, std::max(0, m_pages - 1)); setNeedsDisplay(); }
    bool hidesForSinglePage() const { return m_hidesForSingle; }
    void setHidesForSinglePage(bool h) { setDrawn(m_hidesForSingle, h); }
    Color pageIndicatorTintColor() const { return m_tint; }
    void setPageIndicatorTintColor(Color c) { setDrawn(m_tint, c); }
    Color currentPageIndicatorTintColor() const { return m_currentTint; }
    void setCurrentPageIndicatorTintColor(Color c) { setDrawn(m_currentTint, c); }

    void touchesEnded(Point p) override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void describe(std::string& out) const override;

private:
    int m_pages = 0;
    int m_current = 0;
    bool m_hidesForSingle = false;
    Color m_tint{1, 1, 1, 0.35};
    Color m_currentTint = whiteColor();
};

} // namespace ui
