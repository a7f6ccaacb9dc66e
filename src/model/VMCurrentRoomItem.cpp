/*
 * Holds the live state of the room the user is in: users, mics, chat lines, gifts and media
 * servers. Incoming lines are sorted into lists by their kind, users are entered into several
 * lists at once, and readers get copies of the lists taken under the matching mutex. Methods whose
 * names end in Locked expect the caller to hold that mutex already. Changes to the recent gifts
 * are made under giftListLock and written to the archive after it is released, with a generation
 * number that keeps an older list from replacing a newer one.
 */
#include "model/VMCurrentRoomItem.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/WQExtension.h"
#include "model/ModelContext.h"
#include "model/TextFormat.h"
#include "model/VMAVSInfoItem.h"
#include "model/VMBaseMessageItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMFireWorksMessageItem.h"
#include "model/VMGiftItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMRoomWebClientDelegate.h"
#include "model/VMSourceGiftCategoryItem.h"
#include "model/VMUserItem.h"
#include "foundation/VMUitily.h"
#include "platform/Bundle.h"
#include "platform/ImageCache.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserSession.h"
#include "platform/NotificationCenter.h"
#include "platform/XPath.h"

#include <algorithm>
#include <atomic>

VMCurrentRoomItem::VMCurrentRoomItem(const VMRoomItem& room)
{
    // initBase() runs second, so a field that both calls set ends with the value given there.
    initWithRoomItem(room);
    initBase();
}

VMCurrentRoomItem::~VMCurrentRoomItem()
{
    VLOG_DEBUG("%s", "");
    // The lists release their items with the members; logged on the way out too.
    VLOG_DEBUG("%s", "");
}

void VMCurrentRoomItem::initBase()
{
    // Takes no lock: during construction no other thread can have the object yet.
    avsInfoList.clear();
    roomIPInfo = nlohmann::json::object();
    currentMicIndex = 1;
    userList.clear();
    fansList.clear();
    micOrderList.clear();
    publicMessageList.clear();
    privatePhoneMessageList.clear();
    privateMessageList.clear();
    speakerMessageList.clear();
    chatVerifyURL.clear();
    micList.clear();
    salutatory.clear();
    topic.clear();
    allowFlowers = true;
    isSucGetGiftList = false;
    sourceGiftList.clear();
    allowPublicChat = true;
    recentUserList.clear();
    managerUserList.clear();
    anchorUserList.clear();
    anchorUserList.reserve(10);
    phoneUserList.clear();
    phoneUserList.reserve(10);
    currentGifTopType = 0;
    defaultToGiftUser = 0;
    defaultToGiftCount = 0;
    defaultToGiftItem.reset();
}

void VMCurrentRoomItem::setValusWithToken(int32_t newToken, int32_t roomState, int64_t roomProperty,
    std::string newTopic, std::string newSalutatory)
{
    VLOG_INFO("room token %d", static_cast<int>(Roomtoken));
    Roomtoken = static_cast<uint32_t>(newToken);
    // Bit 0 allows flowers and bit 1 public chat: a state of 3 allows both, 2 only the chat. The
    // whole number is kept in state as well.
    allowFlowers = (roomState & 1) != 0;
    allowPublicChat = (roomState & 2) != 0;
    state = roomState;
    property = roomProperty;
    topic = std::move(newTopic);
    salutatory = std::move(newSalutatory);
}

void VMCurrentRoomItem::setValueWithDic(const nlohmann::json& dic)
{
    using WQExtension::objectForKey;
    ipString = VMNSNULLCategory::stringValue(objectForKey(dic, "ip"));
    port = VMNSNULLCategory::intValue(objectForKey(dic, "port"));
    isLock = VMNSNULLCategory::boolValue(objectForKey(dic, "lock"));
    name = VMStringCategory::currentAppLocatiString(objectForKey(dic, "roomName"));
}

std::string VMCurrentRoomItem::navTitle() const
{
    // A room named Lobby with id 12 gives "Lobby(12)".
    return model::format("%@(%lld)", {name, ID});
}

void VMCurrentRoomItem::sendPrivateTipMessage(const std::string& text)
{
    VLOG_DEBUG("%s", text.c_str());
}

std::shared_ptr<VMUserItem> VMCurrentRoomItem::userItemWithId(int64_t userId)
{
    // The logged-in user is answered from the session, so the lookup works for them even when they
    // are not in the room's list, and without taking userListLock.
    if (auto me = model::loggedInUser(); me && me->ID == userId)
        return me;
    std::lock_guard lock(userListLock);
    return userList.findId(userId);
}

