// The account client's profile, user values and stored rooms over the kernel.
#include "account_service/VMZORPWebClientManager.h"

#include "account_kernel/interface/IOBaseKernel.h"
#include "foundation/VMCheckIllegalManager.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "platform/Bundle.h"
#include "platform/MainLoop.h"

#include <chrono>
#include <cstdlib>

namespace {

// U+2006 (six-per-em space) in UTF-8.
constexpr std::string_view kSixPerEmSpace = "\xE2\x80\x86";

// Erasing pulls the rest of the text forward, so the loop searches on from the same position and
// two such spaces in a row both go. Text without one comes back unchanged.
std::string withoutSixPerEmSpace(std::string text)
{
    for (size_t at = text.find(kSixPerEmSpace); at != std::string::npos; at = text.find(kSixPerEmSpace, at))
        text.erase(at, kSixPerEmSpace.size());
    return text;
}

// Key under which getUserInfoPart arms its time-out and cancelGetUserInfoLogOutPart takes it down;
// both must build it here or the cancel finds nothing. The id keeps queries for different users
// apart: user 7 gives "getUserInfoLogOutTime:7".
std::string userInfoFailKey(int64_t userId)
{
    return "getUserInfoLogOutTime:" + std::to_string(userId);
}

} // namespace

// The kernel's request interface as the session bound it (null before).
IOBaseKernel* accountBaseKernel();

// --- Queries ---------------------------------------------------------------------------------

void VMZORPWebClientManager::GetCurrentUserInfo()
{
    if (!isLogin)
        return;
    if (auto me = user())
        GetUserInfo(me->ID);
}

// Only queues the query; getUserInfoPart does the work on the main loop. The closure carries just
// the id and looks the client up when it runs.
void VMZORPWebClientManager::GetUserInfo(int64_t userId)
{
    if (!isLogin)
        return;
    platform::MainLoop::main().post(m_scope.bind([userId] { defaultWebClient().getUserInfoPart(userId); }));
}

void VMZORPWebClientManager::getUserInfoPart(int64_t userId)
{
    // Asked again because the user may have logged out between the post and this run.
    if (!isLogin)
        return;
    if (IOBaseKernel* base = accountBaseKernel())
        base->GetUserInfo(userId);
    // Armed whether or not a kernel is bound, so the delegate hears of a failure after five
    // seconds even when nothing could be asked. OnUserInfoWithUserID cancels it when the answer
    // arrives.
    platform::MainLoop::main().postDelayed(
        std::chrono::milliseconds(5000),
        m_scope.bind([userId] { defaultWebClient().getUserInfoLogOutTime(userId); }), this, userInfoFailKey(userId));
}

void VMZORPWebClientManager::getUserInfoLogOutTime(int64_t userId)
{
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnUserInfoFail(userId); });
}

// Goes through the main loop as GetUserInfo does, so the time-out is armed and cancelled from the
// same loop.
void VMZORPWebClientManager::cancelGetUserInfoLogOut(int64_t userId)
{
    platform::MainLoop::main().post(m_scope.bind([userId] { defaultWebClient().cancelGetUserInfoLogOutPart(userId); }));
}

void VMZORPWebClientManager::cancelGetUserInfoLogOutPart(int64_t userId)
{
    // The owner and the key must be the pair given to postDelayed.
    platform::MainLoop::main().cancelPrevious(this, userInfoFailKey(userId));
}

void VMZORPWebClientManager::GetUserValue()
{
    if (!isLogin || isGuest)
        return;
    if (auto me = user())
        if (IOBaseKernel* base = accountBaseKernel())
            base->GetUserValue(me->ID);
}

void VMZORPWebClientManager::GetRoomList()
{
    if (!isLogin)
        return;
    if (IOBaseKernel* base = accountBaseKernel())
        base->GetStoreRoomList();
}

// --- Stored rooms ----------------------------------------------------------------------------

