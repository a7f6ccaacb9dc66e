/*
 * Shows the audience in a horizontal collection view fed from a copied user list. A refresh
 * replaces the copy, forgets the asked avatar addresses of users who are gone and reloads, after
 * which the collection view calls back for its cells. A cell is built from the cached avatar or a
 * default picture, and a missing avatar is downloaded and put into the visible cells that still
 * show its address. Taps and lookups by id work on the same user objects that the cells show.
 */
#include "live_room/VMFansListView.h"

#include "app_kit/level/XXLevelCenter.h"
#include "foundation/VMWebClientManager.h"
#include "live_room/MyButton.h"
#include "live_room/VMDirectSeedingCtrl.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMUserItem.h"
#include "platform/ui/UICollectionViewCell.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/WebImage.h"
#include "web_api/ServerURL.h"

namespace {

const char* const kCellIdentifier = "UICollectionViewCell";

// The address does more than load the picture: it is also the key in m_askedAvatars and the test
// for whether a cell still shows the same user. Its three uses must therefore get the same string
// for the same user. Robots get an address built from their id and sex in place of a stored head.
std::string avatarURL(const VMUserItem& user)
{
    if (user.isRobot)
        return ServerURL::apiHost() + "userinfo/getuserinfo/rebotvartar.html?user_id=" + std::to_string(user.ID)
               + "&sex=" + std::to_string(user.sexType);
    return user.smallHeadUrl();
}

} // namespace

VMFansListView::VMFansListView(ui::Rect frame)
    : ui::UIView(frame)
{
    buildLayout();
}

VMFansListView::~VMFansListView()
{
    // The collection view is shared and collectionView() hands it out, so it can outlive this
    // view. Its links back here are cut first, or it would call a destroyed object.
    if (m_collectionView) {
        m_collectionView->setDataSource(nullptr);
        m_collectionView->setCollectionDelegate(nullptr);
    }
}

void VMFansListView::buildLayout()
{
    ui::UICollectionViewFlowLayout layout;
    layout.itemSize = {kItemWidth, kItemHeight};
    layout.minimumInteritemSpacing = 0;
    layout.minimumLineSpacing = 0;
    layout.scrollDirection = ui::ScrollDirection::Horizontal;
    m_collectionView = ui::make<ui::UICollectionView>(bounds(), layout);
    m_collectionView->setBackgroundColor(ui::clearColor());
    m_collectionView->setShowsHorizontalScrollIndicator(false);
    m_collectionView->setShowsVerticalScrollIndicator(false);
    m_collectionView->setDataSource(this);
    m_collectionView->setCollectionDelegate(this);
    m_collectionView->registerClass(kCellIdentifier);
    addSubview(m_collectionView);
}

void VMFansListView::setFrame(ui::Rect frame)
{
    if (m_collectionView)
        m_collectionView->setFrame(ui::Rect(0, 0, frame.width(), frame.height()));
    ui::UIView::setFrame(frame);
}

void VMFansListView::refreshData(const std::vector<std::shared_ptr<VMUserItem>>* users)
{
    if (!users)
        return;
    m_dataArray = *users;
    // A user who left the strip is a new appearance when they come back.
    std::set<std::string, std::less<>> present;
    // The set is rebuilt from the new list, so a user whose head address has changed counts as new
    // and the new address can be asked for.
    for (const auto& user : m_dataArray)
        if (user)
            present.insert(avatarURL(*user));
    std::erase_if(m_askedAvatars, [&](const std::string& url) { return !present.contains(url); });
    m_collectionView->reloadData();
}

void VMFansListView::showAvatar(const std::shared_ptr<MyButton>& button, const VMUserItem& user)
{
    const std::string url = avatarURL(user);
    ui::UIImagePtr picture = url.empty() ? nullptr : WebImage::cachedImage(url);
    button->setImage(picture ? picture : ui::UIImage::imageNamed("Default_Image"), ui::ControlStateNormal);
    // Each new audience list (every few seconds) rebuilds the cells: the
    // strip asks for an avatar once while its user stays, so that one whose
    // address fails is not asked for again at every list.
    if (picture || url.empty() || !m_askedAvatars.insert(url).second)
        return;
    // The reply looks for its button by address instead of holding the one passed in, because a
    // reload may have replaced that button or given its cell to another user. Two visible users
    // with the same address both get the picture from one download. A cell scrolled out of sight
    // is skipped here and looks in the cache when it is next built.
    WebImage::downloadImage(
        url,
        m_scope.bind([this, url](ui::UIImagePtr image) {
            if (!image)
                return;
            for (const auto& cell : m_collectionView->visibleCells()) {
                auto* shown = dynamic_cast<MyButton*>(cell->contentView().viewWithTag(kAvatarTag));
                if (shown && shown->info && avatarURL(*shown->info) == url)
                    shown->setImage(image, ui::ControlStateNormal);
            }
        }),
        WebImage::RetryFailed);
}