std::optional<std::string> VMCurrentRoomItem::nameWithID(int64_t userId)
{
    // Id 0 stands for everyone and is answered before any lookup.
    if (userId == 0)
        return platform::Bundle::main().localizedString("FLOWER_MESSAGE16", "所有人");
    if (auto me = model::loggedInUserId(); me && *me == userId)
        return platform::Bundle::main().localizedString("FLOWER_MESSAGE15", "我");
    std::lock_guard lock(userListLock);
    // Unknown and nameless users both give nullopt, which leaves the fallback text to the caller.
    const auto user = userList.findId(userId);
    if (!user || user->name().empty())
        return std::nullopt;
    return user->name();
}

int32_t VMCurrentRoomItem::photoNumWithID(int64_t userId)
{
    auto user = userItemWithId(userId);
    // The stored number: asking the user's own getter would come back here for a -1.
    return user ? user->storedPhoneNum() : 0;
}

// ---------------------------------------------------------------------------

namespace {

constexpr size_t kPublicMessageLimit = 30;
constexpr size_t kPrivateMessageLimit = 50;
constexpr size_t kRecentGiftLimit = 20;
constexpr int32_t kHighestMicIndex = 13;
constexpr const char* kRecentGiftArchive = "path_recent_Gift_List";

template <typename List, typename Mutex>
List copyUnder(Mutex& mutex, const List& list)
{
    // The result is built before the guard is destroyed, so the copy is complete when the lock is
    // released. Only the pointers are copied; the items stay shared with the room.
    std::lock_guard lock(mutex);
    return list;
}

template <typename T>
void eraseObject(std::vector<std::shared_ptr<T>>& list, const std::shared_ptr<T>& object)
{
    // Compares pointers, not ids: another object for the same user stays in the list.
    std::erase(list, object);
}

int64_t attributeInt64(const platform::XmlNode& element, const char* key)
{
    return VMNSNULLCategory::longLongValue(nlohmann::json(element.attribute(key)));
}

int32_t attributeInt32(const platform::XmlNode& element, const char* key)
{
    return VMNSNULLCategory::intValue(nlohmann::json(element.attribute(key)));
}

// Writes of the recent-gift archive come from several threads and rooms; the
// newest list wins whatever order the writers reach the file in.
std::mutex recentGiftArchiveLock;
uint64_t recentGiftArchiveWritten = 0;          // guarded by recentGiftArchiveLock
// Atomic because numbers are drawn under a room's own giftListLock, which does not exclude other
// rooms.
std::atomic<uint64_t> recentGiftArchiveGeneration {0};

} // namespace

// --- Messages ---------------------------------------------------------------

void VMCurrentRoomItem::addMessageItem(std::shared_ptr<VMBaseMessageItem> item)
{
    if (!item)
        return;
    addMessageItemPart(item);
}

void VMCurrentRoomItem::addMessageItemPart(const std::shared_ptr<VMBaseMessageItem>& item)
{
    const auto me = model::loggedInUserId();
    const auto isMe = [&](int64_t id) { return me && *me == id; };
    bool toPublic = false;

    // Sorts the line by kind. Locks are taken one after another, not nested: the private and
    // speaker lists are finished before publicMessageListLock is taken below. A kind not named
    // here is stored nowhere.
    switch (item->chatType()) {
    case 0:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        toPublic = true;
        break;
    case 1:
    case 2:
    case 11:
        addPrivateMessageItem(item);
        break;
    case 3: {
        std::lock_guard lock(speakerMessageListLock);
        speakerMessageList.push_back(item);
        break;
    }
    case 6:
        // A line of this kind is always public, and joins the private list too when the logged-in
        // user is one of its ends.
        if (isMe(item->toID) || isMe(item->fromID)) {
            addPrivateMessageItem(item);
            // The captured shared_ptr keeps the line alive until the main loop runs the task, and
            // the delegate is looked up only then, since it may be gone by that time.
            platform::MainLoop::main().post(platform::UserSession::bound([item] {
                if (auto delegate = VMRoomWebClientDelegate::roomClientDelegate())
                    delegate->OnPrivateChatNotify(item);
            }));
        }
        toPublic = true;
        break;
    case 9: {
        const auto* fireworks = dynamic_cast<const VMFireWorksMessageItem*>(item.get());
        // Goes to the private list only if it brought at least one point and someone else sent it;
        // the public list gets it either way.
        if (fireworks && fireworks->gainPoint >= 1 && !isMe(item->fromID))
            addPrivateMessageItem(item);
        toPublic = true;
        break;
    }
    case 13:
        if (item->isPublic)
            toPublic = true;
        else
            addPrivateMessageItem(item);
        break;
    default:
        break;
    }

    std::lock_guard lock(publicMessageListLock);
    if (toPublic)
        publicMessageList.push_back(item);
    // Drops from the front until the newest 30 remain: with 31 lines, the range from begin to end
    // - 30 is the first one.
    if (publicMessageList.size() > kPublicMessageLimit)
        publicMessageList.erase(publicMessageList.begin(),
            publicMessageList.end() - static_cast<std::ptrdiff_t>(kPublicMessageLimit));
}

