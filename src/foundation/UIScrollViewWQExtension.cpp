/*
 * Shows or removes a picture-and-text placeholder inside a scroll view, with the container's tag
 * as the only record of whether one is present.
 */
#include "foundation/UIScrollViewWQExtension.h"

#include "foundation/UIViewWQExtention.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIViewExtension.h"

namespace WQExtension {

void zovuNoFocusResult(ui::UIScrollView& list, bool display, const std::string& text, const std::string& imageName)
{
    ui::UIView* existing = list.viewWithTag(WQExtention::kNoResultTag);
    if (!display) {
        if (existing)
            existing->removeFromSuperview();
        return;
    }
    // A placeholder already there is kept as it is, so a new text or picture shows only after a
    // call with display off.
    if (existing)
        return;
    ui::UIImagePtr image = ui::UIImage::imageNamed(imageName);
    const ui::Size imageSize = image ? image->size() : ui::Size{};
    auto container = ui::make<ui::UIView>(ui::Rect(0, 0, Extension::width(list), imageSize.height + 40));
    container->setTag(WQExtention::kNoResultTag);
    auto picture = ui::make<ui::UIImageView>(ui::Rect(0, 165, imageSize.width, imageSize.height));
    picture->setImage(image);
    Extension::setCenterX(*picture, Extension::width(*container) * 0.5);
    // The label hangs 15 points below the picture, so its place follows the picture's height: 100
    // high puts it at 165 + 100 + 15 = 280.
    auto label = ui::make<ui::UILabel>(
        ui::Rect(0, Extension::y(*picture) + Extension::height(*picture) + 15, Extension::width(*container), 16));
    label->setFont(platform::Font::systemFont(16));
    label->setBackgroundColor(ui::clearColor());
    label->setText(text);
    label->setTextAlignment(platform::TextAlignment::Center);
    label->setTextColor(ui::rgb(212, 212, 212));
    container->addSubview(label);
    container->addSubview(picture);
    Extension::setCenterX(*container, Extension::width(list) * 0.5);
    list.addSubview(container);
}

} // namespace WQExtension