int32_t VMZORPWebClientManager::switchSaveRoom(bool store, int64_t roomId, const std::string& roomName)
{
    // The order of the checks decides which code the caller sees: a full list is reported even
    // when offline, and a missing network before a missing login.
    const auto me = user();
    if (store && me) {
        // The limit is 20 rooms with a vipLevel above 0 or a peerLevel of at least 1, otherwise
        // 10. With 10 rooms saved, an ordinary user is refused the next one. Removing a room skips
        // this check.
        const size_t limit = me->vipLevel > 0 || me->peerLevel >= 1 ? 20 : 10;
        if (me->saveRoomList.size() >= limit)
            return kStoreRoomFull;
    }
    auto& uitily = VMUitily::defaultUitily();
    if (uitily.examineNetWorkStatus() == 0)
        return kNoNetwork;
    IOBaseKernel* base = accountBaseKernel();
    if (!isLogin || base == nullptr)
        return kNotLoggedIn;
    // Room names travel in simplified characters.
    const std::string name = uitily.exchangeC(VMStringCategory::big5ToGbEXT(roomName));
    // 1 stores and 2 removes. The saved list is not touched here; it changes in OnStoreRoom, once
    // the kernel has confirmed with type 11 or 12.
    base->StoreRoom(store ? 1 : 2, static_cast<uint32_t>(roomId), name.c_str());
    return kSent;
}

void VMZORPWebClientManager::OnRoomID(int64_t roomId, const std::string& roomName)
{
    if (auto me = user())
        me->addStoreRoom(roomId, roomName);
}

void VMZORPWebClientManager::OnStoreRoomList(int32_t)
{
    VMWebClientManager::defaultWebClient().OnStoreRoomListRefresh();
}

void VMZORPWebClientManager::OnStoreRoom(int64_t userId, int32_t roomId, uint8_t type, const std::string& roomName)
{
    // An answer for another user than the current one is dropped, so it cannot alter this user's
    // list.
    const auto me = user();
    if (!me || me->ID != userId)
        return;
    // Type 12 confirms a removal and 11 an addition. Any other type leaves the list as it is and
    // reaches the delegate with success false.
    bool success = false;
    if (type == 12) {
        me->removeStoreRoom(roomId);
        success = true;
    } else if (type == 11) {
        me->addStoreRoom(roomId, roomName);
        success = true;
    }
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnStoreRoom(roomId, type, success); });
}

// --- Profile ---------------------------------------------------------------------------------

int32_t VMZORPWebClientManager::changeUserInfoWithType(int32_t type, const std::string& value)
{
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return kNoNetwork;
    if (VMCheckIllegalManager::checkIllegalManager().checkIllegalWordWithString(value))
        return kIllegalWord;
    const std::string cleaned = withoutSixPerEmSpace(value);
    if (!isLogin)
        return kSent;
    // The result call brings back neither field nor value, so OnChgUserInfoWithResult reads them
    // from these members. They must be set before ChangeUserInfo, because a refusal runs that
    // handler at once. They hold one change at a time.
    changeUserInfoType = type;
    changeUserInfoValue = cleaned;
    // The kernel gets the converted text, while the member above keeps the text as entered, and
    // that is what later goes into the profile.
    const std::string text = VMUitily::defaultUitily().exchangeC(cleaned);
    // The item holds a bare pointer into text, so text must stay alive and unchanged until
    // ChangeUserInfo returns.
    const STRU_OPROFILE_ITEM item{type, text.c_str()};
    // A refusal by the kernel is turned into a failed result, so the delegate hears of it although
    // the caller still gets kSent.
    if (IOBaseKernel* base = accountBaseKernel(); base != nullptr && !base->ChangeUserInfo(1, &item))
        OnChgUserInfoWithResult(0, 0);
    return kSent;
}