void VMCurrentRoomItem::addPrivateMessageItem(const std::shared_ptr<VMBaseMessageItem>& item)
{
    if (!item)
        return;
    {
        std::lock_guard lock(privatePhoneMessageListSync);
        privatePhoneMessageList.push_back(item);
        while (privatePhoneMessageList.size() > kPrivateMessageLimit) {
            // A line pushed out by the limit of 50 is marked read first. If it was unread and from
            // another user, that posts -1, the counterpart of the 1 posted when it was added.
            auto oldest = privatePhoneMessageList.front();
            if (oldest)
                oldest->setIsRead(true);
            privatePhoneMessageList.erase(privatePhoneMessageList.begin());
        }
    }
    const auto me = model::loggedInUserId();
    // The user's own lines are not announced. With nobody logged in, every line counts as another
    // user's.
    if (!me || *me != item->fromID)
        platform::MainLoop::main().post(platform::UserSession::bound([] { postNotificationNewPrivateMessage(1); }));
}

void VMCurrentRoomItem::postNotificationNewPrivateMessage(std::any object)
{
    platform::NotificationCenter::defaultCenter().post("newPrivateMessage", std::move(object));
}

// --- Users ------------------------------------------------------------------

void VMCurrentRoomItem::addUserItem(std::shared_ptr<VMUserItem> user)
{
    if (!user)
        return;
    // Someone with private messages already has an item in privateMessageList. That item is
    // updated and entered in the room's lists in place of the new one, so the conversation and the
    // room share a single object. The lookup takes and releases privateMessageListLock before
    // userListLock is taken.
    auto partner = UserItemAtPrivateMessageList(user->ID);
    std::shared_ptr<VMUserItem> entry;
    {
        std::lock_guard lock(userListLock);
        VLOG_DEBUG("%s", "");
        if (partner) {
            partner->setUserID(user->ID, user->name(), user->storedPhoneNum(), user->power, user->state(), 0, 0);
            entry = partner;
        } else {
            entry = user;
        }
        userList.push_back(entry);
        // The room's anchor is in userList but is kept out of fansList. Both lists change under
        // the same lock, so a reader cannot see one without the other.
        if (!anchorUserItem || anchorUserItem->ID != user->ID) {
            fansList.push_back(entry);
            VLOG_DEBUG("#######addUserItem userid=%lld", static_cast<long long>(user->ID));
        }
    }
    // From here on entry is used, not user, so that the lists hold the same object. A power of 21
    // or more makes a manager; 20 does not.
    if (entry->power > 20) {
        std::lock_guard lock(managerUserListLock);
        managerUserList.push_back(entry);
    }
    // The answer is carried out of the block so that the user's own message lock is released
    // before recentUserListLock is taken.
    bool hasMessages = false;
    {
        std::lock_guard lock(entry->privateMessageListLock);
        hasMessages = !entry->privateMessageList.empty();
    }
    if (hasMessages) {
        std::lock_guard lock(recentUserListLock);
        recentUserList.push_back(entry);
    }
}

void VMCurrentRoomItem::removeUserItem(std::shared_ptr<VMUserItem> user)
{
    if (!user)
        return;
    removeUserItemAtUserList(user);
}

// The vectors match by pointer, so the caller must pass the item the room holds, which may be the
// conversation partner's item that addUserItem() put in place of its argument. The recent, peer
// and mic order lists and the mics are not touched.
void VMCurrentRoomItem::removeUserItemAtUserList(const std::shared_ptr<VMUserItem>& user)
{
    {
        std::lock_guard lock(userListLock);
        userList.erase(user);
        fansList.erase(user);
    }
    {
        std::lock_guard lock(managerUserListLock);
        eraseObject(managerUserList, user);
    }
    {
        std::lock_guard lock(anchorUserListLock);
        eraseObject(anchorUserList, user);
    }
    std::lock_guard lock(phoneListLock);
    eraseObject(phoneUserList, user);
}

bool VMCurrentRoomItem::isExistUser(int64_t userId)
{
    std::lock_guard lock(userListLock);
    return userList.containsId(userId);
}

void VMCurrentRoomItem::sortFansList()
{
    // Held from the copy to the assignment: a user added in between would otherwise be lost when
    // the sorted list is put back.
    std::lock_guard lock(userListLock);
    auto sorted = fansList.items();
    VMUserItem::stableSortFansList(sorted);
    fansList.assign(sorted);
}

VMCurrentRoomItem::UserList VMCurrentRoomItem::getFansList()
{
    std::lock_guard lock(userListLock);
    return fansList.items();
}

void VMCurrentRoomItem::addAnchoruserItem(std::shared_ptr<VMUserItem> user)
{
    std::lock_guard lock(anchorUserListLock);
    anchorUserList.push_back(std::move(user));
}

