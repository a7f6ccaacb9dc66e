// Mics, speakers and the mic queue as the room server tells them: the mic
// list, the speakers with their stream formats, the queue, the media servers,
// the answers to the user's own mic requests and managers' mic changes.
// Kernel thread; the mic media service is reached through the media link,
// the screen on the main thread (but for OnBeginSpeak).
#include "room_service/VMRoomWebClientManager.h"

#include "RoomKernel/interface/RKNSinkStructs.h"
#include "foundation/QNCommon.h"
#include "foundation/VMUitily.h"
#include "model/ModelContext.h"
#include "model/VMAVSInfoItem.h"
#include "model/VMAvsAudioInfoItem.h"
#include "model/VMAvsVideoInfoItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMPublicNoticeMessageItem.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "room_service/MediaRoomLink.h"
#include "room_service/SinkText.h"

#include <cstdio>

namespace {

// Mic indexes run from 0 to 13, both included, so a room has at most 14 mics.
constexpr int32_t kHighestMicIndex = 13;

// Fills a translated pattern with up to two numbers, in the order given; a pattern with one %d
// ignores the second. Translations must therefore keep the order of the numbers and use no other
// conversions. The text is cut at 255 bytes.
std::string format(const std::string& pattern, int a, int b = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, pattern.c_str(), a, b);
    return text;
}

// An empty mic is held as a speaker with id 0 rather than as no speaker, so code that compares
// speaker ids has to rule out 0 first.
std::shared_ptr<VMUserItem> placeholderSpeaker(int32_t micIndex)
{
    auto nobody = std::make_shared<VMUserItem>();
    nobody->ID = 0;
    nobody->micIndex = micIndex;
    nobody->setName(platform::Bundle::main().localizedString("FLOWER_MESSAGE14", "此麦当前无人"));
    return nobody;
}

// Mic 13 carries the room's screen layout.
int32_t screenTypeOfMic13(int32_t recordType)
{
    // Record type 5 gives 53 and 6 gives 54; every other value, 0 included, falls back to 55.
    switch (recordType) {
    case 5: return 53;
    case 6: return 54;
    default: return 55;
    }
}

} // namespace

// Called once for each mic of a list, which OnMicCount then closes. The flag m_micListInProgress
// joins the two: the first record finds it false, sets it and clears the old mics, and later
// records find it set and just add theirs.
void VMRoomWebClientManager::OnMicItem(int32_t micIndex, bool supportVideo, int32_t micState, int32_t timeLen,
    int32_t timeLenM, int64_t managerUserID, int64_t speakTime, const RKN_STRU_AUDIO_CONFIG& audioConfig,
    const RKN_STRU_VIDEO_CONFIG& videoConfig, int32_t screenType)
{
    VLOG_DEBUG("%s [Line %d] 添加麦信息到麦列表", __func__, __LINE__);
    auto room = model::currentRoom();
    // A new list replaces the old one whole: mics the server no longer lists
    // must not linger for the look-ups.
    if (!m_micListInProgress.exchange(true) && room)
        room->clearMicList();
    // The check comes after the flag is set, so a record with an index out of range still opens
    // the list, though it adds no mic.
    if (micIndex < 0 || micIndex > kHighestMicIndex)
        return;
    auto mic = std::make_shared<VMMicInfoItem>(micIndex, supportVideo, micState, timeLen, timeLenM, managerUserID,
        speakTime);
    mic->videoCodecType = videoConfig.byCodec;
    mic->setVideoSizeType(videoConfig.bySize);
    mic->videoBandWidth = videoConfig.iBandwidth;
    mic->videoFramePerSecond = videoConfig.byFps;
    mic->audioCodecType = audioConfig.byCodec;
    mic->audioSamplesPerSec = audioConfig.iSampleRate;
    mic->audioChannels = audioConfig.byChannels;
    mic->audioBitsPerSec = audioConfig.wKbps;
    mic->audioBitsPerSample = audioConfig.byBits;
    VLOG_DEBUG("audio codec %d channels %d", audioConfig.byCodec, audioConfig.byChannels);
    // The last mic alone takes its screen type from the record, by way of the table above.
    if (mic->micIndex == kHighestMicIndex)
        mic->screenType = screenTypeOfMic13(screenType);
    if (room)
        room->addMicInfoItem(mic);
    // The media side gets its mic for each valid record, even when there is no current room to
    // list it in.
    MediaRoomLink::current()->createAvsMicWithNumber(micIndex);
}

