// Handlers of the newer room notices that reach the base sink: the anchor's
// login and room-ready results, broadcast figures, stream URLs, intimacy, the
// live-room user lists, room broadcasts, and the user lists of the
// extensible form. Decode, build the sink's arrays and call the base sink.
// Network thread only.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <vector>

#include "RoomKernel/kernel/CRoomKernel.h"
#include "RoomKernel/kernel/RoomDispatch.h"
#include "RoomKernel/records/JsonNotifyRecords.h"
#include "RoomKernel/records/RoomRecordId.h"
#include "RoomKernel/records/TaggedRecords.h"

namespace {

// A live-room user's name, or the user id in decimal when it is empty.
struct UserName {
    // Room for 36 characters and the terminator; a 64-bit id in decimal needs at most 20
    // characters, so the fallback always fits.
    char sz[37];
};

// The result's pszName points into arName, so the caller must keep arName alive and in place until
// the sink has returned.
RKN_LIVESHOW_STRU_USER_INFO ToLiveUser(const STRU_LIVESHOW_USER_INFO_JSON& arUser, UserName& arName)
{
    // A name longer than 36 bytes is cut and still terminated. With an empty name, user 1234567 is
    // shown as "1234567".
    if (arUser.szName[0] != 0) std::snprintf(arName.sz, sizeof(arName.sz), "%s", arUser.szName);
    else std::snprintf(arName.sz, sizeof(arName.sz), "%" PRId64, arUser.i64UserId);
    // Zeroed first, so that a field not filled below reaches the sink as 0.
    RKN_LIVESHOW_STRU_USER_INFO oOut {};
    oOut.i64UserId = arUser.i64UserId;
    oOut.pszName = arName.sz;
    // The cast keeps the low 16 bits, so a negative photo number wraps: -1 becomes 65535.
    oOut.wPhotoNum = uint16_t(arUser.sPhotoNumber);
    oOut.iUserLevelBase = arUser.iUserLevelBase;
    oOut.iUserLevel = arUser.iUserLevel;
    oOut.iAnchorLevelBase = arUser.iAnchorLevelBase;
    oOut.iAnchorLevel = arUser.iAnchorLevel;
    oOut.byRobot = arUser.bRobot ? 1 : 0;
    oOut.iState = arUser.iState;
    oOut.iPower = arUser.iPower;
    oOut.iLoginSource = arUser.iLoginSource;
    oOut.wSex = uint16_t(arUser.sSex);
    return oOut;
}

void OnOwnerLoginResult(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_LIVE_OWNER_LOGIN_RS_JSON>(d, n);
    // The result byte is passed on as signed, so 255 reaches the sink as -1. The token is likewise
    // handed over as a signed 32-bit value with the same bits. The reason text belongs to the
    // record and ends with it.
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr)
        p->OnLiveZovuOwnerLogin(r->i64UserId, int8_t(r->byResult), int32_t(r->dwAvsToken), r->szReason);
}

void OnBroadcastFigures(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_LIVE_DATA_JSON>(d, n);
    // The figures are passed as texts, not numbers, and point into the decoded record, so the sink
    // must copy them if it keeps them.
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr)
        p->OnGetLiveZovuData(r->szAudience, r->szMoney, r->szRelation, r->szNewFans);
}

void OnOwnerReadyResult(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_OWNER_READY_RS_JSON>(d, n);
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr) p->OnLiveZovuOwnerLoginReady(r->iResult);
}

void OnPushUrl(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    // Push and pull URLs share one record type; only the record id in the table and the sink
    // method called tell them apart.
    auto r = DecodeJson<STRU_CRS_CL_VIDEO_URL_JSON>(d, n);
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr) p->OnLiveZovuGetVideoPushURL(r->szUrl, r->byMicIndex);
}

void OnPullUrl(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_VIDEO_URL_JSON>(d, n);
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr) p->OnLiveZovuGetVideoPullURL(r->szUrl, r->byMicIndex);
}

void OnIntimacy(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_INTIMACY_JSON>(d, n);
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr) p->OnLiveZovuIntimacyNotify(int32_t(r->dwValue));
}

