/*
 * Takes the callbacks of the room kernel and passes them to the current room client, turning raw C
 * strings into the text the client expects and bytes into flags. Each callback asks for the client
 * anew and drops its event when there is none; nothing is queued for a later one. Arrays of users
 * become one call per entry, the last one marked. Stream addresses take another way: they are
 * checked first and go to the media link and the stored defaults, with the client needed only to
 * be present.
 */
#include "room_service/CBaseProcess.h"

#include "foundation/QNCommon.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/media/LiveConfiguration.h"
#include "room_service/MediaRoomLink.h"
#include "room_service/SinkText.h"
#include "room_service/VMRoomWebClientManager.h"

void CBaseProcess::OnConnetAborted()
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnConnetAborted();
}

void CBaseProcess::OnLoginSucc(uint32_t aiToken, int32_t aiRoomState, int64_t ai64RoomProperty, const char* apTopic,
    const char* apSalutatory, const char* apRoomPassword)
{
    // The cast keeps the 32 bits of the token, so one above 2147483647 reaches the client as a
    // negative number; OnLiveZovuOwnerLogin casts its token the other way.
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnLoginSuccWithToken(static_cast<int32_t>(aiToken), aiRoomState, ai64RoomProperty, sinktext::server(apTopic),
            sinktext::server(apSalutatory), sinktext::server(apRoomPassword));
}

void CBaseProcess::OnLoginFailed(uint8_t abyError, const char* apReason)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnLoginFailed(abyError, sinktext::utf8(apReason));
}

void CBaseProcess::OnLiveZovuOwnerLogin(int64_t ai64UserId, int8_t acError, int32_t aiToken, const char* apReason)
{
    // A negative token arrives as a large unsigned one: -1 becomes 4294967295.
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnLiveZovuOwnerLogin(ai64UserId, acError, static_cast<uint32_t>(aiToken), sinktext::utf8(apReason));
}

void CBaseProcess::OnGetLiveZovuData(const char* apText1, const char* apText2, const char* apText3,
    const char* apText4)
{
    // utf8 may give no text at all; the client then gets an empty string in that place, so the
    // four arguments keep their positions.
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnGetLiveZovuData(sinktext::utf8(apText1).value_or(""), sinktext::utf8(apText2).value_or(""),
            sinktext::utf8(apText3).value_or(""), sinktext::utf8(apText4).value_or(""));
}

void CBaseProcess::OnVisitorUserInfo(int64_t ai64UserId, const char* apNickName, uint16_t awPhotoNum)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnVisitorUserInfo(ai64UserId, sinktext::server(apNickName), awPhotoNum);
}

void CBaseProcess::OnUserLeave(int64_t ai64UserId, uint8_t abyType, const char* apReason)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnUserLeave(ai64UserId, abyType, sinktext::display(apReason));
}

void CBaseProcess::OnFlowerFrom(int64_t ai64FromUserId, int64_t ai64ToUserId, int32_t aiFlowerIndex)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnFlowerFrom(ai64FromUserId, ai64ToUserId, aiFlowerIndex);
}

void CBaseProcess::OnChatMessage(uint8_t abyType, int64_t ai64FromUserId, int64_t ai64ToUserId, const char* apMood,
    const char* apControl, const char* apContent)
{
    // Only the content goes through the display conversion; mood and control take the server one,
    // as names and topics do elsewhere.
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnChatMessage(abyType, ai64FromUserId, ai64ToUserId, sinktext::server(apMood), sinktext::server(apControl),
            sinktext::display(apContent));
}

void CBaseProcess::OnBroadCast(int64_t ai64Value, const char* apText, uint16_t awValue)
{
    (void)awValue;
    // This text is read as GB18030, while OnLiveZovuRoomBroadcast reads UTF-8 for the same client
    // method. The two conversions cannot be swapped without garbling text beyond ASCII.
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnBroadCast(ai64Value, sinktext::gb18030(apText));
}

