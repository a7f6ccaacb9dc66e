// The room the logged-in user is in: the room's description extended with its
// live state and the lists the room service keeps up to date while the user
// stays (users, managers, anchors, mics, mic queue, audience strip, messages,
// gifts, media servers). Created at room entry from the room that is entered.
// The room service changes the lists on the kernel thread and its data queue,
// the screens read them on the main thread: each list has its own lock, taken
// one at a time and never while another is held. Readers that walk a list take
// a copy (the ...Copy() accessors) or hold the list's lock themselves.
#pragma once

#include "model/IndexedUserList.h"
#include "model/VMRoomItem.h"

#include <nlohmann/json.hpp>

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VMAVSInfoItem;
class VMBaseMessageItem;
class VMGiftItem;
class VMMicInfoItem;
class VMSourceGiftCategoryItem;
class VMUserItem;

namespace platform {
struct XmlNode;
}

class VMCurrentRoomItem : public VMRoomItem {
public:
    using UserList = std::vector<std::shared_ptr<VMUserItem>>;
    using MessageList = std::vector<std::shared_ptr<VMBaseMessageItem>>;

    // initWithRoomItem: the room's description, then this class's defaults.
    explicit VMCurrentRoomItem(const VMRoomItem& room);
    ~VMCurrentRoomItem() override;

    // Every list and flag of a fresh visit; the copied room fields stay.
    void initBase();

    // The room login succeeded: token, state word (bit 0 flowers allowed, bit 1
    // public chat allowed), property, topic and greeting.
    void setValusWithToken(int32_t token, int32_t roomState, int64_t roomProperty, std::string topic,
        std::string salutatory);
    // Room details that arrived as a dictionary: "ip", "port", "lock", "roomName".
    void setValueWithDic(const nlohmann::json& dic);
    // The room screen's title, "name(id)".
    std::string navTitle() const;
    // Called with the tip text when a mic application is answered; the room
    // only logs it.
    void sendPrivateTipMessage(const std::string& text);

    // --- Messages -------------------------------------------------------------
    // Stores a room message where its kind says (public list at most 30, private
    // list at most 50, loudspeaker lines, nowhere for danmaku and the rest).
    void addMessageItem(std::shared_ptr<VMBaseMessageItem> item);
    void addMessageItemPart(const std::shared_ptr<VMBaseMessageItem>& item);
    // Appends to the private list; the oldest past 50 go, marked read. Another
    // user's message tells the main thread ("newPrivateMessage").
    void addPrivateMessageItem(const std::shared_ptr<VMBaseMessageItem>& item);
    static void postNotificationNewPrivateMessage(std::any object);

    // --- Users ----------------------------------------------------------------
    // A user who entered: into the user list, the audience strip (unless he is
    // the anchor), the managers (power above 20) and the recent partners (when
    // he has private messages). No duplicate check: ask isExistUser first.
    void addUserItem(std::shared_ptr<VMUserItem> user);
    // Out of the user list, audience strip, managers, anchors and phone users.
    void removeUserItem(std::shared_ptr<VMUserItem> user);
    void removeUserItemAtUserList(const std::shared_ptr<VMUserItem>& user);
    bool isExistUser(int64_t userId);
    void sortFansList();
    // A copy of the audience strip.
    UserList getFansList();
    void addAnchoruserItem(std::shared_ptr<VMUserItem> user);
    void addPhoneuserItem(std::shared_ptr<VMUserItem> user);
    // Users with a peerage, each object once; null is ignored.
    void addPeeruserItem(std::shared_ptr<VMUserItem> user);
    bool removePeerUserItem(const std::shared_ptr<VMUserItem>& user);
    // Private chat partners.
    std::shared_ptr<VMUserItem> UserItemAtPrivateMessageList(int64_t userId);
    std::shared_ptr<VMUserItem> userItemWithGiftPackMark(int32_t mark);

