// Handlers of the mic and media records: decode, apply the own-user filters,
// build the sink's arrays and call the media sink. Network thread only.
#include <memory>
#include <vector>

#include "RoomKernel/kernel/CRoomKernel.h"
#include "RoomKernel/kernel/RoomDispatch.h"
#include "RoomKernel/records/JsonNotifyRecords.h"
#include "RoomKernel/records/MediaRecords.h"
#include "RoomKernel/records/RoomRecord.h"

namespace {

// An empty vector's data() need not be null, so this gives the sink a definite null together with
// the count 0.
template <class T>
const T* DataOrNull(const std::vector<T>& aItems)
{
    return aItems.empty() ? nullptr : aItems.data();
}

void OnMicOrderList(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_MIC_ORDER_LIST_ID>(d, n);
    // The sink pointer is read once into p, so the test and the call use the same pointer even if
    // another thread sets a new sink in between. The record is tested first because a failed
    // decode leaves r empty; such a record is dropped without telling the host.
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr)
        p->OnMicOrderList(DataOrNull(r->userIds), uint16_t(r->userIds.size()));
}

void OnMicList(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_MIC_LIST_ID>(d, n);
    IMediaProcess* p = k.GetMediaProcess();
    if (!r || p == nullptr) return;
    // The sink has its own item type, so the entries are copied field by field. The array dies
    // when the handler returns, so a sink must copy whatever it wants to keep.
    std::vector<RKN_STRU_MIC_ITEM> vecMics;
    // The final size is known, so one allocation serves the whole loop.
    vecMics.reserve(r->items.size());
    for (const STRU_MIC_ITEM& item : r->items) {
        RKN_STRU_MIC_ITEM& oMic = vecMics.emplace_back();
        oMic.byMicIndex = item.byMicIndex;
        oMic.bySupportVideo = item.bySupportVideo;
        oMic.oAudio = item.oAudio;
        oMic.oVideo = item.oVideo;
        oMic.wMicState = item.wMicState;
        oMic.wTimeLen = item.wTimeLen;
        oMic.i64ManagerId = item.i64ManagerId;
        oMic.iSpeakTime = item.iSpeakTime;
    }
    p->OnMicList(DataOrNull(vecMics), uint16_t(vecMics.size()));
}

void OnSpeakerList(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_SPEAKER_LIST_ID>(d, n);
    IMediaProcess* p = k.GetMediaProcess();
    if (!r || p == nullptr) return;
    // Built like the mic list, but each entry carries two user ids, the destination and the
    // speaker, which must not be swapped. Unlike the own-user answers below, the list is passed on
    // whoever is in it.
    std::vector<RKN_STRU_SPEAKER_INFO> vecSpeakers;
    vecSpeakers.reserve(r->items.size());
    for (const STRU_SPEAKER_ITEM& item : r->items) {
        RKN_STRU_SPEAKER_INFO& oSpeaker = vecSpeakers.emplace_back();
        oSpeaker.i64DstUserId = item.i64DstUserId;
        oSpeaker.i64SpeakerId = item.i64SpeakerId;
        oSpeaker.byMicIndex = item.byMicIndex;
        oSpeaker.byHasAudio = item.byHasAudio;
        oSpeaker.byHasVideo = item.byHasVideo;
        oSpeaker.oAudio = item.oAudio;
        oSpeaker.oVideo = item.oVideo;
    }
    p->OnSpeakerList(vecSpeakers.empty() ? nullptr : vecSpeakers.data(), uint16_t(vecSpeakers.size()));
}

void OnApplyMicAnswer(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_APPLY_MIC_RS_ID>(d, n);
    // Answers for other users are dropped here. The sink takes the result as one byte, so only the
    // low 8 bits get through: 0x0102 arrives as 2, and -1 as 255.
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr && r->i64UserId == k.GetOwnUserId())
        p->OnApplyMicRs(uint8_t(uint16_t(r->sResult) & 0xFF));
}

void OnBeginSpeak(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_BEGIN_SPEAK_ID>(d, n);
    // Reported only when the record names the own user; a start by somebody else ends here.
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr && r->i64UserId == k.GetOwnUserId())
        p->OnBeginSpeak(r->byMicIndex);
}

void OnMediaRequestA(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_MEDIA_REQUEST_A_ID>(d, n);
    // The user to match is in i64Value in this record. The sink gets the decoded record itself,
    // which is freed when the handler returns, so the pointer is good only during the call.
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr && r->i64Value == k.GetOwnUserId())
        p->OnNotify5330(r.get());
}