void CBaseProcess::OnChatVerifyCode(const char* apUrl)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnChatVerifyCode(sinktext::server(apUrl));
}

void CBaseProcess::OnUserBeOperatedNotify(int64_t ai64ManagerId, int64_t ai64UserId, uint8_t abyOperation,
    const char* apDescription)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnUserBeOperatedNotify(ai64ManagerId, ai64UserId, abyOperation, sinktext::display(apDescription));
}

void CBaseProcess::OnRoomPropertyChangedNotify(int64_t ai64Value, const char* apTopic, const char* apSalutatory,
    const char* apPassword, uint8_t abyLocked, uint8_t abyEnabled)
{
    // Any value but zero counts as true for both bytes.
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnRoomPropertyChangedNotify(ai64Value, sinktext::server(apTopic), sinktext::server(apSalutatory),
            sinktext::server(apPassword), abyLocked != 0, abyEnabled != 0);
}

void CBaseProcess::OnRoomStateChangedNotify(int64_t ai64Value, uint16_t awPropertyType, bool abValue)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnRoomStateChangedNotify(ai64Value, awPropertyType, abValue);
}

void CBaseProcess::OnUserHermitStateChanged(int64_t ai64UserId, bool abHidden)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnUserHermitStateChanged(ai64UserId, abHidden);
}

void CBaseProcess::OnUserInfoChanged(const RKN_STRU_USER_INFO_CHANGED* apInfo)
{
    auto c = VMRoomWebClientManager::recordClient();
    if (!c || apInfo == nullptr || apInfo->byCount == 0 || apInfo->pItems == nullptr)
        return;
    // One call goes out per changed item, all with the same user id. The counter is as narrow as
    // byCount but does not wrap: at the largest count, 255, it stops on reaching 255.
    for (uint8_t i = 0; i < apInfo->byCount; ++i)
        c->OnUserInfoChanged(apInfo->i64UserId, apInfo->pItems[i].byType, sinktext::server(apInfo->pItems[i].pszText));
}

void CBaseProcess::OnUserGeneralInfo(int64_t ai64UserId, uint16_t awType)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnUserGeneralInfo(ai64UserId, awType);
}

void CBaseProcess::OnPeerNotify(int64_t ai64UserId, int32_t aiLevel, bool abNewUser)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnPeerNotify(ai64UserId, aiLevel, abNewUser);
}

void CBaseProcess::OnSellerNotify(int64_t ai64UserId, bool abNewUser)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnSellerNotify(ai64UserId, abNewUser);
}

void CBaseProcess::OnManageUserResult(int64_t ai64UserId, int8_t acType, int8_t acResult, const char* apText)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnManageUserResult(ai64UserId, acType, acResult, sinktext::server(apText));
}

// An extended user as the kernel hands it: the peerage, VIP and seller bytes
// first, the applaud, baby, master and wealth-god counts in the two words
// (low half first), the profession in the first sub-entry when there is one.
void CBaseProcess::OnUserDataEx(const RKN_STRU_USER_DATA_EX* apUsers, uint32_t aiCount, uint8_t abyIsLast)
{
    auto c = VMRoomWebClientManager::recordClient();
    if (!c || apUsers == nullptr)
        return;
    for (uint32_t i = 0; i < aiCount; ++i) {
        const RKN_STRU_USER_DATA_EX& u = apUsers[i];
        // Going through unsigned types makes the shift fill with zeros and keeps the bits of each
        // half: 0x0000000200000005 gives 5 for the low half and 2 for the high one, and -1 gives
        // -1 for both.
        const auto low = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); };
        const auto high = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32)); };
        int32_t proType = 0, proLevel = 0, proGrow = 0;
        // Without a sub-entry the three profession values stay 0; any sub-entry after the first is
        // not read.
        if (u.iSubCount != 0 && u.pSubs != nullptr) {
            proType = u.pSubs[0].byValue1;
            proLevel = u.pSubs[0].byValue2;
            proGrow = u.pSubs[0].iValue;
        }
        // There are two marks of an end: abyIsLast is passed on unchanged with every user of the
        // array, while the final argument is true only for the last entry of this one. An array
        // with no entries makes no call, so neither mark goes out.
        c->OnUserDataEx(u.i64UserId, u.abyValue[0], u.abyValue[1], u.abyValue[2], low(u.i64Value1), high(u.i64Value1),
            low(u.i64Value2), high(u.i64Value2), abyIsLast, proType, proLevel, proGrow, i + 1 == aiCount);
    }
}

