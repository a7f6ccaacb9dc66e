// The co-host engine's one chat-room video object behind the flat entry
// points (AvsInterface.h): the local end point, the sixteen mic slots, the
// control session with the media server, the latency probe, the room's mic
// configuration and the host's data callback. Built on first use (never
// before main) and closed at exit.
//
// Threads: the entry points come from the main thread and the room kernel's
// network thread; the end point's threads raise media messages into
// OnMediaMsg, which takes no engine lock.
//
// Lock order: the engine mutex (recursive, held for the whole of each entry
// point that takes it), then the control session's sequence mutex or the
// latency probe's mutex, then a send device's or mic's own lock. Nothing
// called under those inner locks calls back into the engine.
#pragma once

#include "ChatRoomVideoP2P/AvsInterface.h"
#include "ChatRoomVideoP2P/CLatencyProbe.h"
#include "ChatRoomVideoP2P/CMicAVConfig.h"
#include "ChatRoomVideoP2P/CMicConfig.h"
#include "ChatRoomVideoP2P/CMicrophone.h"
#include "ChatRoomVideoP2P/CRtpCommunication.h"
#include "ChatRoomVideoP2P/CSendDevice.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>

namespace cohost {

class CEndPoint;

class CChatRoomVideo {
public:
    static constexpr uint32_t MAX_MIC = 16;
    enum { OPEN_ATTEMPTS = 100, BASE_PORT_FIRST = 5000, BASE_PORT_SPAN = 500 };

    static CChatRoomVideo& Instance();

    int32_t Open();
    void Close();
    int32_t BeginSpeak(uint32_t auIndex);
    int32_t StopSpeak();
    int32_t OpenLocalVideo(const char* apName, int32_t aiLength, uint32_t auIndex, int32_t aiLast);
    int32_t CloseLocalVideo(uint32_t auDevice);
    int32_t SetMicVideoState(uint32_t auIndex, uint8_t abyState);
    int32_t SetSendState(uint8_t abyType, uint8_t abyState);
    int32_t GetMicAudioConf(uint32_t auIndex, STRU_FORMAT_INFO& arFormat);
    int32_t GetMicVideoConf(uint32_t auIndex, STRU_FORMAT_INFO& arFormat);
    int32_t GetLocalAudioInfo(LocalFormatInfo& arInfo);
    int32_t GetLocalVideoInfo(LocalFormatInfo& arInfo);
    int32_t SendAudioFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulTime);
    int32_t SendVideoFrame(uint32_t auChannelID, const char* apBuffer, uint32_t auSize, uint64_t aulTime,
                           int32_t abKey);
    int32_t SuspendAudio(uint32_t auIndex, uint8_t abyState, uint8_t abyNoMessage);
    int32_t SuspendVideo(uint32_t auIndex, uint8_t abyState, uint8_t abyNoMessage);
    int32_t InitAVConfigParam(const char* apText, uint32_t* apCount, uint8_t* apBig);
    int32_t SetDataProc(int32_t aiIndex, AvsDataProc apProc, void* apContext);
    int32_t SetRtmpPushUrl(const char* apUrl);
    int32_t SetRtmpPullUrl(uint32_t auIndex, const char* apUrl);
    int32_t CalcRTT(const char* apAddress, uint16_t awPort, int64_t alServerID);

    // Fills a mic slot with the room's formats for that mic and its receiver
    // (the slots are otherwise empty). Answers 0 for an index above 15 or a
    // closed engine.
    int32_t CreateMic(uint32_t auIndex, const STRU_FORMAT_INFO& arAudio, const STRU_FORMAT_INFO& arVideo);
    // Links the control session to the room's media server through the end
    // point. Answers 0 when the engine is closed.
    int32_t ConnectMediaServer(int64_t ai64UserID, uint32_t auExitValue, const char* apAddress, uint16_t ausPort);

    // The end point's media messages (statistics, alerts, receiver reports),
    // on the end point's threads; apContext is the engine.
    static void OnMediaMsg(void* apContext, int aiType, void* apMessage);

    bool IsOpen() const { return mbOpen.load() != 0; }
    int32_t GetSpeakingMic() const { return miSpeakingMic.load(); }
    uint8_t IsConfigLoaded() const { return mbyConfigLoaded.load(); }
    // The bound datagram port of the end point, 0 when closed.
    uint16_t GetBoundPort();
    CRtpCommunication& GetRtpCommunication() { return moRtpCommunication; }
    // Device 0 carries the local user's capture and send.
    CSendDevice& GetSendDevice(uint32_t auIndex) { return maoSendDevice[auIndex % MAX_MIC]; }
    CMicrophone* GetMicrophone(uint32_t auIndex) { return auIndex < MAX_MIC ? mapoMicrophone[auIndex].get() : nullptr; }

private:
    CChatRoomVideo();
    ~CChatRoomVideo();
    int32_t LoadQXVideo();
    bool MicExists(uint32_t auIndex) const;
    int32_t Suspend(uint32_t auIndex, uint8_t abyState, uint8_t abyNoMessage, uint32_t auMediaType);
    void SeedRandom();

    std::recursive_mutex mMutex;
    // Draws the port base; guarded by mMutex. Never the process-wide rand().
    std::mt19937 moRandom;
    std::unique_ptr<CEndPoint> mpEndPoint;
    std::atomic<int32_t> mbOpen{0};
    std::array<std::unique_ptr<CMicConfig>, MAX_MIC> mapoMicConfig;
    std::array<std::unique_ptr<CMicrophone>, MAX_MIC> mapoMicrophone;
    CRtpCommunication moRtpCommunication;
    std::atomic<int32_t> miSpeakingMic{-1};
    // Read by OnMediaMsg on the end point's threads without the engine mutex.
    std::atomic<AvsDataProc> mpHostDataProc{nullptr};
    std::atomic<void*> mpHostContext{nullptr};
    // Declared after the end point: destroyed first, while it still exists.
    std::array<CSendDevice, MAX_MIC> maoSendDevice;
    CLatencyProbe moLatencyProbe;
    CMicAVConfig mMicAVConfig;
    std::atomic<uint8_t> mbyConfigLoaded{0};
};

} // namespace cohost