int32_t VMZORPWebClientManager::changeUserInfoWithNickName(const std::string& nickName, const std::string& moodContent,
                                                           int32_t photoNum, const std::string& sex,
                                                           const std::string& areCity, const std::string& areProince,
                                                           const std::string& birthday)
{
    // Type 0 matches no single field, which sends the result to the default branch of
    // OnChgUserInfoWithResult, where the whole profile is written.
    changeUserInfoType = 0;
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return kNoNetwork;
    auto& words = VMCheckIllegalManager::checkIllegalManager();
    if (words.checkIllegalWordWithString(nickName) || words.checkIllegalWordWithString(moodContent))
        return kIllegalWord;
    // Every value is remembered, even those that turn out unchanged and are not sent, because the
    // result handler writes the full set back.
    currentNickName = withoutSixPerEmSpace(nickName);
    currentMood = withoutSixPerEmSpace(moodContent);
    currentPhotoNum = photoNum;
    sexValue = sex;
    areCityValue = areCity;
    areProvinceValue = areProince;
    birthdayValue = birthday;

    // Fields equal to the stored profile are left out; without a current user there is nothing to
    // compare with, so all seven go.
    const auto me = user();
    std::vector<std::pair<int32_t, std::string>> fields;
    // The numbers are the field codes that OnChgUserInfoWithResult switches on. If only the
    // nickname differs, the request carries 2, 10 and 9, since city and province are sent
    // unconditionally.
    if (!me || *currentNickName != me->name())
        fields.emplace_back(2, *currentNickName);
    if (!me || *currentMood != me->moodContent)
        fields.emplace_back(12, *currentMood);
    if (!me || sex != me->sexString())
        fields.emplace_back(3, sex);
    if (!me || birthday != me->brithdayString())
        fields.emplace_back(5, birthday);
    fields.emplace_back(10, areCity);
    fields.emplace_back(9, areProince);
    if (!me || photoNum != me->storedPhoneNum())
        fields.emplace_back(1, std::to_string(photoNum));

    if (!isLogin)
        return kSent;
    auto& uitily = VMUitily::defaultUitily();
    // The items point into these strings, so the vector is filled completely before the first
    // c_str() is taken. Growing it later could move the strings and leave the pointers dangling.
    std::vector<std::string> texts;
    texts.reserve(fields.size());
    for (const auto& field : fields)
        texts.push_back(uitily.exchangeC(field.second));
    std::vector<STRU_OPROFILE_ITEM> items;
    for (size_t i = 0; i < fields.size(); ++i)
        items.push_back({fields[i].first, texts[i].c_str()});
    if (IOBaseKernel* base = accountBaseKernel();
        base != nullptr && !base->ChangeUserInfo(static_cast<int32_t>(items.size()), items.data()))
        OnChgUserInfoWithResult(0, 0);
    return kSent;
}

// Applies the remembered change to the current user when result is 1, and otherwise leaves the
// profile alone. Either way the delegate gets a message and the type of the change. The second
// argument is not used.
void VMZORPWebClientManager::OnChgUserInfoWithResult(int32_t result, int32_t)
{
    const auto me = user();
    bool saved = false;
    std::string message;
    if (result == 1 && me) {
        const std::string value = changeUserInfoValue.value_or("");
        // Name and photo number are also passed on to the room link, whose codes differ from the
        // field codes: photo is 1 here and 0 there, name is 2 here and 1 there.
        switch (changeUserInfoType) {
        case 1:
            me->setPhoneNum(std::atoi(value.c_str()));
            if (m_roomLink)
                m_roomLink->modifyUserInfoWithType(0, value);
            break;
        case 2:
            me->setName(value);
            if (m_roomLink)
                m_roomLink->modifyUserInfoWithType(1, value);
            break;
        // Any non-zero number is stored as 1. Empty or non-numeric text reads as 0.
        case 3: me->sexType = std::atoi(value.c_str()) != 0 ? 1 : 0; break;
        case 5: me->setBrithdayString(value); break;
        case 8: me->country = std::atoi(value.c_str()); break;
        case 9: me->province = value; break;
        case 10: me->city = value; break;
        case 11: me->setUserIntro(value); break;
        case 12: me->moodContent = value; break;
        case 13: me->bloodType = value; break;
        // The whole-profile change of type 0 ends here. A value that was never set is written as
        // empty text.
        default:
            me->setPhoneNum(currentPhotoNum);
            me->setName(currentNickName.value_or(""));
            me->province = areProvinceValue.value_or("");
            me->city = areCityValue.value_or("");
            me->setBrithdayString(birthdayValue.value_or(""));
            me->moodContent = currentMood.value_or("");
            me->sexType = std::atoi(sexValue.value_or("").c_str()) != 0 ? 1 : 0;
            break;
        }
        // Comes after the switch, so the profile already holds the new values when the room link
        // is told.
        if (m_roomLink)
            m_roomLink->setUserInfo();
        saved = true;
        message = platform::Bundle::main().localizedString("ERROR_CHANGE_USERINTO_SUC", "用户信息保存成功!");
    } else {
        message = platform::Bundle::main().localizedString("ERROR_CHANGE_USERINTO_FAIL", "用户信息保存失败,请您重新尝试!");
    }
    const int32_t type = changeUserInfoType;
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnChgUserInfo(saved, message, type); });
}

