/*
 * Fans each room event out to two listeners by calling the method of the same name on both, with
 * the same arguments. The screen is held weakly and locked afresh for each event, so it may go
 * away between two events without the tee being told. The console is held by a shared pointer and
 * lives at least as long as the tee. The two selector questions are answered by the screen alone,
 * and a successful room login is passed to the screen alone. The tee keeps no state of its own
 * beyond the two pointers, and does no queueing, filtering or thread change.
 */
#include "ConsoleRoomTee.h"

#include "ConsoleRoomScreen.h"

#include "model/VMBaseMessageItem.h"
#include "model/VMGiftItem.h"
#include "model/VMUserItem.h"

// The console must not be null, since the events call it without a check. The screen may be empty
// or already gone; the events then reach the console only.
ConsoleRoomTee::ConsoleRoomTee(std::weak_ptr<VMRoomWebClientDelegate> screen, std::shared_ptr<ConsoleRoomScreen> console)
    : m_screen(std::move(screen)), m_console(std::move(console))
{
}

// Once the screen has gone the answer is false for every selector, even one that the console
// handles. A caller that asks before sending an event will therefore skip it for the console as
// well.
bool ConsoleRoomTee::respondsToSelector(std::string_view selector) const
{
    auto screen = m_screen.lock();
    return screen && screen->respondsToSelector(selector);
}

// Reports the screen's class and not the tee's, so a caller that tests for the live-room screen
// still gets the screen's own answer. With no screen left, no class matches.
bool ConsoleRoomTee::isKindOfClass(std::string_view className) const
{
    auto screen = m_screen.lock();
    return screen && screen->isKindOfClass(className);
}

// The pattern of the events below: lock() yields a strong reference that keeps the screen alive
// during its call, and the reference ends with the if statement, before the console is called. If
// it was the last one, the screen is destroyed at that point, on the calling thread. An exception
// from the screen would leave the console without the event.
void ConsoleRoomTee::OnstopSpeaker()
{
    if (auto screen = m_screen.lock())
        screen->OnstopSpeaker();
    m_console->OnstopSpeaker();
}

void ConsoleRoomTee::avsAndMicReady()
{
    if (auto screen = m_screen.lock())
        screen->avsAndMicReady();
    m_console->avsAndMicReady();
}

void ConsoleRoomTee::avsAuthFailed()
{
    if (auto screen = m_screen.lock())
        screen->avsAuthFailed();
    m_console->avsAuthFailed();
}

// The owner's login has its own pair of events, apart from the room login further down, and here
// the console hears success as well as failure.
void ConsoleRoomTee::OnLiveZovuOwnerLoginSucceed(int64_t userId)
{
    if (auto screen = m_screen.lock())
        screen->OnLiveZovuOwnerLoginSucceed(userId);
    m_console->OnLiveZovuOwnerLoginSucceed(userId);
}

void ConsoleRoomTee::OnLiveZovuOwnerLoginFail(int64_t userId, int32_t error, const std::string& reason)
{
    if (auto screen = m_screen.lock())
        screen->OnLiveZovuOwnerLoginFail(userId, error, reason);
    m_console->OnLiveZovuOwnerLoginFail(userId, error, reason);
}

// All four values are strings, so the compiler would not notice two of them swapped; keep
// audience, money, relation, newfans in this order in both calls.
void ConsoleRoomTee::OnGetLiveZovuData(const std::string& audience, const std::string& money, const std::string& relation, const std::string& newfans)
{
    if (auto screen = m_screen.lock())
        screen->OnGetLiveZovuData(audience, money, relation, newfans);
    m_console->OnGetLiveZovuData(audience, money, relation, newfans);
}

void ConsoleRoomTee::OnLoginRoomSucc()
{
    // There is deliberately no console call after this one, since the driver prints the success;
    // adding it for symmetry would announce the entry to the console a second time. Failure, just
    // below, does go to both.
    if (auto screen = m_screen.lock())
        screen->OnLoginRoomSucc();
}

// An absent reason is passed on as absent and not turned into an empty string, so each listener
// can still tell the two apart.
void ConsoleRoomTee::OnLoginRoomFailed(int32_t code, const std::optional<std::string>& reason)
{
    if (auto screen = m_screen.lock())
        screen->OnLoginRoomFailed(code, reason);
    m_console->OnLoginRoomFailed(code, reason);
}