// Ends a list and resets the flag for the next one. After three records the flag is true and the
// mics just added stay; with no record it is false and the list is emptied here, since no
// OnMicItem did it.
void VMRoomWebClientManager::OnMicCount()
{
    VLOG_DEBUG("%s [Line %d] 麦列表", __func__, __LINE__);
    // A list without a single record says the room has no mics now.
    if (!m_micListInProgress.exchange(false)) {
        if (auto room = model::currentRoom())
            room->clearMicList();
    }
    toMain([](VMRoomWebClientDelegate& d) { d.OnMicList(nullptr); });
}

// Handles one speaker record. Id 0 empties the mic; a known or newly made user is put on it with
// his stream formats, and the mic is opened. The user's own speech is stopped if the mic he speaks
// on is emptied or goes to someone else.
void VMRoomWebClientManager::OnDstUserID(int64_t, int64_t speakerId, int32_t micIndex,
    const RKN_STRU_VIDEO_INFO& videoInfo, const RKN_STRU_AUDIO_INFO& audioInfo)
{
    VLOG_DEBUG("%s [Line %d] 发言人列表回调 %lld,,,,index=%d", __func__, __LINE__, static_cast<long long>(speakerId),
        micIndex);
    auto me = model::loggedInUser();
    auto room = me ? me->currentRoomItem() : nullptr;
    if (!room)
        return;
    auto media = MediaRoomLink::current();
    std::shared_ptr<VMUserItem> user = room->userItemWithId(speakerId);
    // A speaker the room's user list does not know gets a bare item with just his id, unless
    // isFangjian() holds. In that case user stays null and the record is dropped below.
    if (!user && !media->isFangjian()) {
        user = std::make_shared<VMUserItem>();
        user->ID = speakerId;
    }
    const auto speakingMic = media->speakerMicInfoItem();
    const bool speakingHere = speakingMic && speakingMic->micIndex == micIndex;
    // Read before addSpeakerItem changes who is on the mic: the tests below need the previous
    // speaker. The check against 0 keeps a placeholder from being taken for the user.
    const auto onMic = room->speakerOfMic(micIndex);
    const bool meOnMic = onMic && onMic->ID == me->ID && me->ID != 0;
    // Speaker 0 is an empty mic, whoever the room says it is.
    if (!user || media->isMine() || speakerId == 0) {
        // A real speaker gets here when he has no item or when isMine() holds, and his record is
        // ignored. What follows concerns speaker 0 only.
        if (speakerId != 0)
            return;
        // Being listed on the mic is not enough: the media link must also be speaking on this same
        // index. A user who speaks on mic 2 is not stopped when mic 5 is emptied.
        if (meOnMic && speakingHere && !media->isMine()) {
            stopSpeak();
            VLOG_DEBUG("%s [Line %d] 停止", __func__, __LINE__);
        }
        room->addSpeakerItem(placeholderSpeaker(micIndex));
        media->closeAvsMicWithIndexNum(micIndex);
        return;
    }
    user->micIndex = micIndex;
    // A repeated record of the user himself does not stop him, because the new speaker's id must
    // differ from his.
    if (meOnMic && user->ID != me->ID && speakingHere) {
        // Another user took the mic the user was speaking on.
        VLOG_DEBUG("%s [Line %d] %lld 下麦了", __func__, __LINE__, static_cast<long long>(me->ID));
        stopSpeak();
    }
    room->addSpeakerItem(user);
    auto video = std::make_shared<VMAvsVideoInfoItem>();
    video->mulChannelID = videoInfo.iChannelId;
    video->mbyCodecType = videoInfo.byCodec;
    video->mbyFramePerSecond = videoInfo.byFrameRate;
    video->mwFrameWidth = static_cast<int16_t>(videoInfo.wWidth);
    video->mwFrameHeight = static_cast<int16_t>(videoInfo.wHeight);
    video->mwBitCount = static_cast<int16_t>(videoInfo.wBitCount);
    auto audio = std::make_shared<VMAvsAudioInfoItem>();
    // Every mic's audio is AAC, whatever the record says.
    audio->mbyCodecType = 4;
    audio->mlSamplesPerSec = audioInfo.iSampleRate;
    audio->mwKBitsPerSec = audioInfo.wKbps;
    audio->mbyChannels = audioInfo.byChannels;
    audio->mbyBitsPerSample = audioInfo.byBits;
    audio->mulChannelID = audioInfo.iChannelId;
    // Both format items are filled completely before they are attached, and attached before the
    // opening of the mic is queued.
    user->videoInfoItem = std::move(video);
    user->audioInfoItem = std::move(audio);
    onMain([micIndex](VMRoomWebClientManager&) { MediaRoomLink::current()->openAvsMicWithIndexNum(micIndex); });
    VLOG_DEBUG("%s [Line %d] theUserItem %lld", __func__, __LINE__, static_cast<long long>(user->ID));
    VLOG_DEBUG("%s [Line %d] currentUserItem %lld", __func__, __LINE__, static_cast<long long>(me->ID));
}