void OnLiveUserList(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_LIVE_USER_LIST_JSON>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    if (!r || p == nullptr) return;
    // Sized once before any user is converted. Each user entry points at its name in this vector,
    // so growing it inside the loop would move the names and leave the earlier pointers dangling.
    std::vector<UserName> vecNames(r->users.size());
    std::vector<RKN_LIVESHOW_STRU_USER_INFO> vecUsers;
    vecUsers.reserve(r->users.size());
    // Name i belongs to user i; the shared index keeps the two vectors in step.
    for (size_t i = 0; i < r->users.size(); ++i) vecUsers.push_back(ToLiveUser(r->users[i], vecNames[i]));
    p->OnLiveZovuUserList(vecUsers.empty() ? nullptr : vecUsers.data(), int32_t(vecUsers.size()));
}

void OnLiveUserEntered(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_LIVE_USER_ENTER_JSON>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    if (!r || p == nullptr) return;
    // One name buffer on the stack is enough, as it outlives the sink call that reads it.
    UserName oName;
    RKN_LIVESHOW_STRU_USER_INFO oUser = ToLiveUser(r->user, oName);
    p->OnLiveZovuUserEnter(&oUser);
}

void OnPullUrlList(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_PULL_URL_LIST_JSON>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    if (!r || p == nullptr) return;
    std::vector<RKN_STRU_PULL_URL> vecUrls;
    vecUrls.reserve(r->urls.size());
    for (const auto& url : r->urls) vecUrls.push_back({ url.byMicIndex, url.szUrl });
    // An empty list is still reported, as null with a count of 0.
    p->OnLiveZovuGetVideoPullURLList(vecUrls.empty() ? nullptr : vecUrls.data(), int32_t(vecUrls.size()));
}

void OnRoomBroadcasts(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_ROOM_BROADCAST_JSON>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    if (!r || p == nullptr) return;
    std::vector<const char*> vecTexts;
    vecTexts.reserve(r->messages.size());
    // Stores pointers into the record's messages, not copies. The loop variable must stay a
    // reference: with a copy, each pointer would dangle after its turn.
    for (const auto& message : r->messages) vecTexts.push_back(message.szContent);
    p->OnLiveZovuRoomBroadcast(vecTexts.empty() ? nullptr : vecTexts.data(), int32_t(vecTexts.size()));
}

// The sink sees a large-form user as: five byte values, the int32 values 6
// to 9 as two 64-bit words (in their wire order, low half first), and each
// listed int64 as a sub-entry {byte 0, byte 1, the upper 32 bits}.
void OnUserDataEx(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = std::make_unique<STRU_CL_CRS_USER_DATA_EX>();
    IBaseProcess* p = k.GetBaseProcess();
    // Unpack runs before the sink is tested, and either failure drops the whole record, so the
    // host never gets part of a list.
    if (!r->Unpack(d, uint32_t(n)) || p == nullptr) return;
    const size_t iCount = size_t(r->iCount);
    // One sub-entry list per user, with the outer vector at its final size from the start. The
    // lists therefore stay in place until the sink has read them through pSubs.
    std::vector<std::vector<RKN_STRU_USER_DATA_EX_SUB>> vecSubs(iCount);
    std::vector<RKN_STRU_USER_DATA_EX> vecUsers(iCount);
    for (size_t i = 0; i < iCount; ++i) {
        const STRU_USER_DATA_EX_ITEM& item = r->aItems[i];
        RKN_STRU_USER_DATA_EX& oUser = vecUsers[i];
        oUser.i64UserId = item.i64UserId;
        for (size_t b = 0; b < 5; ++b) oUser.abyValue[b] = item.abyValue[b];
        // The inner casts to uint32_t stop sign extension: the values -1 and 2 give
        // 0x00000002FFFFFFFF, whereas a sign-extended -1 would fill the upper half with ones and
        // hide the 2.
        oUser.i64Value1 = int64_t(uint64_t(uint32_t(item.aiValue[0])) | uint64_t(uint32_t(item.aiValue[1])) << 32);
        oUser.i64Value2 = int64_t(uint64_t(uint32_t(item.aiValue[2])) | uint64_t(uint32_t(item.aiValue[3])) << 32);
        for (uint32_t s = 0; s < item.iListCount; ++s) {
            const uint64_t v = uint64_t(item.ai64List[s]);
            // For v = 0x0000000700000201 the entry is {1, 2, 7}. Bytes 2 and 3 of the word are not
            // passed on.
            vecSubs[i].push_back({ uint8_t(v), uint8_t(v >> 8), int32_t(uint32_t(v >> 32)) });
        }
        oUser.iSubCount = uint32_t(vecSubs[i].size());
        // Taken only after the last push_back, because a growing vector may move its data.
        oUser.pSubs = vecSubs[i].empty() ? nullptr : vecSubs[i].data();
    }
    // Even an empty list is delivered: it may be the last of a series.
    p->OnUserDataEx(vecUsers.empty() ? nullptr : vecUsers.data(), uint32_t(iCount), r->byIsLast);
}

