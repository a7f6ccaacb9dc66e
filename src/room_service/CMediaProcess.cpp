/*
 * Passes the kernel's mic, speaker and media-server callbacks on to the room client, which is
 * looked up anew in each callback that uses it; without a client nothing is forwarded. Lists are
 * sent as a sequence: one client call for each record, then a closing call, OnMicCount for mics
 * and OnSpeakerList for speakers. The speaker list also updates the current room's mics between
 * those calls. OnMicListJson only logs, so of the two JSON forms just OnMicListJson2015 reaches
 * the client.
 */
#include "room_service/CMediaProcess.h"

#include "RoomKernel/records/MediaRecords.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "room_service/MediaRoomLink.h"
#include "room_service/VMRoomWebClientManager.h"

namespace {

// Only the presence of the key counts: an entry whose value is false still gives true. The
// is_object test comes first, so a dictionary that is not a JSON object gives false.
bool infoHasBrisel()
{
    const auto& info = platform::Bundle::main().infoDictionary();
    return info.is_object() && info.contains("IS_BRISEL");
}

} // namespace

void CMediaProcess::OnMicOrderList(const int64_t* apUserIds, uint16_t awCount)
{
    // A null array is passed on with count 0, whatever the kernel's count was: null with 3 becomes
    // null with 0, and the client still gets its call.
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnMicOrderList(apUserIds, apUserIds == nullptr ? 0 : awCount);
}

void CMediaProcess::OnMicList(const RKN_STRU_MIC_ITEM* apMics, uint16_t awCount)
{
    auto c = VMRoomWebClientManager::recordClient();
    // Without the key the whole list is dropped, the closing OnMicCount included.
    // OnMicListJson2015 has no such condition.
    if (!c || !infoHasBrisel())
        return;
    for (uint16_t i = 0; apMics != nullptr && i < awCount; ++i) {
        const RKN_STRU_MIC_ITEM& m = apMics[i];
        // wTimeLen fills both length arguments, where the JSON list passes sTimeLen and sTimeLen2.
        // The last argument is fixed here, while the JSON list passes its aiS.
        c->OnMicItem(m.byMicIndex, m.bySupportVideo != 0, m.wMicState, m.wTimeLen, m.wTimeLen, m.i64ManagerId,
            m.iSpeakTime, m.oAudio, m.oVideo, 55);
    }
    // Sent after the last item, and also when the array is null or the count is 0, so the client
    // sees the end of an empty list.
    c->OnMicCount();
}

void CMediaProcess::OnSpeakerList(PRKN_STRU_SPEAKER_INFO apSpeakers, uint16_t awCount)
{
    auto c = VMRoomWebClientManager::recordClient();
    if (!c)
        return;
    VLOG_INFO("OnSpeakerList count=%u", unsigned(awCount));
    auto media = MediaRoomLink::current();
    // Set ahead of the loop, so an empty speaker list marks the query as succeeded too.
    media->setIsQueryAvsSuc(true);
    for (uint16_t i = 0; apSpeakers != nullptr && i < awCount; ++i) {
        const RKN_STRU_SPEAKER_INFO& s = apSpeakers[i];
        c->OnDstUserID(s.i64DstUserId, s.i64SpeakerId, s.byMicIndex, s.oVideo, s.oAudio);
        auto room = model::currentRoom();
        // Without a current room the client has still received OnDstUserID for this record; only
        // the update of the room's mic is skipped.
        if (!room)
            continue;
        // An empty first mic of a live room is the anchor's. The anchor is read
        // under the user-list lock, the mic written under the mic lock, never
        // both at once.
        std::optional<std::shared_ptr<VMUserItem>> speaker;
        // The optional keeps two cases apart. Mic 1 with speaker 0, when isFangjian() is false,
        // gives an engaged value, which may hold a null pointer if there is no anchor item. Mic 2,
        // or mic 1 with speaker 42, leaves it nullopt.
        if (s.byMicIndex == 1 && !media->isFangjian() && s.i64SpeakerId == 0) {
            std::lock_guard lock(room->userListLock);
            speaker = room->anchorUserItem;
        }
        room->settleMicSpeaker(s.byMicIndex, std::move(speaker));
    }
    c->OnSpeakerList();
}

void CMediaProcess::OnApplyMicRs(uint8_t abyMicIndex)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnApplyMicRs(abyMicIndex);
}

void CMediaProcess::OnBeginSpeak(uint8_t abyMicIndex)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnBeginSpeak(abyMicIndex);
}

void CMediaProcess::OnGiveMic(int64_t ai64UserId1, int64_t ai64UserId2)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnGiveMic(ai64UserId1, ai64UserId2);
}

void CMediaProcess::OnMicTimeChanged(int64_t ai64UserId, uint8_t abyMicIndex, uint8_t abyMinutes)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnMicTimeChanged(ai64UserId, abyMicIndex, abyMinutes);
}

void CMediaProcess::OnManageMicStateNotify(int64_t ai64UserId, uint8_t abyMicIndex, uint8_t abyType, bool abState)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnManageMicStateNotify(ai64UserId, abyMicIndex, abyType, abState);
}

void CMediaProcess::OnAVSChanged(int32_t aiType, uint16_t awCount, PRKN_STRU_AVS_INFO apServers)
{
    // As with the mic order, a null server array forces the count to 0.
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnAVSChangedType(aiType, apServers == nullptr ? 0 : awCount, apServers);
}

void CMediaProcess::OnMicListJson(PRKN_STRU_QX_CL_CRS_MIC_INFO_JSON apMics, uint16_t awCount, int32_t, int32_t,
    int32_t)
{
    (void)apMics;
    VLOG_INFO("OnMicListJson count=%u", unsigned(awCount));
}

void CMediaProcess::OnMicListJson2015(PRKN_STRU_QX_CL_CRS_MIC_INFO_JSON apMics, uint16_t awCount, int32_t aiSr,
    int32_t aiS, int32_t aiV)
{
    (void)aiSr;
    (void)aiV;
    auto c = VMRoomWebClientManager::recordClient();
    if (!c)
        return;
    for (uint16_t i = 0; apMics != nullptr && i < awCount; ++i) {
        const RKN_STRU_QX_CL_CRS_MIC_INFO_JSON& m = apMics[i];
        // The casts wrap modulo 65536, so a state or length of -1 reaches the client as 65535.
        c->OnMicItem(m.sMicIndex, m.bySupportVideo != 0, static_cast<uint16_t>(m.sMicState),
            static_cast<uint16_t>(m.sTimeLen), static_cast<uint16_t>(m.sTimeLen2), m.i64ManagerId, m.i64SpeakTime,
            m.oAudio, m.oVideo, aiS);
    }
    c->OnMicCount();
}

void CMediaProcess::OnApplyWatchVipRS(int64_t ai64UserId, int64_t ai64SpeakerId, uint8_t abyMicIndex,
    uint8_t abyResult)
{
    if (auto c = VMRoomWebClientManager::recordClient())
        c->OnApplyWatchVipRS(ai64UserId, ai64SpeakerId, abyMicIndex, abyResult);
}

void CMediaProcess::OnVipCancleWatching(const RKN_STRU_VIP_WATCHER* apWatchers, uint16_t awCount)
{
    auto c = VMRoomWebClientManager::recordClient();
    // The client is tested in the loop condition, so a missing client or a null array means no
    // pass at all. There is no closing call here, unlike the mic lists.
    for (uint16_t i = 0; c && apWatchers != nullptr && i < awCount; ++i)
        c->OnVipCancleWatching(apWatchers[i].i64UserId, apWatchers[i].i64WatcherUserId);
}
