/*
 * Fills in a chat line's two ends from the current room, tracks whether it was read and words its
 * age. setValues() needs fromID and toID set first, and copies the users' fields, so the line
 * keeps showing them as they were at that moment.
 */
#include "model/VMBaseMessageItem.h"

#include "foundation/VMDateCategory.h"
#include "model/ModelContext.h"
#include "model/UserItemChangeLock.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/NotificationCenter.h"

VMBaseMessageItem::VMBaseMessageItem() = default;

VMBaseMessageItem::~VMBaseMessageItem() = default;

void VMBaseMessageItem::setValues()
{
    if (auto room = model::currentRoom()) {
        // The line may be made off the main thread, where the items are changed.
        if (auto to = room->userItemWithId(toID)) {
            // Held for this block only. Both ends can share a stripe, or be the same user, and
            // locking one std::mutex twice on a thread is not allowed, so this lock must go before
            // the sender's is taken.
            std::lock_guard lock(model::userItemChangeLock(*to));
            toName = to->name();
            toVipLevel = to->vipLevel;
            toPeerLevel = to->peerLevel;
            toPowerLevel = to->power;
            toIsWeekStar = to->isWeekStar;
            toIsSeller = to->isSeller;
            toSource = to->loginSource;
        }
        if (auto from = room->userItemWithId(fromID)) {
            std::lock_guard lock(model::userItemChangeLock(*from));
            fromName = from->name();
            fromVipLevel = from->vipLevel;
            fromPeerLevel = from->peerLevel;
            fromPowerLevel = from->power;
            fromIsWeekStar = from->isWeekStar;
            fromIsSeller = from->isSeller;
            fromSource = from->loginSource;
            givenGiftExp = from->givenGiftExp;
            givenGiftBase = from->givenGiftBase;
            givenGiftLevel = from->givenGiftLevel;
            acceptGiftExp = from->acceptGiftExp;
            acceptGiftBase = from->acceptGiftBase;
            acceptGiftLevel = from->acceptGiftLevel;
        }
    }
    // The fixed names come after the lookups and so win over a name found in the room.
    if (toID == 0)
        toName = platform::Bundle::main().localizedString("BASE_MESSAGE_TITLE1", "所有人");
    if (fromID == 1)
        fromName = platform::Bundle::main().localizedString("BASE_MESSAGE_TITLE2", "神秘人");
    // Last resort for an unknown or nameless user: id 123 is shown as "123".
    if (toName.empty())
        toName = std::to_string(toID);
    if (fromName.empty())
        fromName = std::to_string(fromID);
}

void VMBaseMessageItem::setIsRead(bool read)
{
    // Only the change from unread to read posts, so marking a line twice sends a single -1. With
    // nobody logged in the line counts as another user's.
    if (!m_isRead && read) {
        auto me = model::loggedInUserId();
        if (!me || *me != fromID)
            postNotificationNewPrivateMessage(-1);
    }
    m_isRead = read;
}

void VMBaseMessageItem::postNotificationNewPrivateMessage(std::any object)
{
    platform::NotificationCenter::defaultCenter().postOnMain("newPrivateMessage", std::move(object));
}

std::optional<std::string> VMBaseMessageItem::newMessageTime() const
{
    if (!createDate)
        return std::nullopt;
    if (!VMDateCategory::isCurrentDay(*createDate))
        return VMDateCategory::dateDayString(*createDate);
    // Started minutes are counted: 59 seconds gives the one-minute text, 60 the two-minute text,
    // and from 300 on the time of day is shown. A date slightly ahead of the clock gives a
    // negative age and also lands in the first step.
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - *createDate).count();
    auto& bundle = platform::Bundle::main();
    if (seconds < 60)
        return bundle.localizedString("TITME_TITLE1", "1分钟前");
    if (seconds < 120)
        return bundle.localizedString("TITME_TITLE2", "2分钟前");
    if (seconds < 180)
        return bundle.localizedString("TITME_TITLE3", "3分钟前");
    if (seconds < 240)
        return bundle.localizedString("TITME_TITLE4", "4分钟前");
    if (seconds < 300)
        return bundle.localizedString("TITME_TITLE5", "5分钟前");
    return VMDateCategory::timeString(*createDate);
}

// An empty text, not nullopt, is the answer for kinds that do not override this.
std::optional<std::string> VMBaseMessageItem::zovuHeadContent()
{
    return std::string();
}

std::optional<std::string> VMBaseMessageItem::zovuMessageContent()
{
    return std::string();
}

std::optional<std::string> VMBaseMessageItem::zovuPrivateHeadContent()
{
    return std::string();
}
