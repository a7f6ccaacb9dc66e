/*
 * Fills a user from room-server records, derives flags from the state word, orders user lists and
 * archives a small part of the fields. Both record fillers go through the virtual setName and
 * setPhoneNum, so a subclass can act on those changes, and through setState, so the flags follow
 * the word. What a record lacks comes from the current room: an empty name is looked up at once, a
 * photo number of -1 when phoneNum() or the archiver needs it.
 */
#include "model/VMUserItem.h"

#include "foundation/VMDateCategory.h"
#include "foundation/VMNSNULLCategory.h"
#include "model/ModelContext.h"
#include "model/TextFormat.h"
#include "model/VMAvsAudioInfoItem.h"
#include "model/VMAvsVideoInfoItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMGiftMessagetItem.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace {

// The comma expression runs the registration during static initialisation and then yields true for
// the constant.
const bool registeredVMUserItem = (platform::registerClass<VMUserItem>("VMUserItem"), true);

// -1 when a comes first, 1 when b does, 0 when equal.
template <typename T>
int ascending(T a, T b)
{
    // Needs only <, so it also orders flags: false comes before true. Comparing instead of
    // subtracting keeps 64-bit ids from overflowing or being cut to int.
    return a < b ? -1 : (b < a ? 1 : 0);
}

template <typename T>
int descending(T a, T b)
{
    return ascending(b, a);
}

} // namespace

VMUserItem::VMUserItem()
{
    (void)registeredVMUserItem;
    initBase();
}

VMUserItem::~VMUserItem() = default;

// Writes the fields directly, so no virtual setter runs while the constructor is at work. The
// values repeat the defaults in the class declaration; change both together.
void VMUserItem::initBase()
{
    audioInfoItem.reset();
    videoInfoItem.reset();
    videoLostRate = -1.0f;
    audioLostRate = -1.0f;
    avgLostRate = -1.0f;
    numLostRate = 0;
    ID = 0;
    m_name.clear();
    power = 0;
    // Not done through setState: a word of 0 would turn allowPrivateChat, allowPublicChat and
    // allowSendFlower off, while a new user has them on.
    m_state = 0;
    vipLevel = 0;
    peerLevel = 0;
    loginSource = 13;
    isHermitState = false;
    isSeller = false;
    isWeekStar = false;
    isVisitor = false;
    photoUrl.clear();
    babyCount = applaudCount = masterCount = wealthGodCount = 0;
    isGuest = false;
    isPrivateChat = false;
    proType = proLebel = proGrowValue = 0;
    hasCamera = false;
    allowPrivateChat = true;
    allowPublicChat = true;
    allowSendFlower = true;
    isLimitSpeak = false;
    m_phoneNum = 0;
    totalOnlineTime = 0;
    birthYear = birthMonth = birthDay = 0;
    country = 0;
    m_brithdayString.clear();
    province.clear();
    city.clear();
    bloodType.clear();
    moodContent.clear();
    sexType = 0;
    isContact = false;
    isMessageRead = false;
    privateMessageList.clear();
    micIndex = 0;
    usePoint.clear();
    picUrl.clear();
    m_bigHeadUrl.clear();
    m_smallHeadUrl.clear();
    bAuth = false;
    givenGiftBase = givenGiftLevel = 0;
    givenGiftExp = 0;
    acceptGiftBase = acceptGiftLevel = 0;
    acceptGiftExp = 0;
    isRobot = false;
    lWeight = 0;
    familyID = 0;
    familyName.clear();
    m_userIntro.clear();
    zorpToken.clear();
    fanCount = 0;
}

// Falls back to the id in digits when there is no room or the room has no name or an empty one, so
// user 1234 is then called "1234".
static std::string nameFromRoom(int64_t userId)
{
    if (auto room = model::currentRoom()) {
        if (auto name = room->nameWithID(userId); name && !name->empty())
            return *name;
    }
    return std::to_string(userId);
}

void VMUserItem::keepId(int64_t userId)
{
    // Written only when it changes: the room's records repeat the logged-in
    // user's own id, which every thread reads.
    if (ID != userId)
        ID = userId;
}

void VMUserItem::setUserID(int64_t userId, const std::string& userName, int32_t userPhoto, int32_t userPower,
    int32_t userState, int32_t vip, int32_t /*loginSource*/)
{
    keepId(userId);
    if (userId == 0)
        return;
    setName(userName.empty() ? nameFromRoom(userId) : userName);
    setPhoneNum(userPhoto);
    power = userPower;
    // A word of 0x0D000003, for example, sets isLimitSpeak and isHermitState here (bits 0 and 1)
    // and gives login source 13 below.
    setState(userState);
    vipLevel = vip;
    // The record carries the login source in the state word's top byte.
    loginSource = userState >> 24;
}