void VMCurrentRoomItem::addPhoneuserItem(std::shared_ptr<VMUserItem> user)
{
    std::lock_guard lock(phoneListLock);
    phoneUserList.push_back(std::move(user));
}

void VMCurrentRoomItem::addPeeruserItem(std::shared_ptr<VMUserItem> user)
{
    if (!user)
        return;
    std::lock_guard lock(peerUserListLock);
    if (peerUserList.empty())
        peerUserList.reserve(20);
    // The same object is entered once; adding it again changes nothing.
    if (std::find(peerUserList.begin(), peerUserList.end(), user) == peerUserList.end())
        peerUserList.push_back(std::move(user));
}

bool VMCurrentRoomItem::removePeerUserItem(const std::shared_ptr<VMUserItem>& user)
{
    if (!user)
        return false;
    std::lock_guard lock(peerUserListLock);
    auto it = std::find(peerUserList.begin(), peerUserList.end(), user);
    // False tells the caller that the user was not in the list.
    if (it == peerUserList.end())
        return false;
    peerUserList.erase(it);
    return true;
}

// privateMessageList holds the partners of private conversations, not the messages, so this finds
// a partner by user id.
std::shared_ptr<VMUserItem> VMCurrentRoomItem::UserItemAtPrivateMessageList(int64_t userId)
{
    std::lock_guard lock(privateMessageListLock);
    for (const auto& partner : privateMessageList)
        if (partner && partner->ID == userId)
            return partner;
    return nullptr;
}

std::shared_ptr<VMUserItem> VMCurrentRoomItem::userItemWithGiftPackMark(int32_t mark)
{
    // Answers the first partner, in list order, that has the mark; the partner is asked while the
    // list is locked.
    std::lock_guard lock(privateMessageListLock);
    for (const auto& partner : privateMessageList)
        if (partner && partner->containGiftPackMark(mark))
            return partner;
    return nullptr;
}

// --- Mics -------------------------------------------------------------------

void VMCurrentRoomItem::addMicInfoItem(std::shared_ptr<VMMicInfoItem> mic)
{
    if (!mic)
        return;
    // Stands for an empty seat: id 0 is what isMicFull() looks for. It is prepared before the lock
    // is taken, so the text lookup does not hold up readers of the mics.
    auto placeholder = std::make_shared<VMUserItem>();
    placeholder->ID = 0;
    placeholder->setName(platform::Bundle::main().localizedString("FLOWER_MESSAGE14", "此麦当前无人"));
    std::lock_guard lock(micListLock);
    placeholder->micIndex = mic->micIndex;
    // A mic starts out empty here, whatever speaker it was given before.
    mic->setSpeakerUserItem(std::move(placeholder));
    // Keeps one mic per index: a mic with the index of a held one takes its place in the list, and
    // only a new index lengthens it.
    for (auto& held : micList) {
        if (held && held->micIndex == mic->micIndex) {
            held = std::move(mic);
            return;
        }
    }
    micList.push_back(std::move(mic));
}

void VMCurrentRoomItem::clearMicList()
{
    std::lock_guard lock(micListLock);
    micList.clear();
}

// The caller holds micListLock and keeps it while using the answer if the mic is to be changed, as
// setMicOpenState() does.
std::shared_ptr<VMMicInfoItem> VMCurrentRoomItem::micInfoItemWithMicIndexLocked(int32_t micIndex) const
{
    for (const auto& mic : micList)
        if (mic && mic->micIndex == micIndex)
            return mic;
    return nullptr;
}

std::shared_ptr<VMMicInfoItem> VMCurrentRoomItem::micInfoItemWithMicIndex(int32_t micIndex)
{
    std::lock_guard lock(micListLock);
    return micInfoItemWithMicIndexLocked(micIndex);
}

void VMCurrentRoomItem::setMicOpenState(bool open, int32_t micIndex)
{
    std::lock_guard lock(micListLock);
    if (auto mic = micInfoItemWithMicIndexLocked(micIndex))
        mic->switchMicOpenState(open);
}

void VMCurrentRoomItem::setVideoOpenState(bool open, int32_t micIndex)
{
    std::lock_guard lock(micListLock);
    if (auto mic = micInfoItemWithMicIndexLocked(micIndex))
        mic->switchVideoOpenState(open);
}

bool VMCurrentRoomItem::addSpeakerItem(std::shared_ptr<VMUserItem> user)
{
    if (!user)
        return false;
    VLOG_DEBUG("添加发言人 %lld", static_cast<long long>(user->ID));
    std::lock_guard lock(micListLock);
    // The user's own micIndex chooses the mic. An index above 13, or one with no mic in the list,
    // gives false and changes nothing.
    if (user->micIndex > kHighestMicIndex)
        return false;
    auto mic = micInfoItemWithMicIndexLocked(user->micIndex);
    if (!mic)
        return false;
    // Replaces whoever was there, including the placeholder of an empty mic.
    mic->setSpeakerUserItem(std::move(user));
    return true;
}

