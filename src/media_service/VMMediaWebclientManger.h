// The mic media service: the process-wide face of the co-host engine towards
// the screens and the room client. It keeps the room's media servers, a table
// of 14 mic records, the mic the user speaks on and the room's media flags;
// it looks up the media servers and the room's mic configuration over HTTP,
// opens and closes the engine for a room, starts and stops the user's own
// speaking (engine plus the capture object) and resumes or suspends each
// mic's reception.
//
// Threads: the main thread (screens), the room kernel's thread (room client)
// and the lookup queue (HTTP completions) all call it; one recursive lock
// guards its fields and is never held while the delegate runs (delegate calls
// go to the main loop). Not the broadcast: the anchor's push is VMCaptureMedia.
#pragma once

#include "media_service/VMCaptureMediaDelegate.h"
#include "media_service/VMMediaRoomLink.h"
#include "media_service/VMMediaWebclientMangerDelegate.h"
#include "platform/CallbackScope.h"
#include "platform/OperationQueue.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

class VMAVSInfoItem;
class VMMicInfoItem;
struct AVFormatContext;

class VMMediaWebclientManger : public VMCaptureMediaDelegate {
public:
    static constexpr int32_t kMicCount = 14;
    static constexpr int32_t kMaxLookups = 5;  // the first and four repeats

    static VMMediaWebclientManger& defaultWebClient();
    static void deleteWebClient() {}

    // Not owned; the screen sets and clears it. Read again at each delivery.
    // A frame is handed over under a shared hold of the delegate: setting or
    // clearing it waits for a frame the engine's thread is handing to the old
    // one, so once a screen has cleared it no engine thread calls that screen.
    void setDelegate(VMMediaWebclientMangerDelegate* delegate)
    {
        std::unique_lock hold(m_delegateCalls);
        m_delegate = delegate;
    }
    VMMediaWebclientMangerDelegate* delegate() const { return m_delegate; }
    void setRoomLink(VMMediaRoomLink* link) { m_roomLink = link; }

    // Hosts of the media-server lookup and of the room information service,
    // "host" or "host:port" (ports 19807 and 18010 by default): the Info keys
    // "VMAvsLookupHost" and "VMHallInfoHost". Tests point them at a peer.
    std::string avsLookupHost() const;
    std::string hallInfoHost() const;
    void setLookupHosts(std::string avsLookupHost, std::string hallInfoHost);

    // Opening and closing the engine for a room
    bool openAvsMediaWithOurRoom(int64_t roomID, int32_t micIndex);
    void closeAvsMedia();

    // Media-server lookup
    void getAvsAdressWithRoomID(int64_t roomID);
    void OnGetRoomAvsAdress(const std::optional<std::string>& text);
    static std::optional<std::vector<std::string>> valueListWithString(const std::optional<std::string>& text);

    // Room mic configuration
    void getRoomInfo(int64_t roomID);
    void OnGetRoomMicCifInfo(const std::optional<std::string>& text);
    void OnOpenRoomAVSResult(int32_t code);

    // Receiving the mics
    void openAudioMicOfIndex(int32_t index);
    void closeAudioMicOfIndex(int32_t index);
    void openVideoMicOfIndex(int32_t index);
    void closeVideoMicOfIndex(int32_t index);
    void updateAllAudioMic();
    void updateAllVideoMic();
    void updateAllBlackGroundAudioMic();
    void openAVS();

    // Mic-change list: element k - 1 describes mic k ("userID", "audioCH", "videoCH").
    struct MicChange {
        int64_t userID = 0;
        uint32_t audioCH = 0;
        uint32_t videoCH = 0;
    };
    void handleAvsMicNotif(const std::vector<MicChange>& list);
    void updateAvsMicCifgWithIndex(int32_t index);