void ConsoleRoomTee::OnNeedInputRoomPassword()
{
    if (auto screen = m_screen.lock())
        screen->OnNeedInputRoomPassword();
    m_console->OnNeedInputRoomPassword();
}

// The text comes before the type here, whereas the result events further down put the number
// first.
void ConsoleRoomTee::OnExceptionInfo(const std::string& info, int32_t type)
{
    if (auto screen = m_screen.lock())
        screen->OnExceptionInfo(info, type);
    m_console->OnExceptionInfo(info, type);
}

void ConsoleRoomTee::OnLiveZovuIntimacyNotify(uint32_t intimacy)
{
    if (auto screen = m_screen.lock())
        screen->OnLiveZovuIntimacyNotify(intimacy);
    m_console->OnLiveZovuIntimacyNotify(intimacy);
}

void ConsoleRoomTee::OnAwardPropInfo(const nlohmann::json& list)
{
    if (auto screen = m_screen.lock())
        screen->OnAwardPropInfo(list);
    m_console->OnAwardPropInfo(list);
}

// A separate event from OnAwardPropInfo, not an addition to it: the tee never derives one from the
// other, so a listener gets the form that the client sent. Both listeners share the same gift
// object, and a change made by the screen is visible to the console.
void ConsoleRoomTee::OnAwardPropInfoGiftItem(const nlohmann::json& list, const std::shared_ptr<VMGiftItem>& gift)
{
    if (auto screen = m_screen.lock())
        screen->OnAwardPropInfoGiftItem(list, gift);
    m_console->OnAwardPropInfoGiftItem(list, gift);
}

void ConsoleRoomTee::OnAwardBIGsurpriseInfo(const nlohmann::json& info)
{
    if (auto screen = m_screen.lock())
        screen->OnAwardBIGsurpriseInfo(info);
    m_console->OnAwardBIGsurpriseInfo(info);
}

// The list is passed by reference and not copied, so both listeners read the same JSON value,
// which is theirs only for the length of the call unless they copy it.
void ConsoleRoomTee::onAwardListBroadcast(const nlohmann::json& list, int64_t userId, const std::string& userName, int32_t giftId)
{
    if (auto screen = m_screen.lock())
        screen->onAwardListBroadcast(list, userId, userName, giftId);
    m_console->onAwardListBroadcast(list, userId, userName, giftId);
}

void ConsoleRoomTee::OnUserInfoRefresh(int64_t userId)
{
    if (auto screen = m_screen.lock())
        screen->OnUserInfoRefresh(userId);
    m_console->OnUserInfoRefresh(userId);
}

// Carries the user object itself, while OnUserEnter carries just an id. The tee does not merge the
// two, so a client that sends both for one arrival has both delivered to each listener.
void ConsoleRoomTee::newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user)
{
    if (auto screen = m_screen.lock())
        screen->newUserEnterWithUser(user);
    m_console->newUserEnterWithUser(user);
}

void ConsoleRoomTee::OnUserLeave(int64_t userId)
{
    if (auto screen = m_screen.lock())
        screen->OnUserLeave(userId);
    m_console->OnUserLeave(userId);
}

void ConsoleRoomTee::OnUserEnter(int64_t userId)
{
    if (auto screen = m_screen.lock())
        screen->OnUserEnter(userId);
    m_console->OnUserEnter(userId);
}

void ConsoleRoomTee::OnUserListRefresh()
{
    if (auto screen = m_screen.lock())
        screen->OnUserListRefresh();
    m_console->OnUserListRefresh();
}

// The result is a text here, unlike the numeric results of the chat and gift events, and goes
// through without being interpreted.
void ConsoleRoomTee::OnManageUserResult(int64_t userId, int32_t type, const std::string& result)
{
    if (auto screen = m_screen.lock())
        screen->OnManageUserResult(userId, type, result);
    m_console->OnManageUserResult(userId, type, result);
}

void ConsoleRoomTee::OnUserHermitStateChanged(int64_t userId)
{
    if (auto screen = m_screen.lock())
        screen->OnUserHermitStateChanged(userId);
    m_console->OnUserHermitStateChanged(userId);
}

