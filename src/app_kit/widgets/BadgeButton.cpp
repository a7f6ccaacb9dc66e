/*
 * Styles the button once the base setup has run, and fits its frame to the text whenever a title
 * is set. The width depends on the font and insets set in awakeFromNib, so that has to come first.
 */
#include "app_kit/widgets/BadgeButton.h"

#include "foundation/UIImageWQExtention.h"
#include "foundation/WQSize.h"
#include "platform/ui/UIImage.h"

void BadgeButton::awakeFromNib()
{
    UIButton::awakeFromNib();
    setBackgroundColor(ui::clearColor());
    titleLabel().setFont(platform::Font::systemFont(13));
    setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    setTitleColor(ui::whiteColor(), ui::ControlStateHighlighted);
    setTitleEdgeInsets(ui::EdgeInsets{5, 7, 5, 5});
    ui::UIImagePtr badge;
    // Without the picture, badge stays null and both states get no background.
    if (auto image = WQExtention::stretchableImageNamed("common_btn_badge", ui::UIImage::bundle()))
        badge = ui::UIImage::withBitmap(std::move(*image), "common_btn_badge");
    setBackgroundImage(badge, ui::ControlStateNormal);
    setBackgroundImage(badge, ui::ControlStateHighlighted);
}

void BadgeButton::setTitle(const std::string& title, unsigned state)
{
    UIButton::setTitle(title, state);
    const ui::EdgeInsets insets = titleEdgeInsets();
    // A title measured 20 points wide gives 20 + 7 + 5 = 32; the origin stays, so the badge grows
    // to the right.
    const double width = WQSize::sizeWithFontByHeight(title, titleLabel().font(), 18).width + insets.left + insets.right;
    const ui::Rect f = frame();
    setFrame(ui::Rect(f.x(), f.y(), width, 18));
}