void VMRoomWebClientManager::OnSpeakerList()
{
    toMain([](VMRoomWebClientDelegate& d) { d.OnSpeakerList(); });
}

// Replaces the queue only if its ids or their order changed, and tells the screen only then. The
// array is read during the call and not kept.
void VMRoomWebClientManager::OnMicOrderList(const int64_t* userIds, uint16_t count)
{
    VLOG_DEBUG("%s [Line %d] 麦序列表发生变化 %d", __func__, __LINE__, count);
    auto room = model::currentRoom();
    if (!room)
        return;
    {
        // The only place that holds two of the room's locks: the queue's, then
        // (inside the look-ups) the user list's.
        std::lock_guard lock(room->micOrderListLock);
        auto& queue = room->micOrderList;
        if (count == 0 && queue.empty()) {
            VLOG_DEBUG("%s [Line %d] 都为空", __func__, __LINE__);
            return;
        }
        // Compares length, ids and order: a queue of 5, 7 against a list of 7, 5 counts as
        // changed.
        bool same = queue.size() == count;
        for (size_t i = 0; same && i < count; ++i)
            same = queue[i] && queue[i]->ID == userIds[i];
        if (same)
            return;
        queue.clear();
        for (size_t i = 0; i < count; ++i) {
            // An id the room does not know is left out. From 5, 7, 9 with 7 unknown the queue
            // becomes 5, 9; if the same list comes again, the lengths 2 and 3 differ, so the queue
            // is rebuilt and can take in 7 once he is known.
            if (auto user = room->userItemWithId(userIds[i])) {
                VLOG_DEBUG("%s [Line %d] 麦序用户存在 %lld", __func__, __LINE__, static_cast<long long>(userIds[i]));
                queue.push_back(std::move(user));
            }
        }
        VLOG_DEBUG("%s [Line %d] 麦序列表 有%ld人", __func__, __LINE__, static_cast<long>(queue.size()));
    }
    // Posted after the block above has released the queue's lock.
    toMain([](VMRoomWebClientDelegate& d) { d.OnMicOrderList(); });
}

