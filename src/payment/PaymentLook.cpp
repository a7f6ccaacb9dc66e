/*
 * Builds the payment screens' small views: lines, action buttons, tappable underlined texts and
 * plain labels. A line is added to its parent at once; the others are returned unattached, so the
 * caller must add them. Taps run the closure handed in, which the view's handler keeps.
 */
#include "payment/PaymentLook.h"

#include "foundation/WQSize.h"
#include "platform/ui/NSAttributedString.h"
#include "platform/ui/UIGestureRecognizer.h"

namespace PaymentLook {

std::shared_ptr<ui::UIView> addLine(ui::UIView& parent, ui::Rect frame, ui::Color colour)
{
    auto line = ui::make<ui::UIView>(frame);
    line->setBackgroundColor(colour);
    parent.addSubview(line);
    return line;
}

std::shared_ptr<ui::UIButton> actionButton(const std::string& title, double width, double y,
                                           std::function<void()> action)
{
    // `width` is the container's, not the button's: 320 gives a button 280 wide, with 20 left on
    // each side.
    auto button = ui::make<ui::UIButton>(ui::Rect(20, y, width - 40, kRowHeight));
    button->setBackgroundColor(accent());
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    button->setCornerRadius(2);
    button->addTarget(nullptr, [action = std::move(action)](ui::UIControl&) { action(); },
                      ui::ControlEventTouchUpInside);
    return button;
}

std::shared_ptr<ui::UILabel> linkLabel(const std::string& text, double size, double centreX, double y,
                                       std::function<void()> action)
{
    const auto font = platform::Font::systemFont(size);
    // The measured width centres the box: a text 60 wide around 160 starts at 130.
    const double width = WQSize::sizeWithFontByHeight(text, font, 10).width;
    // Tall enough for the glyphs and their underline: a 10-point box clips them.
    auto link = ui::make<ui::UILabel>(ui::Rect(centreX - width / 2, y, width, size + 4));
    ui::NSAttributedString underlined(text, font, linkColour());
    // The range covers the whole text; the link target stays empty because the recognizer below
    // handles the tap.
    underlined.addLink({}, linkColour(), ui::NSRange{0, underlined.length()}, true);
    link->setText(text);
    link->setFont(font);
    link->setTextColor(linkColour());
    // Set after the plain text, font and colour, since in UIKit setting those later would override
    // the underlined styling.
    link->setAttributedText(underlined);
    link->setTextAlignment(platform::TextAlignment::Center);
    // UIKit labels ignore touches by default; without this the recognizer would get no taps.
    link->setUserInteractionEnabled(true);
    link->addGestureRecognizer(
        ui::make<ui::UITapGestureRecognizer>([action = std::move(action)](ui::UIGestureRecognizer&) { action(); }));
    return link;
}

std::shared_ptr<ui::UILabel> label(ui::Rect frame, const std::string& text, platform::Font font, ui::Color colour,
                                   platform::TextAlignment alignment)
{
    auto l = ui::make<ui::UILabel>(frame);
    l->setText(text);
    l->setFont(std::move(font));
    l->setTextColor(colour);
    l->setTextAlignment(alignment);
    return l;
}

} // namespace PaymentLook