void OnMediaRequestBAnswer(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_MEDIA_REQUEST_B_RS_ID>(d, n);
    // No own-user filter here. The first value is handed over as unsigned, so -1 would arrive as
    // the largest 64-bit number, while the second keeps its sign.
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr)
        p->OnNotify5332(r->byValue, uint64_t(r->i64Value1), r->i64Value2);
}

void OnMediaRequestC(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_MEDIA_REQUEST_C_ID>(d, n);
    // Passed on for every user, unlike request A, and again as a pointer that is valid only during
    // the call.
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr) p->OnNotify5333(r.get());
}

void OnNotify5512(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_NOTIFY_5512_ID>(d, n);
    // The sink expects an array, so the record's single item is passed by address with a count of
    // 1.
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr) p->OnNotify5512(&r->oItem, 1, r->byValue);
}

void OnMicGiven(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_GIVE_MIC_ID>(d, n);
    // Two ids are in play: the filter tests i64Value, the second one, so the host hears of it only
    // when that is the own user. OnMicManaged filters on i64UserId instead.
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr && r->i64Value == k.GetOwnUserId())
        p->OnGiveMic(r->i64UserId, r->i64Value);
}

void OnMicManaged(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    // Only a "give the mic" management (type 3) hands the user a mic; the
    // host hears the user and the mic index.
    auto r = Decode<STRU_CRS_CL_MIC_MANAGED_ID>(d, n);
    IMediaProcess* p = k.GetMediaProcess();
    // The decode and sink tests come first, because the id comparison reads the record.
    if (!r || p == nullptr || r->i64UserId != k.GetOwnUserId()) return;
    // Other management types end here without any notice to the host.
    if (r->sType != 3) return;
    p->OnGiveMic(r->i64UserId, r->byMicIndex);
}

void OnMicTimeChanged(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_MIC_TIME_CHANGED_ID>(d, n);
    // Not filtered, so a change to another user's mic time is reported too; the user id tells the
    // host whose it is.
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr)
        p->OnMicTimeChanged(r->i64UserId, r->byMicIndex, r->byMinutes);
}

void OnNotify5412(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_NOTIFY_5412_ID>(d, n);
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr) p->OnNotify5412(r->i64Value, r->iValue);
}

void OnMicState(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_MIC_STATE_ID>(d, n);
    // The type is cut to its low byte, so 0x0103 becomes 3, and any state other than 0 counts as
    // true.
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr)
        p->OnManageMicStateNotify(r->i64UserId, r->byMicIndex, uint8_t(uint16_t(r->sType) & 0xFF), r->sState != 0);
}

void OnNotify5374(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_NOTIFY_5374_ID>(d, n);
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr) p->OnNotify5374(r->i64Value, r->byValue);
}

void OnMediaServers(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_AVS_LIST_ID>(d, n);
    IMediaProcess* p = k.GetMediaProcess();
    // Without a sink the list is dropped, not kept for one that is set later.
    if (!r || p == nullptr) return;
    std::vector<RKN_STRU_AVS_INFO> vecServers;
    vecServers.reserve(r->items.size());
    // The items are taken by reference, so szName is read from the decoded record, which stays
    // alive until the sink has returned.
    for (const STRU_AVS_ITEM& item : r->items) vecServers.push_back({ item.szName, item.iIp, item.wPort });
    // This sink method takes the count before the array, the reverse of the list calls above.
    p->OnAVSChanged(r->iType, uint16_t(vecServers.size()), vecServers.empty() ? nullptr : vecServers.data());
}

void OnMicListJson(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = std::make_unique<STRU_QX_CL_CRS_MIC_INFO_LIST_ID_JSON>();
    IMediaProcess* p = k.GetMediaProcess();
    // This record type has a long and a short unpacker, so the handler calls the one it needs
    // directly instead of using Decode. Any answer but 1 means the record is dropped.
    if (r->UnpackLong(d, n) != 1 || p == nullptr) return;
    // The count comes from the record's wMicCount, not from the size of mics, and a count of 0
    // goes with a null array.
    p->OnMicListJson(r->wMicCount == 0 ? nullptr : r->mics.data(), r->wMicCount, r->iSpeakerRoom, r->iSpeaker,
                     r->iVipExp);
}