// The screen runs first on a shared object, so the console sees the user as the screen left it and
// not necessarily as the client sent it.
void ConsoleRoomTee::OnUserInfoChanged(const std::shared_ptr<VMUserItem>& user)
{
    if (auto screen = m_screen.lock())
        screen->OnUserInfoChanged(user);
    m_console->OnUserInfoChanged(user);
}

void ConsoleRoomTee::OnUserGeneralInfo(const Message& item, int32_t type)
{
    if (auto screen = m_screen.lock())
        screen->OnUserGeneralInfo(item, type);
    m_console->OnUserGeneralInfo(item, type);
}

// Both ids are int64_t and would compile in either order: the manager who acted comes first, the
// user acted upon second.
void ConsoleRoomTee::OnUserBeOperatedNotify(int64_t managerId, int64_t userId, int32_t opType, const std::string& describe)
{
    if (auto screen = m_screen.lock())
        screen->OnUserBeOperatedNotify(managerId, userId, opType, describe);
    m_console->OnUserBeOperatedNotify(managerId, userId, opType, describe);
}

void ConsoleRoomTee::OnSellerNotify(int64_t userId, bool isNewUser)
{
    if (auto screen = m_screen.lock())
        screen->OnSellerNotify(userId, isNewUser);
    m_console->OnSellerNotify(userId, isNewUser);
}

void ConsoleRoomTee::OnPeerNotify()
{
    if (auto screen = m_screen.lock())
        screen->OnPeerNotify();
    m_console->OnPeerNotify();
}

void ConsoleRoomTee::OnApplicationWillEnterForeground()
{
    if (auto screen = m_screen.lock())
        screen->OnApplicationWillEnterForeground();
    m_console->OnApplicationWillEnterForeground();
}

void ConsoleRoomTee::OnSpeakerList()
{
    if (auto screen = m_screen.lock())
        screen->OnSpeakerList();
    m_console->OnSpeakerList();
}

// This event brings its list along; OnSpeakerList and OnMicOrderList bring nothing, so a listener
// has to fetch the data for those elsewhere.
void ConsoleRoomTee::OnMicList(const nlohmann::json& list)
{
    if (auto screen = m_screen.lock())
        screen->OnMicList(list);
    m_console->OnMicList(list);
}

void ConsoleRoomTee::OnMicOrderList()
{
    if (auto screen = m_screen.lock())
        screen->OnMicOrderList();
    m_console->OnMicOrderList();
}

void ConsoleRoomTee::OnAVSChangedType()
{
    if (auto screen = m_screen.lock())
        screen->OnAVSChangedType();
    m_console->OnAVSChangedType();
}

void ConsoleRoomTee::OnApplyMicRs(uint8_t micIndex)
{
    if (auto screen = m_screen.lock())
        screen->OnApplyMicRs(micIndex);
    m_console->OnApplyMicRs(micIndex);
}

void ConsoleRoomTee::OnBeginSpeak(uint8_t micIndex)
{
    if (auto screen = m_screen.lock())
        screen->OnBeginSpeak(micIndex);
    m_console->OnBeginSpeak(micIndex);
}

void ConsoleRoomTee::OnStopSpeak()
{
    if (auto screen = m_screen.lock())
        screen->OnStopSpeak();
    m_console->OnStopSpeak();
}

// Four integers in a row convert into one another silently, so a changed order would still
// compile. The mic index is an int32_t here but a uint8_t in OnApplyMicRs and OnBeginSpeak.
void ConsoleRoomTee::OnApplyWatchVipRS(int64_t userId, int64_t speakerId, int32_t micIndex, int32_t result)
{
    if (auto screen = m_screen.lock())
        screen->OnApplyWatchVipRS(userId, speakerId, micIndex, result);
    m_console->OnApplyWatchVipRS(userId, speakerId, micIndex, result);
}

// The owner's id precedes the watcher's, and both have the same type.
void ConsoleRoomTee::OnVipCancleWatching(int64_t ownerId, int64_t watcherId)
{
    if (auto screen = m_screen.lock())
        screen->OnVipCancleWatching(ownerId, watcherId);
    m_console->OnVipCancleWatching(ownerId, watcherId);
}