void CBaseProcess::OnUserEnter(const RKN_STRU_USER_ENTER* apUsers, uint32_t aiCount, uint8_t abyIsLast)
{
    auto c = VMRoomWebClientManager::recordClient();
    if (!c || apUsers == nullptr)
        return;
    for (uint32_t i = 0; i < aiCount; ++i) {
        const RKN_STRU_USER_ENTER& u = apUsers[i];
        // Marked as in OnUserDataEx: the flag of the whole batch on every user, then whether this
        // is the last entry of the array.
        c->OnUserEnter(u.i64UserId, sinktext::server(u.szName), u.wPhotoNum, u.iPower, u.byUserState, u.byVoiceState,
            abyIsLast, i + 1 == aiCount);
    }
}

void CBaseProcess::OnBroadCastWithMuLocationID(int32_t aiLocationId, const char* apContent, int32_t aiTemplateId)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnBroadCastWithMuLocationID(aiLocationId, sinktext::plain(apContent), aiTemplateId);
}

void CBaseProcess::OnLiveZovuOwnerLoginReady(int32_t aiError)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnLiveZovuOwnerLoginReady(aiError);
}

void CBaseProcess::OnLiveZovuGetVideoPushURL(const char* apUrl, uint8_t abyMicIndex)
{
    (void)abyMicIndex;
    const auto url = sinktext::utf8(apUrl);
    // The client is only checked for being there; the address itself goes to the media link.
    if (!url || url->empty() || !VMRoomWebClientManager::recordClient())
        return;
    // Tested before the link sees the address, so anything but a stream address starts no push.
    // The warning leaves the address out of the log.
    if (!sinktext::isStreamURL(*url)) {
        VLOG_WARN("push address dropped: not rtmp or rtmps");
        return;
    }
    MediaRoomLink::current()->startLivePush(*url);
}

void CBaseProcess::OnLiveZovuIntimacyNotify(int32_t aiIntimacy)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnLiveZovuIntimacyNotify(static_cast<uint32_t>(aiIntimacy));
}

namespace {

// Shared by the list and the single entry, so a user reaches the client in the same form from
// both; only the last two flags differ. The casts keep the bits of the signed fields, so a level
// of -1 would arrive as 4294967295.
void forwardLiveUser(VMRoomWebClientManager& c, const RKN_LIVESHOW_STRU_USER_INFO& u, bool isLast, bool isInit)
{
    c.OnLiveZovuUserEnter(u.i64UserId, sinktext::server(u.pszName), u.wPhotoNum, static_cast<uint32_t>(u.iUserLevelBase),
        static_cast<uint32_t>(u.iUserLevel), static_cast<uint32_t>(u.iAnchorLevelBase),
        static_cast<uint32_t>(u.iAnchorLevel), u.byRobot != 0, static_cast<uint32_t>(u.iState), u.iPower,
        static_cast<uint32_t>(u.iLoginSource), u.wSex, isLast, isInit);
}

} // namespace

void CBaseProcess::OnLiveZovuUserList(PRKN_LIVESHOW_STRU_USER_INFO apUsers, int32_t aiCount)
{
    auto c = VMRoomWebClientManager::recordClient();
    // The count is signed, so this turns away negative ones as well as zero.
    if (!c || apUsers == nullptr || aiCount < 1)
        return;
    for (int32_t i = 0; i < aiCount; ++i)
        forwardLiveUser(*c, apUsers[i], i + 1 == aiCount, true);
}

