// The room the logged-in user is in: the room's description extended with its
// live state and the lists the room service keeps up to date while the user
// stays (users, managers, anchors, mics, mic queue, audience strip, messages,
// gifts, media servers). Created at room entry from the room that is entered.
// The room service changes the lists on the kernel thread and its data queue,
// the screens read them on the main thread: each list has its own lock, taken
// one at a time.
#pragma once

#include "model/VMRoomItem.h"

#include <nlohmann/json.hpp>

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
    // Called when a mic application is answered; nothing to do.
    void sendPrivateTipMessage(const std::shared_ptr<VMBaseMessageItem>& message);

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
    UserList userList;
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
    std::vector<std::shared_ptr<VMRoomItem>> meadiaRecommnetList;
    UserList peerUserList;
    // Nothing until restored from the archive on first use; newest first, at most 20.
    std::optional<std::vector<std::shared_ptr<VMGiftItem>>> recentGiftList;
    int64_t currentGifTopType = 0;
    int64_t defaultToGiftUser = 0;
    std::shared_ptr<VMGiftItem> defaultToGiftItem;
    int64_t defaultToGiftCount = 0;
    std::shared_ptr<VMUserItem> anchorUserItem;
    nlohmann::json roomIPInfo = nlohmann::json::object();
    UserList fansList;                      // audience strip: every user but the anchor
    uint32_t Roomtoken = 0;
    int32_t avsToken = 0;
    std::shared_ptr<VMUserItem> currentInterfaceUser;
};
