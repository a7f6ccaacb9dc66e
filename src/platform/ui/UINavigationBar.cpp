/*
 * Presents one navigation item at a time and paints the bar around it. showItem swaps the old
 * item's views for the new one's and forces a layout, in which layoutSubviews places the side
 * views and fits the title label between them. Drawing reaches beyond the bounds, above and below,
 * and drawingOutsets reports that reach. Tints fall back to the shared appearance, then to a fixed
 * colour.
 */
#include "platform/ui/UINavigationBar.h"

#include "platform/ui/UIButton.h"
#include "platform/ui/UIDrawing.h"

namespace ui {

namespace {

// The status bar the bar's background reaches up under.
constexpr double kStatusBarHeight = 20;

} // namespace

UINavigationBar::UINavigationBar() : UIView(Rect(0, 20, mainScreenBounds().width(), kHeight))
{
    m_titleLabel = make<UILabel>();
    m_titleLabel->setTextAlignment(platform::TextAlignment::Center);
}

NavigationBarAppearance& UINavigationBar::appearance()
{
    static NavigationBarAppearance a;
    return a;
}

void UINavigationBar::showItem(UINavigationItem* item, const std::string& backTitle, std::function<void()> back)
{
    // The old views leave before the new ones are chosen, so a null item ends with an empty bar.
    for (UIViewPtr* v : {&m_left, &m_right, &m_titleView})
        if (*v) {
            (*v)->removeFromSuperview();
            v->reset();
        }
    m_titleLabel->removeFromSuperview();
    m_item = item;
    if (!item)
        return;
    // A custom left view wins over the back button; hidesBackButton affects only the latter.
    if (item->leftBarButtonItem && item->leftBarButtonItem->customView()) {
        m_left = item->leftBarButtonItem->customView();
    } else if (back && !item->hidesBackButton) {
        auto button = make<UIButton>(Rect(0, 0, 60, kHeight));
        button->setTitle("‹ " + (backTitle.empty() ? std::string("返回") : backTitle), ControlStateNormal);
        // The callback is captured by value, since the parameter ends with this call.
        button->addTarget(this, [back](UIControl&) { back(); }, ControlEventTouchUpInside);
        m_left = button;
    }
    if (item->rightBarButtonItem && item->rightBarButtonItem->customView())
        m_right = item->rightBarButtonItem->customView();
    m_titleView = item->titleView;
    if (m_left)
        addSubview(m_left);
    if (m_right)
        addSubview(m_right);
    if (m_titleView) {
        addSubview(m_titleView);
    } else {
        m_titleLabel->setText(item->title);
        // Title colour and font are read here, so a later appearance change reaches the title at
        // the next showItem.
        const auto& a = appearance();
        m_titleLabel->setTextColor(a.titleColor.value_or(blackColor()));
        m_titleLabel->setFont(a.titleFont.value_or(platform::Font::boldSystemFont(17)));
        addSubview(m_titleLabel);
    }
    setNeedsLayout();
    layoutIfNeeded();
}

void UINavigationBar::layoutSubviews()
{
    const Rect b = bounds();
    double leftEdge = 8, rightEdge = b.width() - 8;
    if (m_left) {
        Rect f = m_left->frame();
        m_left->setFrame(Rect(8, (b.height() - f.height()) / 2, f.width(), f.height()));
        leftEdge = 8 + f.width();
    }
    if (m_right) {
        Rect f = m_right->frame();
        m_right->setFrame(Rect(b.width() - 8 - f.width(), (b.height() - f.height()) / 2, f.width(), f.height()));
        rightEdge = b.width() - 8 - f.width();
    }
    if (m_titleView) {
        // A title view keeps its own frame (the screens place it themselves).
        return;
    }
    // The wider side is reserved on both sides to keep the title centred. In a 320-wide bar with a
    // left view of 60 and a right view of 40, the sides need 68 and 48, so the title starts at 68
    // and is 184 wide.
    double side = std::max(leftEdge, b.width() - rightEdge);
    m_titleLabel->setFrame(Rect(side, 0, std::max(0.0, b.width() - 2 * side), b.height()));
}

EdgeInsets UINavigationBar::drawingOutsets() const
{
    // These must match what drawRect paints outside the bounds.
    return EdgeInsets{kStatusBarHeight, 0, m_shadow ? m_shadow->size().height : 0, 0};
}

void UINavigationBar::drawRect(cairo_t* cr, Rect)
{
    const Rect b = bounds();
    if (m_background) {
        // The bar's picture also covers the status bar above it.
        drawImage(cr, *m_background, Rect(0, -kStatusBarHeight, b.width(), b.height() + kStatusBarHeight));
    } else {
        // The appearance tint is looked up at each draw, unlike the title's colour.
        Color c = m_barTint ? *m_barTint : appearance().barTintColor.value_or(rgb(247, 247, 247));
        fillRect(cr, Rect(0, -kStatusBarHeight, b.width(), b.height() + kStatusBarHeight), c);
    }
    if (m_shadow)
        drawImage(cr, *m_shadow, Rect(0, b.height(), b.width(), m_shadow->size().height));
}

} // namespace ui