// --- Results ---------------------------------------------------------------------------------

void VMZORPWebClientManager::OnUserInfoWithUserID(int64_t userId, const std::string& name, int32_t photoNumber,
                                                  bool sex, int32_t totalOnlineTime, int32_t birthdayYear,
                                                  int32_t birthdayMonth, int32_t birthdayDay, int32_t country,
                                                  const std::string& province, const std::string& city,
                                                  const std::string& userBloodType, const std::string& userEmotion,
                                                  const std::string& userIntro)
{
    // The answer is here, so the time-out for this user is withdrawn first, whoever the user is.
    cancelGetUserInfoLogOut(userId);
    const auto me = user();
    // Becomes the current user's own item, or that of a member of the current room, and stays null
    // for everybody else.
    std::shared_ptr<VMUserItem> target;
    const bool isMe = me && me->ID == userId;
    if (isMe) {
        target = me;
        // The comparison has to come before setName, which overwrites the old name. The room link
        // is told only of a real change.
        if (name != me->name()) {
            if (m_roomLink)
                m_roomLink->modifyUserInfoWithType(1, name);
        }
        me->setName(name);
        // Likewise compared while the old number is still stored; setPhoneNum follows further
        // down.
        if (photoNumber != me->storedPhoneNum() && m_roomLink)
            m_roomLink->modifyUserInfoWithType(0, std::to_string(photoNumber));
    } else if (me) {
        if (auto room = me->currentRoomItem())
            target = room->userItemWithId(userId);
    }
    // Somebody who is neither the current user nor in the room gets a fresh item with photo, id,
    // name and mood only. It goes out through OnGetUserInfo instead of OnUserInfo.
    if (!target) {
        auto stranger = std::make_shared<VMUserItem>();
        stranger->setPhoneNum(photoNumber);
        stranger->ID = userId;
        stranger->setName(name);
        stranger->moodContent = userEmotion;
        toDelegate([&](VMZORPWebClientDelegate& d) { d.OnGetUserInfo({stranger}); });
        return;
    }
    target->setPhoneNum(photoNumber);
    target->sexType = sex ? 1 : 0;
    target->moodContent = userEmotion;
    target->setUserIntro(userIntro);
    target->totalOnlineTime = totalOnlineTime;
    target->birthDay = birthdayDay;
    target->birthMonth = birthdayMonth;
    target->birthYear = birthdayYear;
    target->country = country;
    // The parts are joined without padding: 1990, 3 and 7 give "1990-3-7".
    target->setBrithdayString(std::to_string(birthdayYear) + "-" + std::to_string(birthdayMonth) + "-" +
                              std::to_string(birthdayDay));
    target->province = province;
    target->city = city;
    target->bloodType = userBloodType;
    // Only the current user's own profile is recorded on disk, and not a guest's.
    if (isMe && !me->isGuest)
        VMUitily::defaultUitily().recodeListAtDocuments(static_cast<const platform::Codable*>(target.get()),
                                                        "account_prious_info");
    if (m_roomLink)
        m_roomLink->setUserInfo();
    if (isMe)
        me->saveCurrentUserLogIn();
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnUserInfo(userId); });
}

// This overload takes the balance; the one with four arguments takes the level of a single
// service. Both ignore values meant for another user.
void VMZORPWebClientManager::OnUserValueWithUserid(int64_t userId, int32_t valuesum)
{
    const auto me = user();
    if (!me || me->ID != userId)
        return;
    me->setValuesWithBalanceValue(valuesum);
    toDelegate([](VMZORPWebClientDelegate& d) { d.OnZORPUserBalance(); });
}

void VMZORPWebClientManager::OnUserValueWithUserid(int64_t userId, int32_t serviceType, int32_t userLevel, int32_t)
{
    const auto me = user();
    if (!me || me->ID != userId)
        return;
    me->setValuesWithServiceType(serviceType, userLevel);
    toDelegate([&](VMZORPWebClientDelegate& d) { d.OnUserInfo(userId); });
}
