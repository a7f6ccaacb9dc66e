/*
 * Builds the laid-out text of a level-up message and hosts the label and picture for it. The
 * builders are static and touch no view: they return a text container and leave the label alone.
 * Layout then fits the label to its content and centres it vertically.
 */
#include "live_room/XXlevelupMessageView.h"

#include "app_kit/level/XXLevelCenter.h"
#include "app_kit/level/XXLevelView.h"
#include "model/VMBaseMessageItem.h"

XXlevelupMessageView::XXlevelupMessageView(ui::Rect frame) : ui::UIView(frame)
{
    m_imageView = ui::make<ui::UIImageView>(ui::Rect(0, 0, 0, 0));
    addSubview(m_imageView);
    auto label = ui::make<ui::AttributedLabel>(bounds());
    label->setClipsToBounds(true);
    label->setCornerRadius(5);
    addSubview(label);
    // Held weakly, so layoutSubviews has to lock and test it.
    m_label = label;
}

std::shared_ptr<ui::TextContainer> XXlevelupMessageView::updateWithMessageItem(
    const std::shared_ptr<VMBaseMessageItem>& item)
{
    if (!item || item->chatType() != 15)
        return nullptr;
    return updateUserLevelUp(*item);
}

std::shared_ptr<ui::TextContainer> XXlevelupMessageView::updateUserLevelUp(VMBaseMessageItem& item)
{
    // Index 0 is a blank, 1 and 2 are "恭喜" and 3 is the blank that kBadgeIndex names. Changing
    // this lead means changing that constant; the length of the name does not matter.
    const std::string text = " 恭喜 " + item.fromName + " " + item.zovuMessageContent().value_or(std::string());
    platform::Font font = platform::Font::systemFont(16);
    font.weight = 0.1;
    ui::NSAttributedString string(text, font, ui::whiteColor());
    const auto badge = setUpChatLevelView(item);
    if (badge)
        string.addView(badge, badge->frame().size, ui::NSRange{kBadgeIndex, 1});
    auto container = std::make_shared<ui::TextContainer>(std::move(string));
    container->setLinesSpacing(2);
    container->layoutForWidth(ui::mainScreenBounds().width());
    return container;
}

std::shared_ptr<XXLevelView> XXlevelupMessageView::setUpChatLevelView(VMBaseMessageItem& item)
{
    // Type 2 shows the accepted-gift level, any other type the given-gift level.
    const bool charm = item.levelType == 2;
    auto badge = XXLevelCenter::levelViewWithType(0, charm);
    if (!badge)
        return nullptr;
    const ui::Size size = charm ? badge->setUpDataWithLevel(item.acceptGiftLevel, true, item.acceptGiftBase)
                                : badge->setUpDataWithLevel(item.givenGiftLevel, false, item.givenGiftBase);
    // The caller reserves room in the text from this frame, so it must be set before returning.
    badge->setFrame(ui::Rect(0, 0, size.width, size.height));
    badge->layoutIfNeeded();
    return badge;
}

void XXlevelupMessageView::layoutSubviews()
{
    ui::UIView::layoutSubviews();
    const auto label = m_label.lock();
    if (!label)
        return;
    label->setFrame(bounds());
    // Fitting starts from the full bounds; a label 20 high in a view of 30 then lands at y = 5.
    label->sizeToFit();
    const ui::Rect f = label->frame();
    label->setFrame(ui::Rect(f.x(), (bounds().height() - f.height()) / 2, f.width(), f.height()));
}