void VMUserItem::setUserIDUserLevelBase(int64_t userId, const std::string& userName, int32_t userPhoto,
    uint32_t userLevelBase, uint32_t userLevel, uint32_t anchorLevelBase, uint32_t anchorLevel, bool robot,
    uint32_t userState, int32_t userPower, int32_t source, uint32_t sex)
{
    keepId(userId);
    if (userId == 0)
        return;
    setName(userName.empty() ? nameFromRoom(userId) : userName);
    setPhoneNum(userPhoto);
    givenGiftBase = static_cast<int32_t>(userLevelBase);
    givenGiftLevel = static_cast<int32_t>(userLevel);
    acceptGiftBase = static_cast<int32_t>(anchorLevelBase);
    acceptGiftLevel = static_cast<int32_t>(anchorLevel);
    isRobot = robot;
    setState(static_cast<int32_t>(userState));
    power = userPower;
    // Comes from the argument, not from the state word's top byte as in setUserID. This form
    // leaves vipLevel as it was.
    loginSource = source;
    if (robot)
        sexType = static_cast<int32_t>(sex);
}

// Recomputes each derived flag from the new word, so a value assigned directly to one of those
// public fields lasts only until the next call.
void VMUserItem::setState(int32_t state)
{
    m_state = state;
    isLimitSpeak = (state & (1 << 0)) != 0;
    isHermitState = (state & (1 << 1)) != 0;
    // Bits 2 and 3 are read together and must be exactly binary 10: 8 marks a visitor, while 0, 4
    // and 12 do not.
    isVisitor = (state & 0xC) == 8;
    hasCamera = (state & (1 << 4)) != 0;
    allowPublicChat = (state & (1 << 11)) != 0;
    allowPrivateChat = (state & (1 << 12)) != 0;
    allowSendFlower = (state & (1 << 13)) != 0;
}

// Looks the number up without storing it, which lets the const encodeWithCoder use it too.
int32_t VMUserItem::resolvedPhoneNum() const
{
    if (m_phoneNum != -1)
        return m_phoneNum;
    auto room = model::currentRoom();
    return room ? room->photoNumWithID(ID) : 0;
}

int32_t VMUserItem::phoneNum()
{
    // The answer, 0 when there is no current room, replaces the -1.
    if (m_phoneNum == -1)
        m_phoneNum = resolvedPhoneNum();
    return m_phoneNum;
}

int VMUserItem::sortUserListSelector(const VMUserItem& other) const
{
    return sortUserListSelector(other, model::loggedInUserId());
}

int VMUserItem::sortUserListSelector(const VMUserItem& other, std::optional<int64_t> loggedInId) const
{
    if (loggedInId) {
        bool mine = ID == *loggedInId;
        bool otherMine = other.ID == *loggedInId;
        // With both ids equal to the logged-in one the result is 0, which keeps the ordering
        // consistent when an item is compared with itself.
        if (mine || otherMine)
            return mine == otherMine ? 0 : (mine ? -1 : 1);
    }
    // Ascending puts false first, so visitors sink below everyone else except the logged-in user.
    // The descending keys after it put larger values and set flags first: power 30 comes before
    // power 20.
    if (int d = ascending(isVisitor, other.isVisitor))
        return d;
    if (int d = descending(peerLevel, other.peerLevel))
        return d;
    if (int d = descending(isSeller, other.isSeller))
        return d;
    if (int d = descending(power, other.power))
        return d;
    if (int d = descending(vipLevel, other.vipLevel))
        return d;
    // The id breaks remaining ties, so 0 means the same id.
    return ascending(ID, other.ID);
}

int VMUserItem::sortFansListSelector(const VMUserItem& other) const
{
    // The base outranks the level: base 2 with level 1 comes before base 1 with level 9.
    if (int d = descending(givenGiftBase, other.givenGiftBase))
        return d;
    if (int d = descending(givenGiftLevel, other.givenGiftLevel))
        return d;
    return ascending(ID, other.ID);
}

void VMUserItem::stableSortUserList(std::vector<std::shared_ptr<VMUserItem>>& users)
{
    // Read once so that the whole sort uses one value; a login change between comparisons would
    // make the ordering inconsistent. The list must hold no null pointers, as the comparison
    // dereferences both sides.
    auto me = model::loggedInUserId();
    std::stable_sort(users.begin(), users.end(),
        [&](const auto& a, const auto& b) { return a->sortUserListSelector(*b, me) < 0; });
}

void VMUserItem::stableSortFansList(std::vector<std::shared_ptr<VMUserItem>>& users)
{
    std::stable_sort(users.begin(), users.end(),
        [](const auto& a, const auto& b) { return a->sortFansListSelector(*b) < 0; });
}

