/*
 * Builds one button per item and draws the bar behind them. setItems drops the old buttons and
 * makes new ones; a tap comes back through the button's target, which marks the item and then
 * tells the delegate. Items are held as raw pointers, so their owner must keep them alive while
 * the bar or its buttons refer to them.
 */
#include "platform/ui/UITabBar.h"

#include "platform/TextLayout.h"
#include "platform/ui/UIDrawing.h"

namespace ui {

void UITabBarButton::drawRect(cairo_t* cr, Rect)
{
    if (!m_item)
        return;
    const bool selected = isSelected();
    UIImagePtr image = selected && m_item->selectedImage ? m_item->selectedImage : m_item->image;
    const Rect b = bounds();
    if (image) {
        Size s = image->size();
        drawImage(cr, *image, Rect(b.midX() - s.width / 2, 4, s.width, s.height));
    }
    if (!m_item->title.empty()) {
        TextAttributes attrs = m_item->attributesFor(selected ? ControlStateSelected : ControlStateNormal);
        // Only the item's own table is asked here, so a highlighted colour wins over a selected
        // colour from the appearance defaults. attributesFor falls back to state 0, so the colour
        // found may also be that state's.
        if (selected && !m_item->titleTextAttributes.count(ControlStateSelected))
            if (auto h = m_item->attributesFor(ControlStateHighlighted); h.color)
                attrs.color = h.color;
        platform::TextStyle style;
        style.font = attrs.font.value_or(platform::Font::systemFont(10));
        Size t = platform::TextLayout::measure(m_item->title, style);
        Point at{b.midX() - t.width / 2 + m_item->titlePositionAdjustment.x,
                 b.maxY() - t.height - 2 + m_item->titlePositionAdjustment.y};
        platform::TextLayout::draw(cr, m_item->title, style, at,
                                   attrs.color.value_or(selected ? rgb(0, 122, 255) : grayColor()));
    }
}

void UITabBarButton::describe(std::string& out) const
{
    if (m_item && !m_item->title.empty())
        out += " title=\"" + m_item->title + "\"";
    if (m_item) {
        UIImagePtr image = isSelected() && m_item->selectedImage ? m_item->selectedImage : m_item->image;
        if (image)
            out += " image=" + image->name();
    }
    UIControl::describe(out);
}

UITabBar::UITabBar() : UITabBar(Rect(0, mainScreenBounds().height() - kHeight, mainScreenBounds().width(), kHeight)) {}

UITabBar::UITabBar(Rect frame) : UIView(frame) {}

void UITabBar::setItems(std::vector<UITabBarItem*> items)
{
    for (auto& b : m_buttons)
        b->removeFromSuperview();
    m_buttons.clear();
    m_items = std::move(items);
    for (size_t i = 0; i < m_items.size(); ++i) {
        auto button = make<UITabBarButton>(m_items[i]);
        UITabBarItem* item = m_items[i];
        // The mark moves before the delegate is told, so a delegate that refuses the tap can set
        // it back with setSelectedItem.
        button->addTarget(this, [this, item](UIControl&) {
            setSelectedItem(item);
            if (m_delegate)
                m_delegate->tabBarDidSelectItem(*this, *item);
        }, ControlEventTouchUpInside);
        // Buttons sit below views the bar's owner adds later.
        insertSubview(button, i);
        m_buttons.push_back(button);
    }
    // A selection that is still listed is kept, but the new buttons are not marked here; the
    // caller follows with setSelectedItem, as refreshItems in the controller does.
    if (m_selected && std::find(m_items.begin(), m_items.end(), m_selected) == m_items.end())
        m_selected = nullptr;
    setNeedsLayout();
    layoutIfNeeded();
}

void UITabBar::setSelectedItem(UITabBarItem* item)
{
    m_selected = item;
    for (auto& b : m_buttons)
        b->setSelected(b->item() == item);
}

void UITabBar::layoutSubviews()
{
    if (m_buttons.empty())
        return;
    // Four items on a bar 320 wide get 80 each, the third starting at 160.
    const double w = bounds().width() / double(m_buttons.size());
    for (size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setFrame(Rect(w * double(i), 0, w, bounds().height()));
}

void UITabBar::drawRect(cairo_t* cr, Rect)
{
    const Rect b = bounds();
    if (m_background)
        drawImage(cr, *m_background, b);
    else
        fillRect(cr, b, m_barTint.value_or(rgb(247, 247, 247)));
    // The negative y puts the picture above the bar's top edge, in the room drawingOutsets asks
    // for.
    if (m_shadow)
        drawImage(cr, *m_shadow, Rect(0, -m_shadow->size().height, b.width(), m_shadow->size().height));
}

} // namespace ui
