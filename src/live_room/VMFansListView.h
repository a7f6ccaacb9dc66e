// The audience strip of the overlay's top bar: the room's audience as round
// avatars with their wealth badges, in the order the room gives; a tap opens
// the user card. It also finds an audience member by id for the chat-line
// links. The overlay hands it each new audience list. Main thread only.
#pragma once

#include "live_room/LiveRoomPanels.h"
#include "platform/CallbackScope.h"
#include "platform/ui/UICollectionView.h"
#include "platform/ui/UIView.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace ui {
class UIViewController;
}
class MyButton;
class VMUserItem;

class VMFansListView : public ui::UIView,
                       public ui::UICollectionViewDataSource,
                       public ui::UICollectionViewDelegate,
                       public VMDirectAudienceStrip {
public:
    static constexpr double kItemWidth = 47;
    static constexpr double kItemHeight = 35;
    static constexpr double kAvatar = 35;
    static constexpr int64_t kAvatarTag = 12306;
    static constexpr int64_t kBadgeTag = 10010;

    explicit VMFansListView(ui::Rect frame);
    ~VMFansListView() override;
    std::string className() const override { return "VMFansListView"; }

    void setFrame(ui::Rect frame) override;
    void setParentController(std::weak_ptr<ui::UIViewController> c) { m_parentController = std::move(c); }
    // The room screen, as the overlay gives it.
    void setParentController(VMDirectSeedingCtrl* controller) override;
    VMDirectSeedingCtrl* parentController() const override;

    // A copy of the list is shown; a null list changes nothing.
    void refreshData(const std::vector<std::shared_ptr<VMUserItem>>* users);
    void refreshData(const std::vector<std::shared_ptr<VMUserItem>>& users) override { refreshData(&users); }
    // The anchor from the room's users, anyone else from the shown list; the
    // block is not called when no one has the id.
    void getUserItemWith(int64_t userId, const Lookup& callBack) override;
    void doHeadClick(MyButton& button);

    size_t numberOfItemsInSection(ui::UICollectionView&, size_t section) override;
    std::shared_ptr<ui::UICollectionViewCell> cellForItemAtIndexPath(ui::UICollectionView&, ui::IndexPath path) override;

    const std::shared_ptr<ui::UICollectionView>& collectionView() const { return m_collectionView; }
    const std::vector<std::shared_ptr<VMUserItem>>& dataArray() const { return m_dataArray; }

private:
    void buildLayout();
    void showAvatar(const std::shared_ptr<MyButton>& button, const VMUserItem& user);

    std::shared_ptr<ui::UICollectionView> m_collectionView;
    std::vector<std::shared_ptr<VMUserItem>> m_dataArray;
    std::weak_ptr<ui::UIViewController> m_parentController;
    // Avatar addresses asked for since their users came into the strip.
    std::set<std::string, std::less<>> m_askedAvatars;

    // Last: the avatars it asked for reach the strip only while it lives.
    platform::CallbackScope m_scope;
};