int32_t VMUserItem::setAllPrivateMessageRead()
{
    int32_t marked = 0;
    for (auto& message : privateMessageList) {
        // Counts only messages that change here: of three messages with one already read, the
        // result is 2.
        if (message && !message->isRead()) {
            message->setIsRead(true);
            ++marked;
        }
    }
    return marked;
}

bool VMUserItem::containGiftPackMark(int32_t mark)
{
    // std::mutex is not recursive, so the calling thread must not already hold this lock.
    std::lock_guard lock(privateMessageListLock);
    for (auto& message : privateMessageList) {
        // The cast gives null for other kinds of message and for null entries, which are then
        // skipped.
        auto gift = std::dynamic_pointer_cast<VMGiftMessagetItem>(message);
        if (gift && gift->packMark == mark)
            return true;
    }
    return false;
}

// Uses the stored number as it is: a -1 yields an empty address until phoneNum() has resolved it.
// User 1234 with photo 5 gets "/pic/avatar/1234_5_200*200.jpg" behind the host.
std::string VMUserItem::smallHeadUrl() const
{
    if (m_phoneNum <= 0)
        return {};
    return model::imageHost() + model::format("/pic/avatar/%lld_%d_200*200.jpg", {ID, m_phoneNum});
}

std::string VMUserItem::bigHeadUrl() const
{
    if (m_phoneNum <= 0)
        return {};
    return model::imageHost() + model::format("/pic/avatar/%lld_%d_720*720.jpg", {ID, m_phoneNum});
}

std::string VMUserItem::userIntro() const
{
    return m_userIntro.empty() ? std::string("我的个性就是没签名!") : m_userIntro;
}

std::string VMUserItem::sexString() const
{
    return sexType == 0 ? "男" : "女";
}

std::string VMUserItem::ageString() const
{
    if (birthYear == 0)
        return {};
    // Only the years are compared, so birth year 2000 gives 24 on every day of 2024.
    int year = VMNSNULLCategory::intValue(VMNSNULLCategory::Json(VMDateCategory::datYearString(std::chrono::system_clock::now())));
    return model::format("%d岁", {year - birthYear});
}

std::string VMUserItem::brithdayString()
{
    // Once stored, the text is returned as it stands, and later changes to birthYear, birthMonth
    // or birthDay do not alter it.
    if (m_brithdayString.empty())
        setBrithdayString(model::format("%d-%d-%d", {birthYear, birthMonth, birthDay}));
    return m_brithdayString;
}

void VMUserItem::setBrithdayString(std::string text)
{
    m_brithdayString = std::move(text);
    // "1990-5-3" gives 1990; birthMonth and birthDay are left alone.
    birthYear = VMNSNULLCategory::intValue(VMNSNULLCategory::Json(m_brithdayString));
}

std::string VMUserItem::idString() const
{
    return std::to_string(ID);
}

uint32_t VMUserItem::getAudioChannelID() const
{
    return audioInfoItem ? static_cast<uint32_t>(audioInfoItem->mulChannelID) : 0;
}

uint32_t VMUserItem::getVideoChannelID() const
{
    return videoInfoItem ? static_cast<uint32_t>(videoInfoItem->mulChannelID) : 0;
}

// Not const, because phoneNum() may store a number it had to look up.
std::string VMUserItem::description()
{
    return model::format("userId-%lld power-%d phoneNum-%d vipLevel-%dloginSource-%d peerLevel-%d name-%@,proType-%d",
        {ID, power, phoneNum(), vipLevel, loginSource, peerLevel, m_name, proType});
}

void VMUserItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    // Archives the resolved number, so a later reader does not depend on the room that was current
    // at this time.
    coder.encodeInt32("phoneNum", resolvedPhoneNum());
    coder.encodeInt64("ID", ID);
    coder.encodeInt32("sexType", sexType != 0 ? 1 : 0);
    coder.encodeString("name", m_name);
    coder.encodeString("brithdayString", m_brithdayString);
    coder.encodeString("province", province);
    coder.encodeString("city", city);
    coder.encodeString("moodContent", moodContent);
}

void VMUserItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    // Straight into the fields: the logged-in user's setters would save its login.
    m_phoneNum = coder.decodeInt32("phoneNum");
    ID = coder.decodeInt64("ID");
    sexType = coder.decodeInt32("sexType") != 0 ? 1 : 0;
    m_name = coder.decodeString("name");
    // Also restores birthYear, which has no key of its own.
    setBrithdayString(coder.decodeString("brithdayString"));
    province = coder.decodeString("province");
    city = coder.decodeString("city");
    moodContent = coder.decodeString("moodContent");
}
