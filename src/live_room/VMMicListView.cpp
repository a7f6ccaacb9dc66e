/*
 * Fills the grid's shared _dataArray with the speakers found on the room's mics, followed by the
 * caller's users, and reloads the grid. Each cell is then drawn through fillCell, which asks the
 * room again for the user's mic number. A cell's number therefore reflects the mics at the time it
 * is drawn, while the order of users stays as it was at the last refresh.
 */
#include "live_room/VMMicListView.h"
#include "live_room/LoggedInUserAndRoom.h"

#include "app_kit/level/XXLevelCenter.h"
#include "foundation/VMWebClientManager.h"
#include "live_room/UIInfoButton.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/WebImage.h"

#include <limits>

namespace {

using logged_in_user_and_room::currentRoom;

} // namespace

VMMicListView::VMMicListView(ui::Rect frame)
    : UserGridView(frame, ui::Size{kItemWidth, kItemHeight}, {kCellIdentifier, kHeaderIdentifier})
{
}

void VMMicListView::refreshData(const std::vector<std::shared_ptr<VMUserItem>>* users)
{
    // The old list is dropped even when there is no room or no users, so the grid can become
    // empty. Mics without a speaker, or with one whose id is 0, add no cell. The two parts are not
    // compared, so a user in both appears twice.
    _dataArray.clear();
    if (const auto room = currentRoom())
        for (const auto& mic : room->micListCopy())
            if (auto speaker = mic ? mic->speakerUserItem() : nullptr; speaker && speaker->ID != 0)
                _dataArray.push_back(std::move(speaker));
    if (users)
        for (const auto& user : *users)
            if (user)
                _dataArray.push_back(user);
    _collectionView->reloadData();
}

// The first mic with this speaker gives the number. The largest int64 stands for none, which
// leaves 0 usable as a real mic index.
int64_t VMMicListView::indexWithUid(int64_t userId)
{
    if (const auto room = currentRoom())
        for (const auto& mic : room->micListCopy())
            if (const auto speaker = mic ? mic->speakerUserItem() : nullptr; speaker && speaker->ID == userId)
                return mic->micIndex;
    return std::numeric_limits<int64_t>::max();
}

void VMMicListView::fillCell(ui::UIView& content, const std::shared_ptr<VMUserItem>& user)
{
    for (int64_t tag : {kBadgeTag, kAvatarTag})
        while (ui::UIView* old = content.viewWithTag(tag)) {
            // A tag search starts with the view itself, so it can return the content view. That
            // one must stay in its cell, and without the break the loop would go on finding it.
            if (old == &content)
                break;
            old->removeFromSuperview();
        }

    auto avatar = ui::make<UIInfoButton>(ui::Rect(0, 0, kAvatar, kAvatar));
    makeRoundHead(*avatar, kAvatarTag, user);
    avatar->setBorderWidth(1);
    avatar->setBorderColor(XXLevelCenter::getLevelBgColorWithType(0, user->acceptGiftBase));
    // The handler is stored in the button, so a shared pointer to the button in it would keep the
    // button alive for good.
    std::weak_ptr<UIInfoButton> weakButton = avatar;
    avatar->addTarget(this, [this, weakButton](ui::UIControl&) {
        if (const auto button = weakButton.lock())
            doHeadClick(*button);
    }, ui::ControlEventTouchUpInside);
    WebImage::setBackgroundImageWithURL(avatar, user->smallHeadUrl(), ui::ControlStateNormal,
                                        ui::UIImage::imageNamed("Default_Image"));
    content.addSubview(avatar);

    const int64_t index = indexWithUid(user->ID);
    // The test is on the mic, not on which part of the list the user came from: a queued user who
    // also speaks on a mic gets the number too. The 12-wide badge starts at 38 and so ends at the
    // avatar's corner, at 50.
    if (index != std::numeric_limits<int64_t>::max()) {
        auto badge = ui::make<ui::UIView>(ui::Rect(kAvatar - kBadge, kAvatar - kBadge, kBadge, kBadge));
        badge->setBackgroundColor(ui::rgb(216, 61, 255));
        badge->setCornerRadius(kBadge / 2);
        badge->setTag(kBadgeTag);
        badge->setUserInteractionEnabled(false);
        auto number = ui::make<ui::UILabel>(badge->bounds());
        number->setFont(Extention::pingfangMFontWithSize(9));
        number->setTextColor(ui::whiteColor());
        number->setTextAlignment(platform::TextAlignment::Center);
        number->setText(std::to_string(index));
        badge->addSubview(number);
        content.addSubview(badge);
    }
}

void VMMicListView::doHeadClick(UIInfoButton& button)
{
    // The pointer form of any_cast gives null when the button holds another type or nothing, where
    // the value form would throw.
    const auto* user = std::any_cast<std::shared_ptr<VMUserItem>>(&button.info());
    if (!user || !*user)
        return;
    VMDirectUserInfoOpener::Request request;
    request.parentController = _parentController;
    // Like the danmaku head, the mic list opens the card as one not in the
    // room: only the audience strip, the anchor's head and chat links do.
    request.isInRoom = false;
    request.noFollowEnable = false;
    request.item = *user;
    VMDirectUserInfoOpener::open(request);
}