std::shared_ptr<VMUserItem> VMCurrentRoomItem::speakerOfMic(int32_t micIndex)
{
    std::lock_guard lock(micListLock);
    auto mic = micInfoItemWithMicIndexLocked(micIndex);
    // An empty mic answers its placeholder with id 0; null means there is no such mic or it has no
    // speaker set.
    return mic ? mic->speakerUserItem() : nullptr;
}

void VMCurrentRoomItem::settleMicSpeaker(int32_t micIndex, std::optional<std::shared_ptr<VMUserItem>> speaker)
{
    std::lock_guard lock(micListLock);
    auto mic = micInfoItemWithMicIndexLocked(micIndex);
    if (!mic)
        return;
    // The outer optional tells two cases apart: nullopt keeps the present speaker, while a given
    // pointer, even a null one, is handed to the mic.
    if (speaker)
        mic->setSpeakerUserItem(std::move(*speaker));
    // The speaker's micIndex is brought into line under the same lock, so that a later
    // addSpeakerItem() with this user finds the same mic.
    if (const auto speaking = mic->speakerUserItem())
        speaking->micIndex = micIndex;
}

bool VMCurrentRoomItem::isMicFull()
{
    std::lock_guard lock(micListLock);
    // A room without mics has no seat to offer and counts as full.
    if (micList.empty())
        return true;
    // Only mics with an index above 0 count as seats. One placeholder with id 0 is enough to
    // answer false; a mic with no speaker object is not taken for a free seat.
    for (const auto& mic : micList)
        if (mic && mic->micIndex > 0) {
            const auto speaker = mic->speakerUserItem();
            if (speaker && speaker->ID == 0)
                return false;
        }
    return true;
}

bool VMCurrentRoomItem::isSpeaking(int64_t userId)
{
    std::lock_guard lock(micListLock);
    // Meant for real user ids: 0 would match the placeholder of an empty mic.
    return std::any_of(micList.begin(), micList.end(),
        [&](const auto& mic) {
            const auto speaker = mic ? mic->speakerUserItem() : nullptr;
            return speaker && speaker->ID == userId;
        });
}

int32_t VMCurrentRoomItem::indexInMicOrderList(int64_t userId)
{
    std::lock_guard lock(micOrderListLock);
    // Positions count from 0, so the first in the queue gets 0 and a user who is not waiting gets
    // -1.
    for (size_t i = 0; i < micOrderList.size(); ++i)
        if (micOrderList[i] && micOrderList[i]->ID == userId)
            return static_cast<int32_t>(i);
    return -1;
}

bool VMCurrentRoomItem::isInMicOrderList(int64_t userId)
{
    return indexInMicOrderList(userId) >= 0;
}

// --- Gifts ------------------------------------------------------------------

uint64_t VMCurrentRoomItem::nextRecentGiftGeneration()
{
    // The first number drawn is 1, above the initial 0 of recentGiftArchiveWritten, so the first
    // list is written. Draw it under the giftListLock that guards the copy, or the numbers would
    // not follow the order of the changes.
    return ++recentGiftArchiveGeneration;
}

void VMCurrentRoomItem::archiveRecentGifts(const std::vector<std::shared_ptr<VMGiftItem>>& gifts, uint64_t generation)
{
    // Held during the write too, so two writers cannot mix in the file. If list 6 is written
    // first, list 5 arriving later is dropped by the test below.
    std::lock_guard lock(recentGiftArchiveLock);
    if (generation <= recentGiftArchiveWritten)
        return;
    VMUitily::defaultUitily().recodeListAtDocuments(gifts, kRecentGiftArchive);
    recentGiftArchiveWritten = generation;
}

void VMCurrentRoomItem::restoreRecentGiftListLocked()
{
    // The archive is read on first use only. A missing archive becomes an empty list, so the file
    // is not tried again on the next call and callers can dereference the optional.
    if (!recentGiftList)
        recentGiftList = VMUitily::defaultUitily().localListWithFileName<VMGiftItem>(kRecentGiftArchive)
                             .value_or(std::vector<std::shared_ptr<VMGiftItem>>());
}

bool VMCurrentRoomItem::removeGiftRecentLocked(int64_t giftId)
{
    // Makes sure the optional holds a list before it is dereferenced. The caller holds
    // giftListLock and is the one to archive the result.
    restoreRecentGiftListLocked();
    auto& list = *recentGiftList;
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& g) { return g && g->ID == giftId; });
    if (it != list.end())
        list.erase(it);
    else
        list.clear();
    if (list.size() > kRecentGiftLimit)
        list.pop_back();
    return true;
}

