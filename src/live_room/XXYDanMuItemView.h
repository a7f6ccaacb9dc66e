// One danmaku bubble: the sender's round avatar (a tap opens his card), his
// level badge and name in his level's colour, and the line's text. The lane
// makes, places and flies it. Main thread only.
#pragma once

#include "platform/ui/UILabel.h"
#include "platform/ui/UIView.h"

#include <memory>

namespace ui {
class UIViewController;
}
class VMMessageItem;
class VMUserItem;
class mButton;

class XXYDanMuItemView : public ui::UIView {
public:
    static constexpr double kHeight = 50;
    static constexpr double kTextX = 57;
    static constexpr double kTextY = 30;

    using ui::UIView::UIView;
    std::string className() const override { return "XXYDanMuItemView"; }

    void setParentController(std::weak_ptr<ui::UIViewController> controller) { m_parentController = std::move(controller); }
    // Keeps both and builds the bubble with rounded ends.
    void updateMessageItem(std::shared_ptr<VMMessageItem> message, std::shared_ptr<VMUserItem> userItem);
    // The text's place for a bubble of the frame's width; isMine changes nothing.
    void updateUIWithState(bool isMine, ui::Rect frame);
    // Opens the sender's user card.
    void doHeadClick(mButton& sender);

    const std::shared_ptr<ui::UILabel>& itemLabel() const { return m_itemLabel; }
    const std::shared_ptr<ui::UILabel>& nameLabel() const { return m_nameLabel; }
    const std::shared_ptr<mButton>& headButton() const { return m_head; }

private:
    void bulidLayout();

    std::shared_ptr<VMMessageItem> m_message;
    std::shared_ptr<VMUserItem> m_userItem;
    std::shared_ptr<ui::UILabel> m_itemLabel;
    std::shared_ptr<ui::UILabel> m_nameLabel;
    std::shared_ptr<mButton> m_head;
    std::weak_ptr<ui::UIViewController> m_parentController;
};