void ConsoleRoomTee::OnCalcTRR(const std::shared_ptr<VMAVSInfoItem>& avsInfoItem)
{
    if (auto screen = m_screen.lock())
        screen->OnCalcTRR(avsInfoItem);
    m_console->OnCalcTRR(avsInfoItem);
}

void ConsoleRoomTee::OnBroadCast()
{
    if (auto screen = m_screen.lock())
        screen->OnBroadCast();
    m_console->OnBroadCast();
}

void ConsoleRoomTee::OnChatVerifyCode(const std::string& url)
{
    if (auto screen = m_screen.lock())
        screen->OnChatVerifyCode(url);
    m_console->OnChatVerifyCode(url);
}

void ConsoleRoomTee::OnLoudSpeakerNotify()
{
    if (auto screen = m_screen.lock())
        screen->OnLoudSpeakerNotify();
    m_console->OnLoudSpeakerNotify();
}

// The item arrives by value and is handed on as an lvalue, for this and the other Message events.
// Moving it into the screen's call would save a copy but could leave the console with an emptied
// item.
void ConsoleRoomTee::OnPublicChatNotify(Message item)
{
    if (auto screen = m_screen.lock())
        screen->OnPublicChatNotify(item);
    m_console->OnPublicChatNotify(item);
}

void ConsoleRoomTee::OnPrivateChatNotify(Message item)
{
    if (auto screen = m_screen.lock())
        screen->OnPrivateChatNotify(item);
    m_console->OnPrivateChatNotify(item);
}

void ConsoleRoomTee::OnLoudSpeakerMessageNotify(Message item)
{
    if (auto screen = m_screen.lock())
        screen->OnLoudSpeakerMessageNotify(item);
    m_console->OnLoudSpeakerMessageNotify(item);
}

void ConsoleRoomTee::OnLoudSpeakerResult(int32_t result, const std::string& reason)
{
    if (auto screen = m_screen.lock())
        screen->OnLoudSpeakerResult(result, reason);
    m_console->OnLoudSpeakerResult(result, reason);
}

// Success and failure share this one path: the code is forwarded as it came, and telling them
// apart is left to the listeners.
void ConsoleRoomTee::OnSendChatResult(int32_t result)
{
    if (auto screen = m_screen.lock())
        screen->OnSendChatResult(result);
    m_console->OnSendChatResult(result);
}

void ConsoleRoomTee::OnFireWorksNotify(Message item)
{
    if (auto screen = m_screen.lock())
        screen->OnFireWorksNotify(item);
    m_console->OnFireWorksNotify(item);
}

// No amount comes with this event, so each listener must read the balance from elsewhere.
void ConsoleRoomTee::OnBalanceNotify()
{
    if (auto screen = m_screen.lock())
        screen->OnBalanceNotify();
    m_console->OnBalanceNotify();
}

void ConsoleRoomTee::OnSendGiftResult(int32_t result)
{
    if (auto screen = m_screen.lock())
        screen->OnSendGiftResult(result);
    m_console->OnSendGiftResult(result);
}

// Despite the name it is forwarded for a failed save too, with saved set to false.
void ConsoleRoomTee::savePhotosAlbumSuc(bool saved)
{
    if (auto screen = m_screen.lock())
        screen->savePhotosAlbumSuc(saved);
    m_console->savePhotosAlbumSuc(saved);
}

void ConsoleRoomTee::OnGiftExtension(const std::shared_ptr<VMGiftItem>& gift)
{
    if (auto screen = m_screen.lock())
        screen->OnGiftExtension(gift);
    m_console->OnGiftExtension(gift);
}

void ConsoleRoomTee::OnRunwayMessageNotify(Message item)
{
    if (auto screen = m_screen.lock())
        screen->OnRunwayMessageNotify(item);
    m_console->OnRunwayMessageNotify(item);
}

void ConsoleRoomTee::OnGetGiftListSuc()
{
    if (auto screen = m_screen.lock())
        screen->OnGetGiftListSuc();
    m_console->OnGetGiftListSuc();
}