    // The user's own speaking
    bool startLiveZovuSpeaker();
    void setSpeakerType(int32_t type);
    bool startSpeaker(const std::shared_ptr<VMMicInfoItem>& micInfoItem);
    bool beginSpeakWithMicInfoItem(const std::shared_ptr<VMMicInfoItem>& micInfoItem);
    void stopSpeaker();
    void startZovu();
    void startCaptureAudio() { m_isOnlyMusic = false; }
    void stopCaptureAudio() { m_isOnlyMusic = true; }
    float getDefaultAudioInputDeviceVolume() const;
    bool setDefaultAudioInputDeviceVolume(float volume);

    // As the capture object's delegate
    void OnVideoDataBuff(const char* buff, unsigned buffLen, uint64_t capTim, bool isKeyFrame) override;
    void OnAudioDataBuff(const char* buff, unsigned buffLen, uint64_t capTim) override;

    // Round-trip time and authentication
    void CalcRTTAvs(const char* address, int32_t port, int64_t serverID);
    void OnCalcTRR(int32_t rtt, const char* address, uint16_t port);
    void checkAvsAuthRes();
    void dealAvsAuthFailed();

    // Mic video towards the screen
    void playMicVideo(const char* data, int32_t size, int32_t index, int32_t width, int32_t height);
    void playConnectMicVideo(const char* data, int32_t size, int32_t index, int32_t width, int32_t height);

    // The engine's push and pull addresses, as the room server announces
    // them; 1 when the engine took the address.
    int32_t SetAvsRtmpPushUrl(const std::string& url);
    int32_t SetAvsRtmpPullUrl(int32_t micIndex, const std::string& url);

    // Operations kept for their callers; they do nothing.
    void checkMicList() {}
    void queryConnAvs() {}
    void openAvsMicWithIndex(int32_t) {}
    void openConnectAvsMicWithIndex(int32_t) {}
    void createAvsMicWithIndex(int32_t) {}
    void deleteAvsMicWithIndex(int32_t) {}
    void closeAvsMicWithIndex(int32_t) {}
    void updateAvsMicConfigWithIndex(int32_t) {}
    void updateAvsMicInfoWithIndex(int32_t) {}
    void createAvsMeaia() {}
    void createAvsMeaiaWithOurRoom() {}
    void updateAllAvsMicConfig() {}
    void openAvsMedia() {}
    void applicationDidEnterBackground() {}
    void applicationWillEnterForeground() {}
    void playMicAudio(const char*, int32_t, int32_t) {}
    void openAvsMicWithIndexNum(int32_t index) { openAvsMicWithIndex(index); }
    void closeAvsMicWithIndexNum(int32_t index) { closeAvsMicWithIndex(index); }
    void createAvsMicWithNumber(int32_t index) { createAvsMicWithIndex(index); }
    void updateAvsMicConfigWithNumber(int32_t index) { updateAvsMicConfigWithIndex(index); }
    void OnCheckNetWorkType(int32_t) { queryConnAvs(); }
    void needQueryConnAvs(bool need);