void VMRoomWebClientManager::OnAVSChangedType(int32_t, uint16_t count, const RKN_STRU_AVS_INFO* avsList)
{
    auto room = model::currentRoom();
    auto media = MediaRoomLink::current();
    if (room) {
        std::lock_guard lock(room->avsInfoListLock);
        room->avsInfoList.clear();
    }
    // A null list skips the loop and leaves the room's list empty, as it was cleared above.
    for (uint16_t i = 0; avsList != nullptr && i < count; ++i) {
        const RKN_STRU_AVS_INFO& server = avsList[i];
        // The cast keeps the 32 bits of the address but may turn the number negative: 3000000000
        // is stored as -1294967296.
        auto item = std::make_shared<VMAVSInfoItem>(sinktext::server(server.pszName),
            static_cast<int32_t>(server.iIp), server.wPort);
        VLOG_DEBUG("AVS通知 mpszAvsName-%s,mulAvsIp-%s,aList->mulAvsIp-%u,mulAvsPort-%d",
            sinktext::server(server.pszName).c_str(), item->avsInet_aton().c_str(), server.iIp, server.wPort);
        if (room) {
            // The lock is taken for each item and released before the media link is called, so a
            // reader can meet a list that is still being filled.
            std::lock_guard lock(room->avsInfoListLock);
            room->avsInfoList.push_back(item);
        }
        media->addAvsInfoItem(item);
    }
    VLOG_DEBUG("%s [Line %d] createAvsMeaia", __func__, __LINE__);
    // Called once, after the last server has been handed over, and also when the list was empty.
    media->createAvsMeaia();
}

void VMRoomWebClientManager::OnApplyMicRs(uint8_t value)
{
    // Any value but 0 is the position granted and marks the request as accepted. 0 leaves the flag
    // as it was; the delegate is told in both cases.
    if (value != 0) {
        if (auto room = model::currentRoom())
            room->sendPrivateTipMessage("你的上麦请求已经被接受，你现在位置是" + std::to_string(value));
        setIsApplyMic(true);
    }
    toMain([value](VMRoomWebClientDelegate& d) { d.OnApplyMicRs(value); });
}

void VMRoomWebClientManager::OnBeginSpeak(uint8_t micIndex)
{
    VLOG_DEBUG("%s [Line %d] 开始发言通知 %d", __func__, __LINE__, micIndex);
    auto room = model::currentRoom();
    auto mic = room ? room->micInfoItemWithMicIndex(micIndex) : nullptr;
    // The flags change before the mic is looked up, so the user counts as on the mic even when its
    // record is missing. In that case the method ends early and the delegate is not told.
    setIsOnMic(true);
    setIsApplyMic(false);
    if (!mic) {
        VLOG_DEBUG("%s [Line %d] 开始发言失败，麦信息未找到", __func__, __LINE__);
        return;
    }
    auto media = MediaRoomLink::current();
    if (!media->isMine()) {
        VLOG_DEBUG("关闭这个麦,然后重新创建一个");
        // The old mic has to be closed before one with the same index is created.
        media->closeAvsMicWithIndex(micIndex);
        media->createAvsMicWithNumber(micIndex);
    }
    // The mic's record is captured by value, so it stays alive until the main thread starts the
    // speaker.
    onMain([mic](VMRoomWebClientManager&) { MediaRoomLink::current()->startSpeaker(mic); });
    auto& defaults = platform::UserDefaults::standard();
    // The push address was stored under a key made from the mic's index; an empty text means that
    // none is waiting.
    const std::string key = QNCommon::OnLiveZovuGetVideoPushURLWithIndex(micIndex);
    const std::string url = defaults.stringForKey(key);
    if (!url.empty()) {
        VLOG_DEBUG("OnSpeakerList.OnLiveZovuGetVideoPushURL");
        // Used once: the next permission to speak needs a new address.
        defaults.set(key, std::string());
        // The stored address is emptied before this test, so one that is refused here is not tried
        // again.
        if (sinktext::isStreamURL(url))
            media->SetAvsRtmpPushUrl(url);
        else
            VLOG_WARN("push address of mic %d dropped: not rtmp or rtmps", micIndex);
    }
    toDelegateNow([micIndex](VMRoomWebClientDelegate& d) { d.OnBeginSpeak(micIndex); });
}

