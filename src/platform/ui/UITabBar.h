// The bar at the bottom of a tab bar controller: one tab button (class name
// "UITabBarButton") per item, laid out side by side, the selected one drawn
// with its selected picture and colours. Subclasses re-lay the buttons out
// and add their own views. Main thread only.
#pragma once

#include "platform/ui/UIControl.h"
#include "platform/ui/UITabBarItem.h"

#include <functional>
#include <vector>

namespace ui {

class UITabBar;

// The bar's delegate (the tab bar controller).
class UITabBarDelegate {
public:
    virtual ~UITabBarDelegate() = default;
    virtual void tabBarDidSelectItem(UITabBar&, UITabBarItem&) {}
};

class UITabBarButton : public UIControl {
public:
    UITabBarButton(UITabBarItem* item) : m_item(item) {}
    std::string className() const override { return "UITabBarButton"; }
    UITabBarItem* item() const { return m_item; }
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    void describe(std::string& out) const override;

private:
    UITabBarItem* m_item;
};

class UITabBar : public UIView {
public:
    static constexpr double kHeight = 49;
    UITabBar();
    explicit UITabBar(Rect frame);
    std::string className() const override { return "UITabBar"; }

    void setItems(std::vector<UITabBarItem*> items);
    const std::vector<UITabBarItem*>& items() const { return m_items; }
    UITabBarItem* selectedItem() const { return m_selected; }
    void setSelectedItem(UITabBarItem* item);
    UITabBarDelegate* delegate() const { return m_delegate; }
    virtual void setDelegate(UITabBarDelegate* d) { m_delegate = d; }

    std::optional<Color> barTintColor() const { return m_barTint; }
    void setBarTintColor(std::optional<Color> c) { setDrawn(m_barTint, c); }
    bool isTranslucent() const { return m_translucent; }
    void setTranslucent(bool t) { m_translucent = t; }
    const UIImagePtr& backgroundImage() const { return m_background; }
    void setBackgroundImage(UIImagePtr i) { setDrawn(m_background, std::move(i)); }
    const UIImagePtr& shadowImage() const { return m_shadow; }
    void setShadowImage(UIImagePtr i) { setDrawn(m_shadow, std::move(i)); }

    // The standard layout: equal widths from the left.
    void layoutSubviews() override;
    ContentLayer contentLayer() const override { return ContentLayer::More; }
    void drawRect(cairo_t* cr, Rect rect) override;
    // The shadow picture lies on the content above the bar.
    EdgeInsets drawingOutsets() const override { return EdgeInsets{m_shadow ? m_shadow->size().height : 0, 0, 0, 0}; }

private:
    std::vector<UITabBarItem*> m_items;
    std::vector<std::shared_ptr<UITabBarButton>> m_buttons;
    UITabBarItem* m_selected = nullptr;
    UITabBarDelegate* m_delegate = nullptr;
    std::optional<Color> m_barTint;
    bool m_translucent = true;
    UIImagePtr m_background;
    UIImagePtr m_shadow;
};

} // namespace ui