    // --- Mics -----------------------------------------------------------------
    // Takes a mic with a placeholder speaker (id 0, "nobody on this mic"); it
    // replaces the mic of the same index, so a look-up never finds an old one.
    void addMicInfoItem(std::shared_ptr<VMMicInfoItem> mic);
    // Forgets every mic (a new mic list begins).
    void clearMicList();
    std::shared_ptr<VMMicInfoItem> micInfoItemWithMicIndex(int32_t micIndex);
    void setMicOpenState(bool open, int32_t micIndex);
    void setVideoOpenState(bool open, int32_t micIndex);
    // Puts the user on the mic of his micIndex (at most 13); false when there is none.
    bool addSpeakerItem(std::shared_ptr<VMUserItem> user);
    // The speaker of the mic of that index, read under micListLock; null
    // when the room has no such mic.
    std::shared_ptr<VMUserItem> speakerOfMic(int32_t micIndex);
    // Under micListLock: the mic of that index takes the speaker when one is
    // given (a null one included), and its speaker takes the mic's index.
    void settleMicSpeaker(int32_t micIndex, std::optional<std::shared_ptr<VMUserItem>> speaker);
    // True unless some mic above index 0 is free (its speaker's id is 0); true without mics.
    bool isMicFull();
    bool isSpeaking(int64_t userId);
    // Position in the mic queue, or -1.
    int32_t indexInMicOrderList(int64_t userId);
    bool isInMicOrderList(int64_t userId);

    // --- Gifts ----------------------------------------------------------------
    // Rebuilds the catalogue from the gift-list reply (a list of categories,
    // each with its "gift_item" list), the recent gifts in front.
    void setSourceGiftListWithXMLData(const nlohmann::json& categories);
    // Every gift of every category but the recent one, in catalogue order.
    std::vector<std::shared_ptr<VMGiftItem>> combineGiftCategoryList();
    std::shared_ptr<VMGiftItem> giftItemWithId(int64_t giftId);
    // Drops the cached pictures of gifts whose picture changed on the server.
    void updateLocalGiftList();
    // A gift just sent goes to the front of the recent gifts (at most 20, archived).
    void addRecentGiftLists(std::shared_ptr<VMGiftItem> gift);
    std::shared_ptr<VMGiftItem> recentGiftItemWithID(int64_t giftId);
    // Removes the gift of that id; an id not in the list empties the list.
    void removeGiftRecent(int64_t giftId);
    void initDefaultGiftInfo(std::shared_ptr<VMGiftItem> gift, int64_t toUser, int64_t toCount);

    // --- Media servers and recommended rooms -----------------------------------
    std::shared_ptr<VMAVSInfoItem> avsInfoItem(const char* address, uint16_t port);
    void setMediaRecommentListWithList(const std::vector<platform::XmlNode>& elements);

    // --- Clearing -------------------------------------------------------------
    // For a reconnection: users, managers, anchors, phone users, recent
    // partners, mics, mic queue and the catalogue.
    void clearUserData();
    // For a change of logged-in user: the message lists too.
    void clearUserDataForSwitchUser();

    // --- Copies for readers ----------------------------------------------------
    UserList userListCopy();
    UserList managerUserListCopy();
    UserList anchorUserListCopy();
    UserList phoneUserListCopy();
    UserList recentUserListCopy();
    UserList peerUserListCopy();
    UserList micOrderListCopy();
    std::vector<std::shared_ptr<VMMicInfoItem>> micListCopy();
    MessageList publicMessageListCopy();
    MessageList privatePhoneMessageListCopy();
    MessageList speakerMessageListCopy();
    std::vector<std::shared_ptr<VMSourceGiftCategoryItem>> sourceGiftListCopy();
    std::vector<std::shared_ptr<VMGiftItem>> recentGiftListCopy();
    std::vector<std::shared_ptr<VMAVSInfoItem>> avsInfoListCopy();
    std::vector<std::shared_ptr<VMRoomItem>> meadiaRecommnetListCopy();

