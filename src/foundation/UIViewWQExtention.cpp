/*
 * Covers a view with a tappable container holding one centred line of text, or takes that
 * container away. The tag is looked up first and decides whether there is anything to do, so
 * repeating a call with the same flag changes nothing.
 */
#include "foundation/UIViewWQExtention.h"

#include "platform/ui/UILabel.h"

namespace WQExtention {

void zovuNoResult(ui::UIView& view, bool display, std::function<void(ui::UIGestureRecognizer&)> clickAction)
{
    ui::UIView* existing = view.viewWithTag(kNoResultTag);
    if (!display) {
        if (existing)
            existing->removeFromSuperview();
        return;
    }
    if (existing)
        return;
    const ui::Rect bounds = view.bounds();
    auto container = ui::make<ui::UIView>(bounds);
    container->setUserInteractionEnabled(true);
    container->addGestureRecognizer(ui::make<ui::UITapGestureRecognizer>(std::move(clickAction)));
    container->setTag(kNoResultTag);
    // Half of the height left beside the 20-point label goes above it: in a view 480 high it
    // starts at 230.
    auto label = ui::make<ui::UILabel>(ui::Rect(bounds.x(), (bounds.height() - 20) * 0.5, bounds.width(), 20));
    label->setNumberOfLines(99);
    label->setBackgroundColor(ui::clearColor());
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setTextColor(ui::rgb(235, 235, 235));
    label->setFont(platform::Font::systemFont(17));
    label->setText("暂无数据");
    // All four margins flex and the size does not, so the label stays centred when the container
    // is resized.
    label->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleTopMargin
                               | ui::FlexibleBottomMargin);
    container->addSubview(label);
    view.addSubview(container);
}

} // namespace WQExtention
