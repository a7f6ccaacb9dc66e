/*
 * Builds the views the login screens share and measures and cuts the texts typed into them, as
 * free functions without state of their own. The field and the submit button come back with empty
 * frames, so the caller has to place them. iconArea hangs a view on a field's left side, and the
 * field class below reads that view's width to start the text after it. The eye works in two
 * parts: eyeButton makes it, and changeEye has to be called on its tap.
 */
#include "user_center/login/LoginLook.h"

#include "platform/Utf16.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIImageView.h"

#include <algorithm>

namespace LoginLook {

namespace {

// Text and placeholder start after the icon area and stop before the eye.
class LoginTextField : public ui::UITextField {
public:
    using ui::UITextField::UITextField;
    // A side view takes room in Always mode alone. With bounds 300 wide and a left view of 60, the
    // text starts at 60 and is 240 wide; side views wider than the bounds give width 0, not a
    // negative one.
    ui::Rect textRectForBounds(ui::Rect bounds) const override
    {
        const double left = leftView() && leftViewMode() == ui::ViewMode::Always ? leftView()->frame().width() : 0;
        const double right = rightView() && rightViewMode() == ui::ViewMode::Always ? rightView()->frame().width() : 0;
        return ui::Rect(bounds.x() + left, bounds.y(), std::max(0.0, bounds.width() - left - right), bounds.height());
    }
};

} // namespace

ui::Color accent() { return ui::rgb(216, 61, 255); }
ui::Color fieldBorder() { return ui::rgb(229, 229, 229); }
ui::Color divider() { return ui::rgb(153, 153, 153); }

std::shared_ptr<ui::UITextField> field(const std::string& placeholder, const platform::Font& font, double radius)
{
    std::shared_ptr<ui::UITextField> f = ui::make<LoginTextField>(ui::Rect());
    f->setBackgroundColor(ui::whiteColor());
    f->setClipsToBounds(true);
    f->setCornerRadius(radius);
    f->setBorderWidth(0.5);
    f->setBorderColor(fieldBorder());
    f->setFont(font);
    f->setPlaceholder(placeholder);
    return f;
}

// A missing icon counts as 0 x 0, and the divider still appears. In an area 60 wide with
// dividerRight 10 the divider starts at 49.5 and ends at 50.
void iconArea(ui::UITextField& field, const std::string& icon, ui::Size size, double iconLeft, double dividerRight)
{
    auto area = ui::make<ui::UIView>(ui::Rect(0, 0, size.width, size.height));
    auto image = ui::UIImage::imageNamed(icon);
    const ui::Size iconSize = image ? image->size() : ui::Size{0, 0};
    auto view = ui::make<ui::UIImageView>(
        ui::Rect(iconLeft, (size.height - iconSize.height) / 2, iconSize.width, iconSize.height));
    view->setImage(image);
    area->addSubview(view);
    auto line = ui::make<ui::UIView>(ui::Rect(size.width - dividerRight - 0.5, (size.height - 15) / 2, 0.5, 15));
    line->setBackgroundColor(divider());
    area->addSubview(line);
    field.setLeftView(area);
    field.setLeftViewMode(ui::ViewMode::Always);
}

// Reads the same picture as submitButton's normal state, so a frame of this height shows it
// unstretched vertically.
double submitButtonHeight()
{
    auto image = ui::UIImage::imageNamed("login_button_bg_normal");
    return image ? image->size().height : 44;
}

std::shared_ptr<ui::UIButton> submitButton(const std::string& title)
{
    auto button = ui::make<ui::UIButton>(ui::Rect());
    button->setBackgroundImage(ui::UIImage::imageNamed("login_button_bg_normal"), ui::ControlStateNormal);
    button->setBackgroundImage(ui::UIImage::imageNamed("login_button_bg_down"), ui::ControlStateHighlighted);
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitleColor(ui::whiteColor(), ui::ControlStateNormal);
    button->titleLabel().setFont(Extention::pingfangRFontWithSize(16));
    // The opposite insets move the title up by 8 points and leave the content height as it is.
    button->setContentEdgeInsets(ui::EdgeInsets{-8, 0, 8, 0});
    return button;
}

// The area becomes a subview of parent, not of the field, so passwordFrame must be in parent's
// coordinates. Add the field first, or it covers the eye.
std::shared_ptr<ui::UIButton> eyeButton(ui::UIView& parent, ui::Rect passwordFrame)
{
    constexpr double kAreaWidth = 55;
    constexpr double kInset = 7.5;
    auto area = ui::make<ui::UIView>(
        ui::Rect(passwordFrame.maxX() - kAreaWidth, passwordFrame.y(), kAreaWidth, passwordFrame.height()));
    auto image = ui::UIImage::imageNamed("closeEyesIcon");
    const ui::Size size = image ? image->size() : ui::Size{24, 24};
    auto button = ui::make<ui::UIButton>(ui::Rect(kInset, (passwordFrame.height() - size.height) / 2, size.width,
                                                  size.height));
    button->setImage(image, ui::ControlStateNormal);
    area->addSubview(button);
    parent.addSubview(area);
    return button;
}

// The icon follows the state after the flip. eyeButton starts with the closed eye, so the field
// must start secure for the two to agree.
void changeEye(ui::UITextField& password, ui::UIButton& eye)
{
    password.setSecureTextEntry(!password.isSecureTextEntry());
    password.setKeyboardType(1);
    eye.setImage(ui::UIImage::imageNamed(password.isSecureTextEntry() ? "closeEyesIcon" : "openEyesIcon"),
                 ui::ControlStateNormal);
}

// A character beyond U+FFFF takes two units here but counts once in charCount.
size_t length16(const std::string& text) { return platform::utf16::toUtf16(text).size(); }

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9 and counts as 1.
size_t charCount(const std::string& text)
{
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

// Cuts just before the lead byte of character n + 1, so no character is split: "aéb" with n = 2
// stops at byte 3 and gives "aé". A text of n characters or fewer comes back whole.
std::string prefixChars(const std::string& text, size_t n)
{
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == n)
                return text.substr(0, i);
            ++seen;
        }
    }
    return text;
}

} // namespace LoginLook
