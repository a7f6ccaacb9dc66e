// The room screen's lines from the room's records: public lines, which wait
// their turn in the overlay's one line buffer for the chat list, the gift
// banners or the danmaku lane; newcomers, private lines, likes and level-ups.
#include "live_room/VMDirectSeedingCtrl.h"

#include "live_room/LoggedInUserAndRoom.h"
#include "live_room/VMDirectCoverView.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMMessageItem.h"
#include "model/VMTempData.h"
#include "model/VMUserItem.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

using logged_in_user_and_room::currentRoom;
using logged_in_user_and_room::loggedInUser;

// One like is shown per 0.1 s over every room screen of the process.
std::atomic<bool>& likeGateOpen()
{
    // A function-local static is built once even if threads race to the first call. It starts
    // open, so the first like passes.
    static std::atomic<bool> open{true};
    return open;
}

} // namespace

void VMDirectSeedingCtrl::newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user)
{
    if (!user || !m_coverView)
        return;
    const auto me = loggedInUser();
    const auto anchor = XXBiliVideoView::roomAnchor();
    // The logged-in user and the anchor get no entry line. If one of them is unknown, only that
    // half of the test falls away.
    if ((me && me->ID == user->ID) || (anchor && anchor->ID == user->ID))
        return;
    auto line = std::make_shared<VMMessageItem>();
    line->fromID = user->ID;
    line->fromName = user->name();
    line->setMessageWithChatType(0, user->ID, 0, {}, {}, "进入房间");
    m_coverView->updateMessage(line);
}

void VMDirectSeedingCtrl::OnPublicChatNotify(Message item)
{
    if (!item || !m_coverView)
        return;
    switch (item->chatType()) {
    case 0:
    case 7:
    case 10:
        m_coverView->updateMessage(item);
        break;
    case 8:
        // Kind 8 alone does not prove a gift: the cast decides, and a line of another class is
        // listed like the plain kinds instead of waiting for a banner.
        if (std::dynamic_pointer_cast<VMGiftMessagetItem>(item))
            m_coverView->updateLaneMessage(item);
        else
            m_coverView->updateMessage(item);
        break;
    default:
        // Danmaku, and the kinds nothing shows, which still take their turn.
        m_coverView->updateLaneMessage(item);
        break;
    }
}

// Picks the display for one lane line: kind 16 goes to the danmaku lane, a gift to m_giftBanners
// or, without that, to this screen's own banners. Other kinds show nothing.
void VMDirectSeedingCtrl::showLaneMessage(const Message& item)
{
    if (!item)
        return;
    if (item->chatType() == 16) {
        if (m_danmakuLane)
            m_danmakuLane->addNewItemStack(item);
        return;
    }
    const auto gift = item->chatType() == 8 ? std::dynamic_pointer_cast<VMGiftMessagetItem>(item) : nullptr;
    if (gift && m_giftBanners)
        m_giftBanners->sendGiftTestWithItem(gift);
    else if (gift)
        sendGiftTestWithItem(gift);
}

void VMDirectSeedingCtrl::OnPrivateChatNotify(Message item)
{
    if (!item || item->chatType() != 2 || !m_coverView)
        return;
    m_coverView->updateMessage(item);
}

void VMDirectSeedingCtrl::makeNoOnZan()
{
    likeGateOpen() = true;
}

// Takes the shared gate, arms its reopening, then shows the like on the main thread. With a 0.1 s
// gate, likes at 0, 40 and 120 ms show twice: the second finds the gate closed and is dropped, not
// queued.
void VMDirectSeedingCtrl::OnSendLikeNotify(int64_t userId)
{
    bool open = true;
    // Test and close are one atomic step, so of several threads arriving together one wins; a
    // separate load and store could let two through.
    if (!likeGateOpen().compare_exchange_strong(open, false))
        return;
    // The callback captures no screen, because the gate is shared by the process and this room may
    // be gone when it fires.
    platform::MainLoop::main().postDelayed(kLikeGate, platform::UserSession::bound([] { makeNoOnZan(); }));
    if (platform::isMainThread()) {
        likeOnMain(userId);
        return;
    }
    onMain([userId](VMDirectSeedingCtrl& room) { room.likeOnMain(userId); });
}

void VMDirectSeedingCtrl::likeOnMain(int64_t userId)
{
    if (m_likeAnimation)
        m_likeAnimation->startWithLevel(1, 1);
    // The animation above runs for each like that gets this far, but a user id already in the list
    // adds no second chat line.
    if (std::find(_likeMessageIds.begin(), _likeMessageIds.end(), userId) != _likeMessageIds.end())
        return;
    _likeMessageIds.push_back(userId);
    auto line = std::make_shared<VMMessageItem>();
    line->randoms = int32_t(m_random() % 5);
    line->setMessageWithChatType(17, userId, 0, {}, {}, "点亮了爱心");
    // The item's own setter keeps the kinds of received lines only.
    line->setChatType(17);
    line->content = "点亮了爱心";
    // A user the room does not know leaves fromName unset; the line is still shown.
    if (const auto room = currentRoom())
        if (const auto user = room->userItemWithId(userId))
            line->fromName = user->name();
    if (m_coverView)
        m_coverView->updateMessage(line);
}

void VMDirectSeedingCtrl::OnLiveZovuLevelExpChangeNotify(int32_t type, int64_t userId, const std::string&,
                                                         int32_t baseLevel, int32_t level, int64_t exp, int32_t effect)
{
    if (!m_coverView)
        return;
    const std::shared_ptr<VMUserItem> subject =
        VMTempData::instance().isMine ? std::static_pointer_cast<VMUserItem>(loggedInUser()) : XXBiliVideoView::roomAnchor();
    const bool isSubject = subject && subject->ID == userId;
    // This stands before the effect test, so the subject's exp reaches the overlay even when no
    // level-up is announced.
    if (type == 2 && isSubject)
        m_coverView->setAcceptGiftExp(exp);
    if (effect != 1)
        return;
    if (!isSubject) {
        if (const auto room = currentRoom()) {
            // Sorting comes before the copy, so the overlay gets the new order. The pointer passed
            // on is to a local and is good only during the call.
            room->sortFansList();
            const auto fans = room->getFansList();
            m_coverView->refreshUserList(&fans);
        }
    }
    // The order flips here: the event carries baseLevel before level, levelUpMessage takes level
    // first. Both are int32_t, so a swap would still compile.
    levelUpMessage(level, baseLevel, type, userId);
    m_coverView->refreshAnchorLevel();
}

void VMDirectSeedingCtrl::levelUpMessage(int32_t level, int32_t power, int32_t levelType, int64_t userId)
{
    auto line = std::make_shared<VMMessageItem>();
    char text[32];
    // In UTF-8 the text needs at most 9 + 2 + 11 + 1 = 23 bytes, the longest int32_t included, so
    // 32 is enough.
    std::snprintf(text, sizeof text, "升级到LV%d", level);
    line->setMessageWithChatType(15, userId, 0, {}, {}, text);
    // Type 1 fills the givenGift pair; any other type fills the acceptGift pair, so a new type
    // would land there too.
    if (levelType == 1) {
        line->givenGiftLevel = level;
        line->givenGiftBase = power;
    } else {
        line->acceptGiftBase = power;
        line->acceptGiftLevel = level;
    }
    line->levelType = levelType;
    if (m_coverView)
        m_coverView->updateLevelupMessage(line);
}
