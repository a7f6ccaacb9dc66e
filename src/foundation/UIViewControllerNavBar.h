// The bar buttons and search field every screen in a navigation controller
// puts in its navigation item: custom buttons at least 44 points wide and
// 44 high, 14-point titles, and a translucent rounded search box. What they
// make belongs to the screen's navigation item. Main thread only.
#pragma once

#include "platform/ui/UIImage.h"
#include "platform/ui/UITextField.h"
#include "platform/ui/UIViewController.h"

#include <functional>
#include <memory>
#include <string>

namespace NavBar {

constexpr int64_t kSearchContainerTag = 59123;
constexpr int64_t kSearchFieldTag = 10004;

void setLeftButtonWithImage(ui::UIViewController& screen, ui::UIImagePtr image, ui::UIImagePtr hImage,
                            std::function<void()> action);
void setRightButtonWithImage(ui::UIViewController& screen, ui::UIImagePtr image, ui::UIImagePtr hImage,
                             std::function<void()> action);
void setRightButtonWithTitle(ui::UIViewController& screen, const std::string& title, std::function<void()> action);
void setRightButtonWithTitleColor(ui::UIViewController& screen, const std::string& title,
                                  std::function<void()> action, ui::Color color);
// The search container becomes the title view; answers its text field, whose
// events the caller connects.
std::shared_ptr<ui::UITextField> setSearchWithPTitle(ui::UIViewController& screen, const std::string& placeholder);

} // namespace NavBar
