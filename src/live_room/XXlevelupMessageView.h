// The level-up line of the room's level-up lane: a background picture and a
// laid-out text " 恭喜 name LVn" with the user's level badge after "恭喜".
// The overlay keeps one and reuses it for every entry. Main thread only.
#pragma once

#include "platform/ui/AttributedLabel.h"
#include "platform/ui/TextContainer.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIView.h"

#include <memory>

class VMBaseMessageItem;
class XXLevelView;

class XXlevelupMessageView : public ui::UIView {
public:
    // Where the badge sits: the blank between "恭喜" and the name.
    static constexpr size_t kBadgeIndex = 3;

    explicit XXlevelupMessageView(ui::Rect frame);
    std::string className() const override { return "XXlevelupMessageView"; }

    ui::AttributedLabel* label() const { return m_label.lock().get(); }
    const std::shared_ptr<ui::UIImageView>& imageView() const { return m_imageView; }

    // The laid-out line of a level-up message (kind 15); null for any other kind.
    static std::shared_ptr<ui::TextContainer> updateWithMessageItem(const std::shared_ptr<VMBaseMessageItem>& item);
    static std::shared_ptr<ui::TextContainer> updateUserLevelUp(VMBaseMessageItem& item);
    static std::shared_ptr<XXLevelView> setUpChatLevelView(VMBaseMessageItem& item);

    void layoutSubviews() override;

private:
    std::weak_ptr<ui::AttributedLabel> m_label;
    std::shared_ptr<ui::UIImageView> m_imageView;
};