void VMRoomWebClientManager::OnMicTimeChanged(int64_t userId, int32_t micIndex, int32_t minute)
{
    // Mic 3 and 10 minutes give "将3麦的麦时修改为:10分钟。" with the built-in text.
    const std::string text = format(localized("ROOM_WEBCLICT_TEXT1", "将%d麦的麦时修改为:%d分钟。"), micIndex, minute);
    auto notice = std::make_shared<VMPublicNoticeMessageItem>(userId, 0, 1002, text);
    if (auto room = model::currentRoom())
        room->addMessageItem(notice);
    OnPublicChatNotify(notice);
}

// Type 2 switches a mic's video, type 1 the mic itself. The room's state is updated first; a
// notice then follows where one was made.
void VMRoomWebClientManager::OnManageMicStateNotify(int64_t userId, int32_t micIndex, int32_t type, bool state)
{
    auto room = model::currentRoom();
    std::shared_ptr<VMPublicNoticeMessageItem> notice;
    if (type == 2) {
        if (room)
            room->setVideoOpenState(state, micIndex);
        // Video on mic 0 also sets the flag for the whole room and is announced. On the other mics
        // the state changes without a notice.
        if (micIndex == 0) {
            if (room)
                room->openVideo = state;
            notice = std::make_shared<VMPublicNoticeMessageItem>(userId, 0, 1003,
                state ? localized("ROOM_WEBCLICT_TEXT4", "开启了视频功能!")
                      : localized("ROOM_WEBCLICT_TEXT5", "关闭了视频功能!"));
        }
    } else if (type == 1) {
        if (room)
            room->setMicOpenState(state, micIndex);
        // A closed mic must not go on showing its last speaker, so the placeholder takes his
        // place. Opening a mic leaves the speaker alone.
        if (!state && room)
            room->addSpeakerItem(placeholderSpeaker(micIndex));
        notice = std::make_shared<VMPublicNoticeMessageItem>(userId, 0, 1000,
            format(state ? localized("ROOM_WEBCLICT_TEXT2", "%d麦已经被打开!")
                         : localized("ROOM_WEBCLICT_TEXT3", "%d麦已经被关闭!"),
                micIndex));
    }
    // Empty for an unknown type and for video on a mic other than 0.
    if (!notice)
        return;
    if (room)
        room->addMessageItem(notice);
    OnPublicChatNotify(notice);
}

void VMRoomWebClientManager::OnApplyWatchVipRS(int64_t userId, int64_t speakerId, int32_t micIndex, int32_t result)
{
    VLOG_DEBUG("#######################OnApplyWatchVipRS, ai64UserID=%lld, ai64DestUserID=%lld, iMicIndex=%d, "
               "iRes=%d##################",
        static_cast<long long>(userId), static_cast<long long>(speakerId), micIndex, result);
    toMain([=](VMRoomWebClientDelegate& d) { d.OnApplyWatchVipRS(userId, speakerId, micIndex, result); });
}

void VMRoomWebClientManager::OnVipCancleWatching(int64_t ownerId, int64_t watcherId)
{
    VLOG_DEBUG("######################OnVipCancleWatching, ai64OpUserID=%lld, ai64DestUserID=%lld ",
        static_cast<long long>(ownerId), static_cast<long long>(watcherId));
    toMain([=](VMRoomWebClientDelegate& d) { d.OnVipCancleWatching(ownerId, watcherId); });
}

void VMRoomWebClientManager::OnCalcTRR(const std::shared_ptr<VMAVSInfoItem>& avsInfoItem)
{
    // The closure holds a shared pointer, which keeps the server's item alive until the delegate
    // has been called.
    toMain([avsInfoItem](VMRoomWebClientDelegate& d) { d.OnCalcTRR(avsInfoItem); });
}
