/*
 * Builds buttons and a search box and hangs them on a screen's navigation item. The public button
 * setters differ only in how the button is made and which side it goes to; they all end in one
 * shared installer that aligns the content, connects the action and wraps the button in a bar
 * item. Once the item is changed, the navigation controller, if there is one, is asked to update
 * its bar.
 */
#include "foundation/UIViewControllerNavBar.h"

#include "foundation/WQSize.h"
#include "platform/ui/UIBarButtonItem.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UINavigationController.h"

#include <algorithm>

namespace NavBar {

namespace {

enum class Side { Left, Right };

// Content is pushed to the outer edge, so a narrow icon sits at the end of its button while the
// button keeps its full width. A second button for the same side replaces the item set before.
void install(ui::UIViewController& screen, const std::shared_ptr<ui::UIButton>& button, Side side,
             std::function<void()> action)
{
    button->setContentHorizontalAlignment(side == Side::Left ? ui::HorizontalAlignment::Left
                                                             : ui::HorizontalAlignment::Right);
    button->setContentVerticalAlignment(ui::VerticalAlignment::Center);
    // The lambda holds its own copy of the action, so the caller's function need not outlive this
    // call. An empty action is not connected, because calling an empty std::function throws.
    if (action)
        button->addTarget(&screen, [action](ui::UIControl&) { action(); }, ui::ControlEventTouchUpInside);
    auto item = std::make_shared<ui::UIBarButtonItem>(button);
    item->setBackgroundVerticalPositionAdjustment(0);
    if (side == Side::Left)
        screen.navigationItem().leftBarButtonItem = item;
    else
        screen.navigationItem().rightBarButtonItem = item;
    // Must follow the assignment above, so that the update finds the new item. A screen outside a
    // navigation controller just keeps the item.
    if (auto* nav = screen.navigationController())
        nav->updateNavigationBar();
}

// A null image gives a 44 by 44 button. An image 60 wide widens it to 60, but the height stays 44
// whatever the image's own height.
std::shared_ptr<ui::UIButton> imageButton(const ui::UIImagePtr& image, const ui::UIImagePtr& hImage)
{
    const double width = std::max(44.0, image ? image->size().width : 0.0);
    auto button = ui::make<ui::UIButton>(ui::Rect(0, 0, width, 44));
    button->setImage(image, ui::ControlStateNormal);
    button->setImage(hImage, ui::ControlStateHighlighted);
    return button;
}

std::shared_ptr<ui::UIButton> titleButton(const std::string& title, ui::Color color)
{
    const platform::Font font = platform::Font::systemFont(14);
    // Measured in the same font that the title label gets below; if the two differed, the width
    // would no longer fit the text. A title measuring 30 gets 44, one measuring 70 gets 70.
    const double width = std::max(44.0, WQSize::sizeWithFontByHeight(title, font, 44).width);
    auto button = ui::make<ui::UIButton>(ui::Rect(0, 0, width, 44));
    button->titleLabel().setFont(font);
    button->setTitleColor(color, ui::ControlStateNormal);
    button->setTitleColor(color, ui::ControlStateHighlighted);
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitle(title, ui::ControlStateHighlighted);
    return button;
}

} // namespace

void setLeftButtonWithImage(ui::UIViewController& screen, ui::UIImagePtr image, ui::UIImagePtr hImage,
                            std::function<void()> action)
{
    install(screen, imageButton(image, hImage), Side::Left, std::move(action));
}

void setRightButtonWithImage(ui::UIViewController& screen, ui::UIImagePtr image, ui::UIImagePtr hImage,
                             std::function<void()> action)
{
    install(screen, imageButton(image, hImage), Side::Right, std::move(action));
}

void setRightButtonWithTitle(ui::UIViewController& screen, const std::string& title, std::function<void()> action)
{
    install(screen, titleButton(title, ui::whiteColor()), Side::Right, std::move(action));
}

void setRightButtonWithTitleColor(ui::UIViewController& screen, const std::string& title,
                                  std::function<void()> action, ui::Color color)
{
    install(screen, titleButton(title, color), Side::Right, std::move(action));
}

std::shared_ptr<ui::UITextField> setSearchWithPTitle(ui::UIViewController& screen, const std::string& placeholder)
{
    const double screenWidth = ui::mainScreenBounds().width();
    // A 375-point screen gives 375 - 120 = 255; a 414-point one gives 414 - 130 = 284.
    const double width = screenWidth > 375 ? screenWidth - 130 : screenWidth - 120;
    auto container = ui::make<ui::UIView>(ui::Rect(60, 8, width, 28));
    container->setTag(kSearchContainerTag);
    container->setBackgroundColor(ui::rgb(126, 67, 149, 0.5));
    // Half of the 28-point height, which makes the ends fully round; change the two together.
    container->setCornerRadius(14);
    container->setClipsToBounds(true);
    screen.navigationItem().titleView = container;

    // Starts 8 points in and is 30 narrower than the container: a 255-point box holds a 225-point
    // field with 22 points free on its right.
    auto field = ui::make<ui::UITextField>(ui::Rect(8, 0, width - 30, 28));
    field->setBackgroundColor(ui::clearColor());
    field->setPlaceholder(placeholder);
    field->setPlaceholderTextColor(ui::Color{235 / 255.0, 157 / 255.0, 1, 0.5});
    field->setTag(kSearchFieldTag);
    field->setContentMode(ui::ContentMode::Center);
    auto magnifier = ui::make<ui::UIImageView>(ui::UIImage::imageNamed("music_search"));
    magnifier->setContentMode(ui::ContentMode::Center);
    // With centred content, the 10 extra points leave 5 on each side of the icon, keeping the text
    // off it.
    ui::Rect f = magnifier->frame();
    magnifier->setFrame(ui::Rect(f.x(), f.y(), f.width() + 10, f.height()));
    field->setLeftView(magnifier);
    container->addSubview(field);
    if (auto* nav = screen.navigationController())
        nav->updateNavigationBar();
    return field;
}

} // namespace NavBar