    // Look-ups the items rely on. The logged-in user answers for his own id.
    std::shared_ptr<VMUserItem> userItemWithId(int64_t userId);
    // "everyone" for 0, "me" for the logged-in user, else the name of the user
    // in the room; nothing when no user has the id or his name is empty.
    std::optional<std::string> nameWithID(int64_t userId);
    // The photo number of the logged-in user or of the user in the room; 0 when none.
    int32_t photoNumWithID(int64_t userId);

    int32_t token = 0;
    std::vector<std::shared_ptr<VMAVSInfoItem>> avsInfoList;
    int32_t state = 0;
    int64_t property = 0;
    std::string topic;
    std::string salutatory;
    uint64_t currentMicIndex = 1;
    std::string chatVerifyURL;
    bool isCanSpeaker = false;
    bool allowPublicChat = true;
    bool allowFlowers = true;
    bool openVideo = false;
    MessageList publicMessageList;          // newest last, at most 30
    MessageList privatePhoneMessageList;    // newest last, at most 50
    UserList privateMessageList;            // private chat partners
    MessageList speakerMessageList;         // loudspeaker lines
    std::vector<std::shared_ptr<VMMicInfoItem>> micList;
    IndexedUserList userList;                // in arrival order, indexed by id
    UserList recentUserList;
    UserList managerUserList;               // power above 20
    UserList micOrderList;
    UserList applyMicOrderList;
    UserList anchorUserList;
    UserList phoneUserList;
    bool isSucGetGiftList = false;
    std::vector<std::shared_ptr<VMSourceGiftCategoryItem>> sourceGiftList;
    std::mutex userListLock;                // userList and fansList
    std::mutex managerUserListLock;
    std::mutex recentUserListLock;
    std::mutex micListLock;
    std::mutex micOrderListLock;
    std::mutex privateMessageListLock;
    std::mutex publicMessageListLock;
    std::mutex anchorUserListLock;
    std::mutex phoneListLock;
    // privatePhoneMessageList is guarded by a section of its own, re-entrant.
    std::recursive_mutex privatePhoneMessageListSync;
    // The lists the room service also changes from several threads.
    std::mutex speakerMessageListLock;      // speakerMessageList
    std::mutex giftListLock;                // sourceGiftList, recentGiftList, isSucGetGiftList
    std::mutex peerUserListLock;            // peerUserList
    std::mutex meadiaRecommnetListLock;     // meadiaRecommnetList
    std::mutex avsInfoListLock;             // avsInfoList
    std::vector<std::shared_ptr<VMRoomItem>> meadiaRecommnetList;
    UserList peerUserList;
    // Nothing until restored from the archive on first use; newest first, at most 20.
    std::optional<std::vector<std::shared_ptr<VMGiftItem>>> recentGiftList;
    int64_t currentGifTopType = 0;
    int64_t defaultToGiftUser = 0;
    std::shared_ptr<VMGiftItem> defaultToGiftItem;
    int64_t defaultToGiftCount = 0;
    std::shared_ptr<VMUserItem> anchorUserItem;   // set and read under userListLock
    nlohmann::json roomIPInfo = nlohmann::json::object();
    IndexedUserList fansList;               // audience strip: every user but the anchor
    uint32_t Roomtoken = 0;
    int32_t avsToken = 0;
    std::shared_ptr<VMUserItem> currentInterfaceUser;
    // The anchor id the room was logged into with (0 for a classic room); a
    // reconnection logs in again with it, to the stored ipString and port.
    std::atomic<int64_t> loginAnchorId{0};

private:
    // Callers hold micListLock.
    std::shared_ptr<VMMicInfoItem> micInfoItemWithMicIndexLocked(int32_t micIndex) const;
    // Callers hold giftListLock.
    void restoreRecentGiftListLocked();
    bool removeGiftRecentLocked(int64_t giftId);
    std::vector<std::shared_ptr<VMGiftItem>> combineGiftCategoryListLocked() const;
    // Writes the recent gifts; a newer copy already written wins.
    static void archiveRecentGifts(const std::vector<std::shared_ptr<VMGiftItem>>& gifts, uint64_t generation);
    static uint64_t nextRecentGiftGeneration();
};
