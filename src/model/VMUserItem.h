// One user as the room server and the web API describe him: id, nick name,
// avatar number, levels, the room-server state word with its derived flags, the
// mic he speaks on with its stream formats, and the orderings of a room's user
// lists. The room service fills a new user where it makes him and changes him
// afterwards on the main thread, where the screens read him (his mic and stream
// formats aside); the three locks below guard only what their names say.
//
// Fields without side effects are public members named as in the design; those
// whose accessors do more (state word, photo number, name, birthday, avatar
// addresses, introduction) sit behind methods.
#pragma once

#include "model/VMBaseItem.h"
#include "platform/KeyedArchive.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class VMAvsAudioInfoItem;
class VMAvsVideoInfoItem;
class VMBaseMessageItem;

class VMUserItem : public VMBaseItem, public platform::Codable {
public:
    VMUserItem();
    ~VMUserItem() override;

    // Sets every field to the value of a new user.
    void initBase();

    // Fills a user from a room-server user record. A missing name is asked of
    // the current room; the login source is the state word's top byte (the
    // argument is not used). Id 0 sets only the id.
    void setUserID(int64_t userId, const std::string& userName, int32_t userPhoto, int32_t userPower,
        int32_t userState, int32_t vipLevel, int32_t loginSource);
    // Fills a user from a live-room user record; the sex is taken only for robots.
    void setUserIDUserLevelBase(int64_t userId, const std::string& userName, int32_t userPhoto,
        uint32_t userLevelBase, uint32_t userLevel, uint32_t anchorLevelBase, uint32_t anchorLevel,
        bool isRobot, uint32_t state, int32_t power, int32_t loginSource, uint32_t sex);

    // The room server's state word; storing it derives every flag at once.
    int32_t state() const { return m_state; }
    void setState(int32_t state);

    const std::string& name() const { return m_name; }
    virtual void setName(std::string name) { m_name = std::move(name); }

    // The photo number; -1 means "ask the current room", which resolves and stores it.
    int32_t phoneNum();
    int32_t storedPhoneNum() const { return m_phoneNum; }
    virtual void setPhoneNum(int32_t phoneNum) { m_phoneNum = phoneNum; }

    // Orderings of the room's user lists: -1 the receiver first, 1 the other
    // first, 0 equal. Both are strict weak orderings (ids compared in full), so
    // lists sort with std::stable_sort(..., [](a, b) { return a->sortUserListSelector(*b) < 0; }).
    // The logged-in user (read once per call) comes first in the user list.
    int sortUserListSelector(const VMUserItem& other) const;
    int sortUserListSelector(const VMUserItem& other, std::optional<int64_t> loggedInId) const;
    int sortFansListSelector(const VMUserItem& other) const;
    // Sorts a list by sortUserListSelector, reading the logged-in user once.
    static void stableSortUserList(std::vector<std::shared_ptr<VMUserItem>>& users);
    static void stableSortFansList(std::vector<std::shared_ptr<VMUserItem>>& users);

    // Private chat with this user; the room calls these under its own lock.
    int32_t setAllPrivateMessageRead();
    bool containGiftPackMark(int32_t mark);

    // Avatar addresses on the image host; empty while the photo number field is 0 or less.
    std::string smallHeadUrl() const;
    std::string bigHeadUrl() const;
    void setSmallHeadUrl(std::string url) { m_smallHeadUrl = std::move(url); }
    void setBigHeadUrl(std::string url) { m_bigHeadUrl = std::move(url); }

    // The introduction, or the placeholder text when there is none.
    std::string userIntro() const;
    // The introduction as stored: empty when there is none.
    const std::string& storedUserIntro() const { return m_userIntro; }
    void setUserIntro(std::string intro) { m_userIntro = std::move(intro); }

    std::string sexString() const;
    std::string ageString() const;

    // The stored birthday text, or one built from year, month and day and stored.
    std::string brithdayString();
    // Stores the text; the year follows its leading digits.
    void setBrithdayString(std::string text);

    std::string idString() const;
    uint32_t getAudioChannelID() const;
    uint32_t getVideoChannelID() const;
    std::string description();

    std::string className() const override { return "VMUserItem"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

    std::shared_ptr<VMAvsAudioInfoItem> audioInfoItem;
    std::shared_ptr<VMAvsVideoInfoItem> videoInfoItem;
    std::mutex videoInfoLock;
    std::mutex audioInfoLock;
    float videoLostRate = -1.0f;
    float audioLostRate = -1.0f;
    float avgLostRate = -1.0f;
    int32_t numLostRate = 0;
    int64_t ID = 0;
    int32_t power = 0;             // above 20: a manager of the room
    int32_t vipLevel = 0;
    int32_t peerLevel = 0;
    int32_t loginSource = 13;
    bool isHermitState = false;    // state bit 1
    bool isSeller = false;
    bool isWeekStar = false;
    bool isVisitor = false;        // (state & 0xC) == 8
    std::string photoUrl;
    int32_t babyCount = 0;
    int32_t applaudCount = 0;
    int32_t masterCount = 0;
    int32_t wealthGodCount = 0;
    bool isGuest = false;
    bool isPrivateChat = false;
    int32_t proType = 0;
    int32_t proLebel = 0;
    int32_t proGrowValue = 0;
    bool hasCamera = false;        // state bit 4
    bool allowPrivateChat = true;  // state bit 12
    bool allowPublicChat = true;   // state bit 11
    bool allowSendFlower = true;   // state bit 13
    bool isLimitSpeak = false;     // state bit 0: muted
    int32_t totalOnlineTime = 0;
    int32_t birthYear = 0;
    int32_t birthMonth = 0;
    int32_t birthDay = 0;
    int32_t country = 0;
    std::string province;
    std::string city;
    std::string bloodType;
    std::string moodContent;
    int32_t sexType = 0;           // 0 male, anything else female
    bool isContact = false;
    bool isMessageRead = false;
    std::vector<std::shared_ptr<VMBaseMessageItem>> privateMessageList;
    std::mutex privateMessageListLock;
    int32_t micIndex = 0;
    std::string usePoint;
    std::string picUrl;
    bool bAuth = false;
    int32_t givenGiftBase = 0;
    int32_t givenGiftLevel = 0;
    int64_t givenGiftExp = 0;
    int32_t acceptGiftBase = 0;
    int32_t acceptGiftLevel = 0;
    int64_t acceptGiftExp = 0;
    bool isRobot = false;
    int64_t lWeight = 0;
    int64_t familyID = 0;
    std::string familyName;
    std::string zorpToken;
    int64_t fanCount = 0;

private:
    int32_t resolvedPhoneNum() const;
    void keepId(int64_t userId);

    int32_t m_state = 0;
    std::string m_name;
    int32_t m_phoneNum = 0;
    std::string m_brithdayString;
    std::string m_bigHeadUrl;
    std::string m_smallHeadUrl;
    std::string m_userIntro;
};
