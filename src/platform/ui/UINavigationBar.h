// The bar at the top of a navigation controller: background (tint or
// picture), shadow picture, the top screen's title or title view and its
// left and right items. Appearance defaults apply to every bar. Main thread
// only.
#pragma once

#include "platform/Font.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UINavigationItem.h"

namespace ui {

struct NavigationBarAppearance {
    std::optional<Color> barTintColor;
    std::optional<Color> titleColor;
    std::optional<platform::Font> titleFont;
};

class UINavigationBar : public UIView {
public:
    static constexpr double kHeight = 44;
    UINavigationBar();
    std::string className() const override { return "UINavigationBar"; }

    static NavigationBarAppearance& appearance();

    std::optional<Color> barTintColor() const { return m_barTint; }
    void setBarTintColor(std::optional<Color> c) { m_barTint = c; setNeedsDisplay(); }
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool t) { m_translucent = t; }
    const UIImagePtr& backgroundImage() const { return m_background; }
    void setBackgroundImage(UIImagePtr image) { m_background = std::move(image); setNeedsDisplay(); }
    const UIImagePtr& shadowImage() const { return m_shadow; }
    void setShadowImage(UIImagePtr image) { m_shadow = std::move(image); setNeedsDisplay(); }

    // Shows the item (and a back item titled backTitle when it has no left one).
    void showItem(UINavigationItem* item, const std::string& backTitle, std::function<void()> back);
    UINavigationItem* topItem() const { return m_item; }

    void layoutSubviews() override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    // The background under the status bar above, the shadow picture below.
    EdgeInsets drawingOutsets() const override;

private:
    std::optional<Color> m_barTint;
    bool m_translucent = true;
    UIImagePtr m_background;
    UIImagePtr m_shadow;
    UINavigationItem* m_item = nullptr;
    std::shared_ptr<UILabel> m_titleLabel;
    UIViewPtr m_left, m_right, m_titleView;
};

} // namespace ui