void ConsoleRoomTee::OnSendLikeNotify(int64_t userId)
{
    if (auto screen = m_screen.lock())
        screen->OnSendLikeNotify(userId);
    m_console->OnSendLikeNotify(userId);
}

void ConsoleRoomTee::OnLiveZovuMoneyChageNotify(const std::string& money)
{
    if (auto screen = m_screen.lock())
        screen->OnLiveZovuMoneyChageNotify(money);
    m_console->OnLiveZovuMoneyChageNotify(money);
}

// The seven arguments mix int32_t and int64_t, which convert without an error; exp is the 64-bit
// one among the level values, and passing it through a narrower variable would cut large totals.
void ConsoleRoomTee::OnLiveZovuLevelExpChangeNotify(int32_t type, int64_t userId, const std::string& userName, int32_t baseLevel, int32_t level, int64_t exp, int32_t effect)
{
    if (auto screen = m_screen.lock())
        screen->OnLiveZovuLevelExpChangeNotify(type, userId, userName, baseLevel, level, exp, effect);
    m_console->OnLiveZovuLevelExpChangeNotify(type, userId, userName, baseLevel, level, exp, effect);
}

void ConsoleRoomTee::OnExamineHongBaoSucceed(const nlohmann::json& info)
{
    if (auto screen = m_screen.lock())
        screen->OnExamineHongBaoSucceed(info);
    m_console->OnExamineHongBaoSucceed(info);
}

// Code and message stay JSON values, so whatever type the server's answer gave them reaches the
// listeners unconverted. The same holds for the other HongBao and XingYunKa error events.
void ConsoleRoomTee::OnExamineHongBaoErrorCode(const nlohmann::json& code, const nlohmann::json& message)
{
    if (auto screen = m_screen.lock())
        screen->OnExamineHongBaoErrorCode(code, message);
    m_console->OnExamineHongBaoErrorCode(code, message);
}

void ConsoleRoomTee::OnGetHongBaoSucceed(const nlohmann::json& info)
{
    if (auto screen = m_screen.lock())
        screen->OnGetHongBaoSucceed(info);
    m_console->OnGetHongBaoSucceed(info);
}

void ConsoleRoomTee::OnGetHongBaoErrorCode(const nlohmann::json& code, const nlohmann::json& message)
{
    if (auto screen = m_screen.lock())
        screen->OnGetHongBaoErrorCode(code, message);
    m_console->OnGetHongBaoErrorCode(code, message);
}

void ConsoleRoomTee::OnGetXingYunKaSucceed(const nlohmann::json& info)
{
    if (auto screen = m_screen.lock())
        screen->OnGetXingYunKaSucceed(info);
    m_console->OnGetXingYunKaSucceed(info);
}

void ConsoleRoomTee::OnGetXingYunKaErrorCode(const nlohmann::json& code, const nlohmann::json& message)
{
    if (auto screen = m_screen.lock())
        screen->OnGetXingYunKaErrorCode(code, message);
    m_console->OnGetXingYunKaErrorCode(code, message);
}

void ConsoleRoomTee::OnExamineUserIDInfo(const nlohmann::json& info)
{
    if (auto screen = m_screen.lock())
        screen->OnExamineUserIDInfo(info);
    m_console->OnExamineUserIDInfo(info);
}

// Unlike the error events above, this one has a typed code and text, so its listeners need no JSON
// checks.
void ConsoleRoomTee::OnExamineUserIDErrorCode(int32_t code, const std::string& message)
{
    if (auto screen = m_screen.lock())
        screen->OnExamineUserIDErrorCode(code, message);
    m_console->OnExamineUserIDErrorCode(code, message);
}

void ConsoleRoomTee::OnHongBaocountDownInfo(const std::string& text, int64_t count)
{
    if (auto screen = m_screen.lock())
        screen->OnHongBaocountDownInfo(text, count);
    m_console->OnHongBaocountDownInfo(text, count);
}

// An event added to the delegate later needs an override of this shape here, or the tee will
// forward it to neither listener.
void ConsoleRoomTee::OnHongBaoIDInfo(const nlohmann::json& info)
{
    if (auto screen = m_screen.lock())
        screen->OnHongBaoIDInfo(info);
    m_console->OnHongBaoIDInfo(info);
}