void OnMicListJsonShort(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = std::make_unique<STRU_QX_CL_CRS_MIC_INFO_LIST_ID_JSON>();
    IMediaProcess* p = k.GetMediaProcess();
    // The same record type read with the short unpacker. The result goes to a separate sink
    // method, so the host can tell the two forms apart.
    if (r->UnpackShort(d, n) != 1 || p == nullptr) return;
    p->OnMicListJson2015(r->wMicCount == 0 ? nullptr : r->mics.data(), r->wMicCount, r->iSpeakerRoom, r->iSpeaker,
                         r->iVipExp);
}

void OnNotify5561(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_NOTIFY_5561_ID>(d, n);
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr)
        p->OnNotify5561(r->i64UserId, r->byValue1, r->byValue2);
}

void OnWatchVipAnswer(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_APPLY_WATCH_VIP_RS_ID>(d, n);
    // Delivered whichever user it names; both ids go along so that the host can match the answer
    // to a request.
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr)
        p->OnApplyWatchVipRS(r->i64UserId, r->i64SpeakerId, r->byMicIndex, r->byResult);
}

void OnApplyWatchVip(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_APPLY_WATCH_VIP_ID>(d, n);
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr) {
        // The sink takes an array, so one pair is built on the stack and passed with a count of 1.
        // It is gone after the call.
        const RKN_STRU_APPLY_WATCH_VIP oApply { r->i64UserId, r->i64Value };
        p->OnApplyWatchVipRQ(&oApply, 1);
    }
}

void OnVipWatcherStopped(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_VIP_CANCEL_WATCHING_ID>(d, n);
    if (IMediaProcess* p = k.GetMediaProcess(); r && p != nullptr) {
        // Same one-entry form as the apply request, with the user's id first and the record's
        // second value after it.
        const RKN_STRU_VIP_WATCHER oWatcher { r->i64UserId, r->i64Value };
        p->OnVipCancleWatching(&oWatcher, 1);
    }
}

// Ties each record id to its handler. The handlers are local to this source, so one without a row
// here can't be reached. The long and the short JSON mic list have separate ids, which is how the
// right unpacker gets chosen.
constexpr STRU_ROOM_DISPATCH_ENTRY kMediaEntries[] = {
    { RECORD_ID_MIC_ORDER_LIST, OnMicOrderList },
    { RECORD_ID_MIC_LIST_OLD, OnMicList },
    { RECORD_ID_SPEAKER_LIST, OnSpeakerList },
    { RECORD_ID_APPLY_MIC_ANSWER, OnApplyMicAnswer },
    { RECORD_ID_BEGIN_SPEAKING, OnBeginSpeak },
    { RECORD_ID_MEDIA_REQUEST_A, OnMediaRequestA },
    { RECORD_ID_MEDIA_REQUEST_B_ANSWER, OnMediaRequestBAnswer },
    { RECORD_ID_MEDIA_REQUEST_C, OnMediaRequestC },
    { RECORD_ID_MEDIA_NOTICE_5512, OnNotify5512 },
    { RECORD_ID_MIC_GIVEN, OnMicGiven },
    { RECORD_ID_MIC_MANAGED, OnMicManaged },
    { RECORD_ID_MIC_TIME_CHANGED, OnMicTimeChanged },
    { RECORD_ID_MEDIA_REQUEST_5411_ANSWER, OnNotify5412 },
    { RECORD_ID_MIC_STATE_CHANGE, OnMicState },
    { RECORD_ID_MEDIA_NOTICE_5374, OnNotify5374 },
    { RECORD_ID_MEDIA_SERVER_LIST, OnMediaServers },
    { RECORD_ID_MIC_INFO_LIST_JSON, OnMicListJson },
    { RECORD_ID_MIC_INFO_LIST_SHORT_JSON, OnMicListJsonShort },
    { RECORD_ID_MEDIA_NOTICE_5561, OnNotify5561 },
    { RECORD_ID_WATCH_VIP_MIC_ANSWER, OnWatchVipAnswer },
    { RECORD_ID_APPLY_WATCH_VIP_MIC, OnApplyWatchVip },
    { RECORD_ID_VIP_WATCHER_STOPPED, OnVipWatcherStopped },
};

} // namespace

const STRU_ROOM_DISPATCH_ENTRY* GetMediaDispatchEntries(size_t& aiCount)
{
    // Taken from the array itself, so a new row needs no change here. The table is static and the
    // returned pointer stays valid for the whole run.
    aiCount = std::size(kMediaEntries);
    return kMediaEntries;
}