std::vector<std::shared_ptr<VMGiftItem>> VMCurrentRoomItem::combineGiftCategoryListLocked() const
{
    std::vector<std::shared_ptr<VMGiftItem>> all;
    // Skips the categories with id 0 and the null gifts, so callers can use the pointers in the
    // result without testing them. A gift in two categories appears twice.
    for (const auto& category : sourceGiftList) {
        if (!category || category->ID == 0)
            continue;
        for (const auto& gift : category->giftList)
            if (gift)
                all.push_back(gift);
    }
    return all;
}

std::vector<std::shared_ptr<VMGiftItem>> VMCurrentRoomItem::combineGiftCategoryList()
{
    std::lock_guard lock(giftListLock);
    return combineGiftCategoryListLocked();
}

std::shared_ptr<VMGiftItem> VMCurrentRoomItem::giftItemWithId(int64_t giftId)
{
    // Searches a copy, so giftListLock is free again during the loop; the first match in category
    // order wins.
    for (const auto& gift : combineGiftCategoryList())
        if (gift->ID == giftId)
            return gift;
    return nullptr;
}

void VMCurrentRoomItem::setSourceGiftListWithXMLData(const nlohmann::json& categories)
{
    VLOG_DEBUG("在这里");
    // The catalogue is built aside and swapped in, so readers never see half of it.
    std::vector<std::shared_ptr<VMSourceGiftCategoryItem>> catalogue;
    if (categories.is_array()) {
        for (const auto& dic : categories) {
            if (!dic.is_object())
                continue;
            auto category = std::make_shared<VMSourceGiftCategoryItem>(dic);
            const auto& gifts = WQExtension::objectForKey(dic, "gift_item");
            if (gifts.is_array()) {
                for (const auto& giftDic : gifts) {
                    if (!giftDic.is_object())
                        continue;
                    auto gift = std::make_shared<VMGiftItem>(giftDic);
                    // Ties the gift to its category, since the combined list no longer shows where
                    // a gift came from; updateLocalGiftList() compares this id too.
                    gift->superID = category->ID;
                    category->giftList.push_back(std::move(gift));
                }
            }
            catalogue.push_back(std::move(category));
        }
    }
    auto recentCategory = VMSourceGiftCategoryItem::initWithDefautInfo();
    // The category of recent gifts goes in front. The pointer is kept, because the category is
    // filled below after the catalogue has been moved into the room.
    catalogue.insert(catalogue.begin(), recentCategory);

    std::optional<std::pair<std::vector<std::shared_ptr<VMGiftItem>>, uint64_t>> toArchive;
    {
        // One hold covers the swap and the matching of the recent gifts, so a reader cannot get
        // the new catalogue with its recent category half filled.
        std::lock_guard lock(giftListLock);
        sourceGiftList = std::move(catalogue);
        isSucGetGiftList = true;
        restoreRecentGiftListLocked();
        // A separate vector, so adding entries to recentCategory below does not disturb the loop
        // over it.
        const auto all = combineGiftCategoryListLocked();
        auto& recent = *recentGiftList;
        // The index is not advanced in the loop header: it moves on only when an entry is kept, as
        // a removal brings the next one to the same place.
        for (size_t i = 0; i < recent.size();) {
            auto entry = recent[i];
            if (!entry) {
                recent.erase(recent.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            entry->superID = recentCategory->ID;
            bool found = false;
            for (const auto& gift : all) {
                if (gift->ID != entry->ID)
                    continue;
                // The recent entry stays the same object and takes over the current name and
                // prices, so figures restored from the archive do not outlive a change in the
                // catalogue.
                entry->name = gift->name;
                entry->kpoint = gift->kpoint;
                entry->price = gift->price;
                recentCategory->giftList.push_back(entry);
                found = true;
            }
            if (found) {
                ++i;
                continue;
            }
            // The removal shifts the next entry into place i, which is examined next.
            removeGiftRecentLocked(entry->ID);
            // Each removal replaces the copy from the one before, so a single write with the last
            // state and the highest number follows.
            toArchive.emplace(recent, nextRecentGiftGeneration());
        }
    }
    // Written after giftListLock is released, so readers of the gifts do not wait for the file.
    if (toArchive)
        archiveRecentGifts(toArchive->first, toArchive->second);
    // Must stay outside the block above, because it takes giftListLock itself through
    // combineGiftCategoryList().
    updateLocalGiftList();
}

void VMCurrentRoomItem::updateLocalGiftList()
{
    auto& uitily = VMUitily::defaultUitily();
    auto cached = uitily.localListWithFileName<VMGiftItem>("path_giftList");
    // Without a stored list there is nothing to compare, and no file is written.
    if (!cached)
        return;
    const auto all = combineGiftCategoryList();
    auto& images = platform::ImageCache::shared();
    auto& list = *cached;
    for (size_t i = 0; i < list.size();) {
        const auto& kept = list[i];
        bool removed = false;
        for (const auto& gift : all) {
            // Passes only a gift with the same id and category whose picture checksum differs from
            // the stored one, which means that the picture has changed.
            if (!kept || gift->ID != kept->ID || gift->superID != kept->superID || gift->at_pic_md5 == kept->at_pic_md5)
                continue;
            images.removeImageForKey(gift->giftImageURLPath());
            // Gifts of category 1 have two further pictures, which are dropped from the cache
            // along with the plain one.
            if (gift->superID == 1) {
                images.removeImageForKey(gift->giftAnmationImageURLPath());
                images.removeImageForKey(gift->giftBigImageURLPath());
            }
            // The entry goes only if its file was deleted; otherwise it stays in the stored list
            // and is compared again next time. The break is needed after the erase, since kept
            // refers to a place in the list that no longer holds the same entry.
            if (uitily.deleteFileAtDocmuent(gift->giftImageDocPath())) {
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
                removed = true;
                break;
            }
        }
        // After a removal the next entry already stands at i.
        if (!removed)
            ++i;
    }
    uitily.recodeGiftListAtDocuments(list);
}

void VMCurrentRoomItem::addRecentGiftLists(std::shared_ptr<VMGiftItem> gift)
{
    if (!gift)
        return;
    std::vector<std::shared_ptr<VMGiftItem>> copy;
    uint64_t generation = 0;
    {
        std::lock_guard lock(giftListLock);
        // Needed before the list is touched: adding to a list not yet restored would lose the
        // archived gifts.
        restoreRecentGiftListLocked();
        auto& list = *recentGiftList;
        auto it = std::find_if(list.begin(), list.end(), [&](const auto& g) { return g && g->ID == gift->ID; });
        // A gift already in the list is not added again. It moves to the front only if
        // currentGifTopType is not 0: in A, B, C a repeated C gives C, A, B, with the others in
        // their old order.
        if (it != list.end()) {
            if (currentGifTopType != 0)
                std::rotate(list.begin(), it, it + 1);
            return;
        }
        // Newest first, so the one dropped past the limit of 20 is at the end.
        list.insert(list.begin(), std::move(gift));
        if (list.size() > kRecentGiftLimit)
            list.pop_back();
        // The copy and its number are taken under the same lock, so a higher number means a later
        // state of this list; the write then needs no giftListLock.
        copy = list;
        generation = nextRecentGiftGeneration();
    }
    archiveRecentGifts(copy, generation);
}

std::shared_ptr<VMGiftItem> VMCurrentRoomItem::recentGiftItemWithID(int64_t giftId)
{
    std::lock_guard lock(giftListLock);
    // Even a lookup may read the archive, if it is the first use of the recent gifts.
    restoreRecentGiftListLocked();
    for (const auto& gift : *recentGiftList)
        if (gift && gift->ID == giftId)
            return gift;
    return nullptr;
}

void VMCurrentRoomItem::removeGiftRecent(int64_t giftId)
{
    std::vector<std::shared_ptr<VMGiftItem>> copy;
    uint64_t generation = 0;
    {
        std::lock_guard lock(giftListLock);
        // Restores the archived list itself if need be, so the copy below can dereference the
        // optional.
        removeGiftRecentLocked(giftId);
        copy = *recentGiftList;
        generation = nextRecentGiftGeneration();
    }
    archiveRecentGifts(copy, generation);
}

void VMCurrentRoomItem::initDefaultGiftInfo(std::shared_ptr<VMGiftItem> gift, int64_t toUser, int64_t toCount)
{
    // The three values belong together and are set under one lock, so a reader holding it sees no
    // mix of old and new.
    std::lock_guard lock(giftListLock);
    defaultToGiftItem = std::move(gift);
    defaultToGiftUser = toUser;
    defaultToGiftCount = toCount;
}

// --- Media servers and recommended rooms -------------------------------------

std::shared_ptr<VMAVSInfoItem> VMCurrentRoomItem::avsInfoItem(const char* address, uint16_t port)
{
    if (!address)
        return nullptr;
    std::lock_guard lock(avsInfoListLock);
    for (const auto& avs : avsInfoList)
        if (avs && avs->voicePort == port && avs->avsInet_aton() == address)
            return avs;
    return nullptr;
}

void VMCurrentRoomItem::setMediaRecommentListWithList(const std::vector<platform::XmlNode>& elements)
{
    std::vector<std::shared_ptr<VMRoomItem>> rooms;
    for (const auto& element : elements) {
        const int64_t roomId = attributeInt64(element, "id");
        // An element whose id does not come out above 0 is left out; the others are still taken.
        if (roomId <= 0)
            continue;
        auto room = std::make_shared<VMRoomItem>();
        room->ID = roomId;
        room->name = VMStringCategory::currentAppLocatiString(std::string_view(element.attribute("name")));
        room->curUser = attributeInt32(element, "usercount");
        room->port = attributeInt32(element, "port");
        room->ipString = element.attribute("ip");
        room->picURL = element.attribute("pic");
        rooms.push_back(std::move(room));
    }
    // The list is complete before the lock is taken, so readers get the old list or the new one,
    // and an empty input empties it.
    std::lock_guard lock(meadiaRecommnetListLock);
    meadiaRecommnetList = std::move(rooms);
}

// --- Clearing ---------------------------------------------------------------

void VMCurrentRoomItem::clearUserData()
{
    {
        std::lock_guard lock(userListLock);
        userList.clear();
        fansList.clear();
    }
    {
        std::lock_guard lock(managerUserListLock);
        managerUserList.clear();
    }
    {
        std::lock_guard lock(anchorUserListLock);
        anchorUserList.clear();
    }
    {
        std::lock_guard lock(phoneListLock);
        phoneUserList.clear();
    }
    {
        std::lock_guard lock(recentUserListLock);
        recentUserList.clear();
    }
    {
        std::lock_guard lock(micListLock);
        micList.clear();
    }
    {
        std::lock_guard lock(micOrderListLock);
        micOrderList.clear();
    }
    // The recent gifts under the same lock stay, as do the chat lines, the peers and the media
    // servers.
    std::lock_guard lock(giftListLock);
    sourceGiftList.clear();
}

// Drops the conversations and chat lines as well, which clearUserData() alone keeps.
void VMCurrentRoomItem::clearUserDataForSwitchUser()
{
    {
        std::lock_guard lock(publicMessageListLock);
        publicMessageList.clear();
    }
    {
        std::lock_guard lock(privatePhoneMessageListSync);
        privatePhoneMessageList.clear();
    }
    {
        std::lock_guard lock(privateMessageListLock);
        privateMessageList.clear();
    }
    {
        std::lock_guard lock(speakerMessageListLock);
        speakerMessageList.clear();
    }
    // Called with no lock held, since it takes the locks of its own lists.
    clearUserData();
}

// --- Copies for readers -------------------------------------------------------

VMCurrentRoomItem::UserList VMCurrentRoomItem::userListCopy()
{
    // The lock covers only the copying; a user who leaves later stays valid for the reader through
    // the shared pointer.
    std::lock_guard lock(userListLock);
    return userList.items();
}
// These copies are snapshots: adding to or removing from one does not change the room's list.
VMCurrentRoomItem::UserList VMCurrentRoomItem::managerUserListCopy() { return copyUnder(managerUserListLock, managerUserList); }
VMCurrentRoomItem::UserList VMCurrentRoomItem::anchorUserListCopy() { return copyUnder(anchorUserListLock, anchorUserList); }
VMCurrentRoomItem::UserList VMCurrentRoomItem::phoneUserListCopy() { return copyUnder(phoneListLock, phoneUserList); }
VMCurrentRoomItem::UserList VMCurrentRoomItem::recentUserListCopy() { return copyUnder(recentUserListLock, recentUserList); }
VMCurrentRoomItem::UserList VMCurrentRoomItem::peerUserListCopy() { return copyUnder(peerUserListLock, peerUserList); }
VMCurrentRoomItem::UserList VMCurrentRoomItem::micOrderListCopy() { return copyUnder(micOrderListLock, micOrderList); }

std::vector<std::shared_ptr<VMMicInfoItem>> VMCurrentRoomItem::micListCopy()
{
    return copyUnder(micListLock, micList);
}

VMCurrentRoomItem::MessageList VMCurrentRoomItem::publicMessageListCopy()
{
    return copyUnder(publicMessageListLock, publicMessageList);
}

VMCurrentRoomItem::MessageList VMCurrentRoomItem::privatePhoneMessageListCopy()
{
    return copyUnder(privatePhoneMessageListSync, privatePhoneMessageList);
}

VMCurrentRoomItem::MessageList VMCurrentRoomItem::speakerMessageListCopy()
{
    return copyUnder(speakerMessageListLock, speakerMessageList);
}

std::vector<std::shared_ptr<VMSourceGiftCategoryItem>> VMCurrentRoomItem::sourceGiftListCopy()
{
    return copyUnder(giftListLock, sourceGiftList);
}

std::vector<std::shared_ptr<VMGiftItem>> VMCurrentRoomItem::recentGiftListCopy()
{
    std::lock_guard lock(giftListLock);
    // The first call may read the archive under the lock; afterwards the optional is set and only
    // the copy is made.
    restoreRecentGiftListLocked();
    return *recentGiftList;
}

std::vector<std::shared_ptr<VMAVSInfoItem>> VMCurrentRoomItem::avsInfoListCopy()
{
    return copyUnder(avsInfoListLock, avsInfoList);
}

std::vector<std::shared_ptr<VMRoomItem>> VMCurrentRoomItem::meadiaRecommnetListCopy()
{
    return copyUnder(meadiaRecommnetListLock, meadiaRecommnetList);
}