    // Fields (properties of the service)
    std::vector<std::shared_ptr<VMAVSInfoItem>> avsInfoList() const;
    void addAvsInfoItem(const std::shared_ptr<VMAVSInfoItem>& item);
    std::vector<std::shared_ptr<VMMicInfoItem>> avsMicInfoList() const;
    std::shared_ptr<VMMicInfoItem> speakerMicInfoItem() const;

#define VM_MEDIA_FLAG(getter, setter, member) \
    bool getter() const { return member.load(); } \
    void setter(bool value) { member = value; }
    VM_MEDIA_FLAG(isQueryAvsSuc, setIsQueryAvsSuc, m_isQueryAvsSuc)
    VM_MEDIA_FLAG(isOpenAvsSuc, setIsOpenAvsSuc, m_isOpenAvsSuc)
    VM_MEDIA_FLAG(needQueryAvsSuc, setNeedQueryAvsSuc, m_needQueryAvsSuc)
    VM_MEDIA_FLAG(isMicChangeNotify, setIsMicChangeNotify, m_isMicChangeNotify)
    VM_MEDIA_FLAG(isEnterRoom, setIsEnterRoom, m_isEnterRoom)
    VM_MEDIA_FLAG(isNeedGetRoomMicInfo, setIsNeedGetRoomMicInfo, m_isNeedGetRoomMicInfo)
    VM_MEDIA_FLAG(isGetRoomMicInfo, setIsGetRoomMicInfo, m_isGetRoomMicInfo)
    VM_MEDIA_FLAG(isBigVideo, setIsBigVideo, m_isBigVideo)
    VM_MEDIA_FLAG(iswriterMP4, setIswriterMP4, m_iswriterMP4)
    VM_MEDIA_FLAG(isStartSpeaker, setStartSpeaker, m_startSpeaker)
    VM_MEDIA_FLAG(isOnlyMusic, setIsOnlyMusic, m_isOnlyMusic)
    VM_MEDIA_FLAG(isMine, setIsMine, m_isMine)
    VM_MEDIA_FLAG(isFangjian, setIsFangjian, m_isFangjian)
#undef VM_MEDIA_FLAG
    int64_t currentRoomID() const { return m_currentRoomID; }
    void setCurrentRoomID(int64_t roomID) { m_currentRoomID = roomID; }
    uint64_t currentMicIndex() const { return m_currentMicIndex; }
    int32_t roomMicNum() const { return m_roomMicNum; }
    int32_t getRoomMicInfoNum() const { return m_getRoomMicInfoNum; }
    int32_t getAvsAdressNum() const { return m_getAvsAdressNum; }
    // Path of the own mic's recording, "Movie.mp4" in Documents.
    const std::string& movieFilePath() const { return m_movieFilePath; }

private:
    VMMediaWebclientManger();
    ~VMMediaWebclientManger() override;
    void initVideoAudioWriter();
    void lookupFailed(int64_t roomID);
    void roomInfoFailed();
    std::vector<std::shared_ptr<VMMicInfoItem>> roomMicList() const;

    mutable std::recursive_mutex m_lock;  // guards the containers and the items below
    std::atomic<VMMediaWebclientMangerDelegate*> m_delegate{nullptr};
    std::shared_mutex m_delegateCalls;
    std::atomic<VMMediaRoomLink*> m_roomLink{nullptr};
    platform::OperationQueue m_lookupQueue{"VMMediaWebclientManger"};
    std::vector<std::shared_ptr<VMAVSInfoItem>> m_avsInfoList;
    std::vector<std::shared_ptr<VMMicInfoItem>> m_avsMicInfoList;
    std::shared_ptr<VMMicInfoItem> m_speakerMicInfoItem;
    std::optional<std::string> m_avsLookupHost;
    std::optional<std::string> m_hallInfoHost;
    std::string m_movieFilePath;
    AVFormatContext* m_videoWriter = nullptr;

    std::atomic<bool> m_isQueryAvsSuc{false};
    std::atomic<bool> m_isOpenAvsSuc{false};
    std::atomic<bool> m_needQueryAvsSuc{false};
    std::atomic<bool> m_isMicChangeNotify{false};
    std::atomic<bool> m_isEnterRoom{false};
    std::atomic<bool> m_isNeedGetRoomMicInfo{false};
    std::atomic<bool> m_isGetRoomMicInfo{false};
    std::atomic<bool> m_isBigVideo{false};
    std::atomic<bool> m_iswriterMP4{false};
    std::atomic<bool> m_startSpeaker{false};
    std::atomic<bool> m_isOnlyMusic{false};
    std::atomic<bool> m_isMine{false};
    std::atomic<bool> m_isFangjian{false};
    std::atomic<int64_t> m_currentRoomID{0};
    std::atomic<uint64_t> m_currentMicIndex{1};
    std::atomic<int32_t> m_roomMicNum{0};
    std::atomic<int32_t> m_getRoomMicInfoNum{0};
    std::atomic<int32_t> m_getAvsAdressNum{0};
    int64_t m_avsLookupRoomID = 0;   // room of the lookups m_getAvsAdressNum counts
    int64_t m_roomInfoRoomID = 0;    // room of the requests m_getRoomMicInfoNum counts
    std::optional<std::vector<MicChange>> m_pendingMicChanges;
    // Last, so it goes first: its delayed checks belong to the session they
    // were made in.
    platform::CallbackScope m_scope;
};
