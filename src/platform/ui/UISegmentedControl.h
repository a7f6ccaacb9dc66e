// A row of titled segments of equal width, one of them selected and filled
// with the tint colour. A tap on another segment selects it and sends the
// value-changed actions (the change handler reads the new index); selecting
// in code sends none. Main thread only.
#pragma once

#include "platform/Font.h"
#include "platform/ui/UIControl.h"

#include <string>
#include <vector>

namespace ui {

class UISegmentedControl : public UIControl {
public:
    static constexpr int kNoSegment = -1;

    explicit UISegmentedControl(std::vector<std::string> items = {});
    std::string className() const override { return "UISegmentedControl"; }

    int numberOfSegments() const { return int(m_items.size()); }
    const std::string& titleForSegmentAtIndex(int index) const;
    void setTitle(const std::string& title, int index);
    void insertSegmentWithTitle(const std::string& title, int index);
    void removeAllSegments();
    int selectedSegmentIndex() const { return m_selected; }
    void setSelectedSegmentIndex(int index);
    Color tintColor() const { return m_tint; }
    void setTintColor(Color c) { m_tint = c; setNeedsDisplay(); }
    const platform::Font& font() const { return m_font; }
    void setFont(platform::Font f) { m_font = std::move(f); setNeedsDisplay(); }

    // The segment under a point of the view; kNoSegment outside.
    int segmentAtPoint(Point p) const;
    Size sizeThatFits(Size size) const override;
    void touchesEnded(Point p) override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void describe(std::string& out) const override;

private:
    std::vector<std::string> m_items;
    int m_selected = kNoSegment;
    Color m_tint = rgb(0, 122, 255);
    platform::Font m_font = platform::Font::systemFont(13);
};

} // namespace ui
