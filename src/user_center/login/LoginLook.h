// What the login screens share: the look of their text fields, icon areas and
// eye buttons, the submit button, UTF-16 lengths, and weak references back to
// a screen from a block. Main thread only.
#pragma once

#include "platform/ui/UIButton.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

#include <memory>
#include <string>

namespace LoginLook {

inline constexpr const char* kNetworkFailure = "网络连接失败，请检查网络设置";

// The accent of the code button and the avatar ring.
ui::Color accent();
ui::Color fieldBorder();  // 229, 229, 229
ui::Color divider();      // 153, 153, 153

// A white field with rounded, bordered corners and the given font.
std::shared_ptr<ui::UITextField> field(const std::string& placeholder, const platform::Font& font, double radius);
// The field's left view: an area of the size holding the icon (left edge
// iconLeft, centred vertically) and a 0.5 x 15 divider whose right edge lies
// dividerRight inside the area's right edge.
void iconArea(ui::UITextField& field, const std::string& icon, ui::Size size, double iconLeft, double dividerRight);
// The wide submit button of the login screens.
std::shared_ptr<ui::UIButton> submitButton(const std::string& title);
double submitButtonHeight();
// The eye area at the password field's right end, and the switch it makes.
std::shared_ptr<ui::UIButton> eyeButton(ui::UIView& parent, ui::Rect passwordFrame);
void changeEye(ui::UITextField& password, ui::UIButton& eye);

// Length in UTF-16 units, as the limits count.
size_t length16(const std::string& text);
// The first n characters (UTF-8 code points) of the text.
std::string prefixChars(const std::string& text, size_t n);
size_t charCount(const std::string& text);

} // namespace LoginLook