void VMFansListView::setParentController(VMDirectSeedingCtrl* controller)
{
    m_parentController = controller ? controller->weak_from_this() : std::weak_ptr<ui::UIViewController>();
}

VMDirectSeedingCtrl* VMFansListView::parentController() const
{
    // The lock lasts only for this expression, so the caller gets a plain pointer that does not
    // keep the controller alive. It is null when the controller is gone or is of another type.
    return dynamic_cast<VMDirectSeedingCtrl*>(m_parentController.lock().get());
}

void VMFansListView::getUserItemWith(int64_t userId, const Lookup& callBack)
{
    auto me = VMWebClientManager::defaultWebClient().currentUserItem();
    auto room = me ? me->currentRoomItem() : nullptr;
    int64_t anchorId = 0;
    if (room) {
        // The lock covers just the reading of the anchor's id. It is released before
        // userItemWithId and the callback, so neither runs with it held.
        std::scoped_lock hold(room->userListLock);
        anchorId = room->anchorUserItem ? room->anchorUserItem->ID : 0;
    }
    // For the anchor's id the room's answer is final: if the room has no such user, the shown list
    // is not tried and the callback stays uncalled. An anchor id of 0 means no anchor, so a lookup
    // of 0 goes on to the list.
    if (room && anchorId != 0 && anchorId == userId) {
        if (auto user = room->userItemWithId(userId))
            if (callBack)
                callBack(true, user);
        return;
    }
    for (const auto& user : m_dataArray)
        if (user && user->ID == userId) {
            if (callBack)
                callBack(true, user);
            return;
        }
}

void VMFansListView::doHeadClick(MyButton& button)
{
    VMDirectUserInfoOpener::Request request;
    // This local keeps the controller alive until open returns, as the request carries only a
    // plain pointer to it.
    auto parent = m_parentController.lock();
    request.parentController = parent.get();
    request.noFollowEnable = false;
    request.isInRoom = true;
    request.item = button.info;
    VMDirectUserInfoOpener::open(request);
}

size_t VMFansListView::numberOfItemsInSection(ui::UICollectionView&, size_t) { return m_dataArray.size(); }

std::shared_ptr<ui::UICollectionViewCell> VMFansListView::cellForItemAtIndexPath(ui::UICollectionView& view,
                                                                                 ui::IndexPath path)
{
    auto cell = view.dequeueReusableCell(kCellIdentifier, path);
    const auto& user = m_dataArray.at(path.row);
    // A reused cell gets a new avatar and badge rather than updated ones.
    for (int64_t tag : {kBadgeTag, kAvatarTag})
        while (ui::UIView* old = cell->contentView().viewWithTag(tag))
            old->removeFromSuperview();

    auto button = ui::make<MyButton>(ui::Rect(0, 0, kAvatar, kAvatar));
    button->setTag(kAvatarTag);
    button->info = user;
    button->setBackgroundColor(ui::clearColor());
    button->setCornerRadius(17);
    button->setClipsToBounds(true);
    button->addTarget(this, [this](ui::UIControl& c) { doHeadClick(static_cast<MyButton&>(c)); },
                      ui::ControlEventTouchUpInside);
    showAvatar(button, *user);

    auto badge = XXLevelCenter::levelViewWithType(1, false);
    badge->setTag(kBadgeTag);
    const ui::Size size = badge->setUpDataWithLevel(user->givenGiftLevel, false, user->givenGiftBase);
    // The badge shares the avatar's bottom edge and sticks out 10 past its right edge. A badge of
    // 20 x 12 starts at (25, 23) and ends at (45, 35), still inside the 47-wide cell.
    badge->setFrame(ui::Rect(kAvatar - size.width + 10, kAvatar - size.height, size.width, size.height));
    cell->contentView().addSubview(button);
    cell->contentView().addSubview(badge);
    return cell;
}