void OnUserEnterEx(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = std::make_unique<STRU_CL_CRS_USER_ENTER_EX>();
    IBaseProcess* p = k.GetBaseProcess();
    // A count of 0 or less stops here, before the conversion to size_t would turn a negative one
    // into a huge size. So, unlike in OnUserDataEx, an empty list is not reported.
    if (!r->Unpack(d, uint32_t(n)) || p == nullptr || r->iCount <= 0) return;
    std::vector<RKN_STRU_USER_ENTER> vecUsers(size_t(r->iCount));
    for (size_t i = 0; i < vecUsers.size(); ++i) {
        const STRU_USER_ENTER_EX_ITEM& item = r->aItems[i];
        RKN_STRU_USER_ENTER& oUser = vecUsers[i];
        oUser.i64UserId = item.i64UserId;
        // The name is copied into the entry and cut to its buffer, so here the sink's array does
        // not depend on the record for its texts.
        std::snprintf(oUser.szName, sizeof(oUser.szName), "%s", item.szNickName);
        oUser.wPhotoNum = uint16_t(item.sPhotoNumber);
        oUser.iPower = item.iPower;
        oUser.byUserState = item.byUserState;
        oUser.byVoiceState = item.byVoiceState;
    }
    p->OnUserEnter(vecUsers.data(), uint32_t(vecUsers.size()), r->byIsLast);
}

// Ties the notice ids to their handlers. The push and pull rows must not be swapped: both decode
// the same record type, so a mix-up would raise no error and only send the URL to the wrong sink
// method. The large and small user records have different layouts and need their own handlers.
constexpr STRU_ROOM_DISPATCH_ENTRY kNoticeEntries[] = {
    { RECORD_ID_ANCHOR_LOGIN_RESULT, OnOwnerLoginResult },
    { RECORD_ID_BROADCAST_FIGURES_JSON, OnBroadcastFigures },
    { RECORD_ID_ANCHOR_ROOM_READY_RESULT_JSON, OnOwnerReadyResult },
    { RECORD_ID_PUSH_URL_JSON, OnPushUrl },
    { RECORD_ID_PULL_URL_JSON, OnPullUrl },
    { RECORD_ID_INTIMACY_JSON, OnIntimacy },
    { RECORD_ID_LIVE_USER_LIST_JSON, OnLiveUserList },
    { RECORD_ID_LIVE_USER_ENTERED_JSON, OnLiveUserEntered },
    { RECORD_ID_PULL_URL_LIST_JSON, OnPullUrlList },
    { RECORD_ID_ROOM_BROADCAST_TEXTS_JSON, OnRoomBroadcasts },
    { RECORD_ID_USER_RECORDS_LARGE, OnUserDataEx },
    { RECORD_ID_USER_RECORDS_SMALL, OnUserEnterEx },
};

} // namespace

const STRU_ROOM_DISPATCH_ENTRY* GetNoticeDispatchEntries(size_t& aiCount)
{
    // The count follows the table, so adding a row is enough to have it handed out.
    aiCount = std::size(kNoticeEntries);
    return kNoticeEntries;
}
