// The overlay's grid of round avatars: the users on the room's mics, each
// with its mic number, then the users the caller adds (the mic queue); a tap
// on an avatar opens the user's card. Made by the overlay for its mic panel.
// Main thread only.
#pragma once

#include "live_room/UserGridView.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ui {
class UIViewController;
}
class UIInfoButton;
class VMUserItem;

class VMMicListView : public UserGridView {
public:
    static constexpr double kItemWidth = 50;
    static constexpr double kItemHeight = 55;
    static constexpr double kAvatar = 50;
    static constexpr double kBadge = 12;
    static constexpr int64_t kAvatarTag = 201662;
    static constexpr int64_t kBadgeTag = 201663;
    static constexpr const char* kCellIdentifier = "UICollectionViewCell";
    static constexpr const char* kHeaderIdentifier = "VMMicListViewCell";

    explicit VMMicListView(ui::Rect frame);
    std::string className() const override { return "VMMicListView"; }

    // The room's speakers, then `users` (none for nil).
    void refreshData(const std::vector<std::shared_ptr<VMUserItem>>* users);
    // The index of the mic the user speaks on; INT64_MAX when none.
    static int64_t indexWithUid(int64_t userId);
    void doHeadClick(UIInfoButton& button);

    ui::UIViewController* parentController() const { return _parentController; }
    void setParentController(ui::UIViewController* controller) { _parentController = controller; }


private:
    void fillCell(ui::UIView& content, const std::shared_ptr<VMUserItem>& user) override;

    // Cleared by the overlay before its controller goes.
    ui::UIViewController* _parentController = nullptr;
};