void CBaseProcess::OnLiveZovuUserEnter(PRKN_LIVESHOW_STRU_USER_INFO apUser)
{
    auto c = VMRoomWebClientManager::recordClient();
    // A user who comes alone is the last of its own batch and not part of the initial list.
    if (c && apUser != nullptr)
        forwardLiveUser(*c, *apUser, true, false);
}

// Stores the pull address of each mic and, when the room and the media link are ready, applies it
// at once. Without a client nothing is stored either; without a logged-in user the addresses are
// stored but not applied.
void CBaseProcess::OnLiveZovuGetVideoPullURLList(const RKN_STRU_PULL_URL* apUrls, int32_t aiCount)
{
    if (apUrls == nullptr || !VMRoomWebClientManager::recordClient())
        return;
    auto& defaults = platform::UserDefaults::standard();
    auto user = model::loggedInUser();
    auto media = MediaRoomLink::current();
    for (int32_t i = 0; i < aiCount; ++i) {
        const RKN_STRU_PULL_URL& entry = apUrls[i];
        const int32_t micIndex = entry.byMicIndex;
        std::string url = sinktext::utf8(entry.pszUrl).value_or("");
        // The address holds the stream key: logged masked, as the push address is.
        VLOG_INFO("########OnLiveZovuGetVideoPullURLList url=%s, micIndex=%d", platform::redactStreamUrl(url).c_str(),
            micIndex);
        // Done before the address is checked, so the user's push index is reset to -1 even when
        // the entry for that mic is empty or dropped.
        if (user && user->pushIndex() == micIndex)
            user->setPushIndex(-1);
        if (!url.empty() && !sinktext::isStreamURL(url)) {
            VLOG_WARN("pull address of mic %d dropped: not rtmp or rtmps", micIndex);
            // The entry is emptied rather than skipped, so the store below overwrites the mic's
            // earlier address instead of leaving it in use.
            url.clear();
        }
        defaults.set(QNCommon::OnLiveZovuGetVideoPullURLWithIndex(micIndex), url);
        // A mic listed here loses its stored push address, whether or not its pull address was
        // accepted.
        defaults.set(QNCommon::OnLiveZovuGetVideoPushURLWithIndex(micIndex), std::string());
        auto room = user ? user->currentRoomItem() : nullptr;
        // Goes on to the next entry instead of returning, as the addresses of the remaining mics
        // still have to be stored.
        if (url.empty() || !room || room->micListCopy().empty() || !media->isQueryAvsSuc() || !media->isOpenAvsSuc())
            continue;
        // An address is applied only to a mic that has a speaker with an id other than 0;
        // otherwise it just stays stored.
        auto speaker = room->speakerOfMic(micIndex);
        if (!speaker || speaker->ID == 0)
            continue;
        const int32_t result = media->SetAvsRtmpPullUrl(micIndex, url);
        VLOG_INFO("SetAvsRtmpPullUrl=%d", result);
        // Both updates run whatever the result was, and once for each address applied: three
        // applied entries refresh all mics three times.
        media->updateAllVideoMic();
        media->updateAllAudioMic();
    }
}

void CBaseProcess::OnLiveZovuRoomBroadcast(const char* const* apTexts, int32_t aiCount)
{
    auto c = VMRoomWebClientManager::recordClient();
    if (!c || apTexts == nullptr)
        return;
    // Each text goes out as a broadcast of its own with 0 as its value; one that cannot be read is
    // sent as an empty string, not skipped. A count of zero or less sends nothing.
    for (int32_t i = 0; i < aiCount; ++i)
        c->OnBroadCast(0, sinktext::utf8(apTexts[i]).value_or(""));
}
