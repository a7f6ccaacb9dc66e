/*
 * Builds the subviews of one bubble from a message and its sender, and turns a tap on the avatar
 * into a request for the user card. updateMessageItem stores both objects and has bulidLayout make
 * the text, avatar, badge and name. The text label has no frame until updateUIWithState gives it
 * one, so that call must come second. The avatar button carries the sender in userInfo, where
 * doHeadClick picks him up.
 */
#include "live_room/XXYDanMuItemView.h"

#include "app_kit/level/XXLevelCenter.h"
#include "live_room/LiveRoomPanelServices.h"
#include "live_room/VMDirectUserInfoOpener.h"
#include "live_room/mButton.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMessageItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"
#include "platform/ui/UIFontExtention.h"
#include "platform/ui/UIViewController.h"
#include "platform/ui/WebImage.h"

#include <algorithm>
#include <functional>

namespace {

constexpr double kAvatar = 50;
constexpr double kBadge = 13.5;

bool isRoomAnchor(int64_t id)
{
    auto me = VMWebClientManager::defaultWebClient().currentUserItem();
    auto room = me ? me->currentRoomItem() : nullptr;
    if (!room)
        return false;
    // anchorUserItem is tested and read under the room's lock, so both uses see the same anchor.
    std::scoped_lock hold(room->userListLock);
    return room->anchorUserItem && room->anchorUserItem->ID == id;
}

} // namespace

void XXYDanMuItemView::updateMessageItem(std::shared_ptr<VMMessageItem> message, std::shared_ptr<VMUserItem> userItem)
{
    // Neither pointer may be null, as bulidLayout dereferences both. It also adds new subviews at
    // each call, so a bubble is filled once.
    m_message = std::move(message);
    m_userItem = std::move(userItem);
    bulidLayout();
    setCornerRadius(25);
}

void XXYDanMuItemView::bulidLayout()
{
    setBackgroundColor(ui::withAlpha(ui::blackColor(), 0.4));
    setClipsToBounds(true);
    const VMUserItem& sender = *m_userItem;
    // The avatar's border and the name share this colour, taken from the sender; the badge's
    // levels come from the message.
    const ui::Color levelColour = XXLevelCenter::getLevelBgColorWithType(0, sender.givenGiftBase);

    m_itemLabel = ui::make<ui::UILabel>();
    m_itemLabel->setTextColor(ui::whiteColor());
    m_itemLabel->setTextAlignment(platform::TextAlignment::Left);
    // U+0002 holds the place of an inline picture that a bubble does not draw.
    std::string text = m_message->content;
    text.erase(std::remove(text.begin(), text.end(), '\x02'), text.end());
    m_itemLabel->setText(text);
    m_itemLabel->setLabelShadowOffset({0, 1});
    m_itemLabel->setShadowColor(ui::withAlpha(ui::blackColor(), 0.6));
    m_itemLabel->setFont(Extention::pingfangRFontWithSize(14));
    m_itemLabel->setUserInteractionEnabled(false);
    addSubview(m_itemLabel);

    m_head = ui::make<mButton>(ui::Rect(0, 0, kAvatar, kAvatar));
    // The mask keeps the tag within 31 bits. std::hash values differ between library
    // implementations, so the number must not be written down elsewhere.
    m_head->setTag(int64_t(std::hash<std::string>{}("btn") & 0x7fffffff));
    m_head->userInfo = m_userItem;
    m_head->setCornerRadius(kAvatar / 2);
    m_head->setClipsToBounds(true);
    m_head->setBorderWidth(1);
    m_head->setBorderColor(levelColour);
    m_head->addTarget(this, [this](ui::UIControl& c) { doHeadClick(static_cast<mButton&>(c)); },
                      ui::ControlEventTouchUpInside);
    // Held weakly so that a picture still loading does not keep the button alive; if the button is
    // gone by then, the callback does nothing.
    std::weak_ptr<mButton> weakHead = m_head;
    WebImage::setBackgroundImageWithURL(m_head, sender.smallHeadUrl(), ui::ControlStateNormal,
                                        ui::UIImage::imageNamed("Default_Image"), [weakHead](ui::UIImagePtr image) {
                                            auto head = weakHead.lock();
                                            if (!image && head)
                                                head->setBackgroundImage(ui::UIImage::imageNamed("Default_Image"),
                                                                         ui::ControlStateNormal);
                                        });
    addSubview(m_head);

    // When isFangjian() is true nobody gets the anchor's badge; otherwise either of the two tests
    // is enough.
    const bool isZhubo =
        LiveRoomPanelServices::shared().isFangjian() ? false : (isRoomAnchor(sender.ID) || VMTempData::instance().isMine);
    auto badge = XXLevelCenter::levelViewWithType(0, isZhubo);
    badge->setTag(10010);
    if (isZhubo)
        badge->setUpDataWithLevel(m_message->acceptGiftLevel, true, m_message->acceptGiftBase);
    else
        badge->setUpDataWithLevel(m_message->givenGiftLevel, false, m_message->givenGiftBase);
    badge->setFrame(ui::Rect(kAvatar + 7, 5, kBadge, kBadge));

    m_nameLabel = ui::make<ui::UILabel>(ui::Rect(badge->frame().maxX() + 3, badge->frame().y() + 1, 200, 15));
    // Replaces the y given above: the badge's centre is 5 + 13.5 / 2 = 11.75, so the 15 high label
    // starts at 4.25.
    m_nameLabel->setCenter({m_nameLabel->center().x, badge->center().y});
    m_nameLabel->setText(sender.name().empty() ? std::to_string(sender.ID) : sender.name());
    m_nameLabel->setLabelShadowOffset({0, 1});
    m_nameLabel->setShadowColor(ui::blackColor());
    m_nameLabel->setTextColor(levelColour);
    m_nameLabel->setFont(Extention::pingfangMFontWithSize(13));
    addSubview(m_nameLabel);
    addSubview(badge);
}

void XXYDanMuItemView::updateUIWithState(bool, ui::Rect frame)
{
    // Only the frame's width is used. 77 is kTextX plus 20 left free at the right end: a bubble
    // 182 wide gets a label of 105.
    m_itemLabel->setFrame(ui::Rect(kTextX, kTextY, frame.width() - 77, 15));
}

void XXYDanMuItemView::doHeadClick(mButton& sender)
{
    VMDirectUserInfoOpener::Request request;
    // The local shared pointer keeps the controller alive while open() works with the raw one in
    // the request.
    auto parent = m_parentController.lock();
    request.parentController = parent.get();
    request.isInRoom = false;
    request.noFollowEnable = false;
    request.item = sender.userInfo;
    VMDirectUserInfoOpener::open(request);
}
