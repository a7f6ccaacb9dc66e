// A stand-in for the room-server kernel: it records every request the room
// client makes (with the thread it came on) and fires sink events from a
// thread of its own, the way the real kernel does: queue the event, call the
// host's SwitchThread, and run the queued events inside RunTasks.
#pragma once

#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/interface/IMediaKernel.h"
#include "RoomKernel/interface/IMpsKernel.h"
#include "RoomKernel/interface/ISdkKernel.h"
#include "RoomKernel/interface/ISdkProcess.h"
#include "RoomKernel/interface/IValueAddedKernel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class FakeRoomKernel : public ISdkKernel,
                       public IBaseKernel,
                       public IMediaKernel,
                       public IValueAddedKernel,
                       public IMpsKernel {
public:
    struct Sinks {
        IBaseProcess* base = nullptr;
        IMediaProcess* media = nullptr;
        IValueAddedProcess* valueAdded = nullptr;
        IMpsProcess* mps = nullptr;
    };

    FakeRoomKernel();
    ~FakeRoomKernel();

    // Runs fn with the sinks on the kernel thread, through SwitchThread and
    // RunTasks; returns at once.
    void fire(std::function<void(Sinks&)> fn);
    // Waits (bounded) until every fired event has run.
    bool waitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    std::thread::id threadId() const { return m_thread.get_id(); }

    // Requests in order, e.g. "LoginRoom 42 127.0.0.1 6119 pw anchor=0".
    std::vector<std::string> calls() const;
    size_t count(const std::string& prefix) const;
    void clearCalls();
    // What SendChat answers (1, taken; the real kernel answers -1 without a
    // room connection). The call is recorded either way.
    std::atomic<int32_t> sendChatAnswer{1};
    // Whether a taken line is acknowledged at once (as on a healthy link), or
    // held until settleHeldChats tells every held line, oldest first, that it
    // arrived or that its connection ended.
    std::atomic<bool> acknowledgeChatAtOnce{true};
    void settleHeldChats(bool delivered);
    size_t heldChatCount() const;

    // ISdkKernel
    int32_t GetValue() override { return 0; }
    bool GetInterface(int32_t aiId, void** appInterface) override;
    void SetProcess(ISdkProcess* apProcess) override;
    void RunTasks() override;
    void SetUserInfo(int64_t ai64UserId, const char* apAccount, const char* apPassword, uint16_t awPhotoNum,
                     int32_t, int32_t, int32_t, int32_t) override;
    void Reserved() override {}

    // IBaseKernel
    void Init(const char* apClientVersion, uint8_t abyClientFlag, uint8_t abyProductId) override;
    int32_t LoginRoom(int32_t aiRoomId, const char* apHost, uint16_t awPort, const char* apPassword,
                      const char* apDevice, int64_t ai64AnchorId) override;
    int32_t LiveZovuOwnerLogin(int32_t aiRoomId, const char* apHost, uint16_t awPort, const char* apPassword,
                               const char* apDevice, const char* apToken, const char* apTheme) override;
    void Logout(int32_t aiRoomId) override;
    int32_t GetLiveZovuData() override { return record("GetLiveZovuData"); }
    int32_t LiveZovuOwnerLoginReady() override { return record("LiveZovuOwnerLoginReady"); }
    int32_t SendFlower(int64_t ai64ToUserId, int32_t aiFlowerIndex) override;
    int32_t SendChat(uint8_t abyChatType, int64_t ai64ToUserId, const char* apMood, const char* apControl,
                     const char* apContent) override;
    int32_t SendChatWithDelivery(uint8_t abyChatType, int64_t ai64ToUserId, const char* apMood, const char* apControl,
                                 const char* apContent, RoomDeliveryCallback aDelivered) override;
    int32_t ChangeHermitState(uint8_t abyState) override;
    int32_t ManageUser(int64_t ai64TargetUserId, uint8_t abyType, int32_t aiValue, const char* apText) override;
    int32_t Request5385() override { return record("Request5385"); }
    int32_t Request5387() override { return record("Request5387"); }
    int32_t ChangeRoomState(int16_t, int32_t) override { return record("ChangeRoomState"); }
    int32_t SendBroadcast(const char*) override { return record("SendBroadcast"); }
    int32_t ChangeRoomProperty(uint8_t, const char*, const char*, const char*) override
    {
        return record("ChangeRoomProperty");
    }
    int32_t SendUserGeneralInfo(int64_t, uint16_t) override { return record("SendUserGeneralInfo"); }
    void ModifyUserInfo(const RKN_STRU_USER_INFO_ITEM* apItems, uint8_t abyCount) override;

    // IMediaKernel
    int32_t ApplyMic() override { return record("ApplyMic"); }
    int32_t ManageMic(int64_t ai64TargetUserId, int16_t asType, uint8_t abyMicIndex) override;
    int32_t InsertMicOrder(int64_t ai64TargetUserId, uint8_t abyPosition) override;
    int32_t StopSpeak() override { return record("StopSpeak"); }
    int32_t ChangeMicTime(uint8_t, uint8_t) override { return record("ChangeMicTime"); }
    int32_t ManageMicState(uint8_t, int16_t, int16_t) override { return record("ManageMicState"); }
    int32_t Request5421(uint8_t, uint8_t, uint8_t) override { return record("Request5421"); }
    int32_t Request5411(int64_t) override { return record("Request5411"); }
    int32_t Request5403(int16_t, uint8_t) override { return record("Request5403"); }
    void SendSpeakerInfo(const RKN_STRU_SPEAKER_INFO* apSpeaker) override;
    int32_t Request5330(int64_t) override { return record("Request5330"); }
    int32_t Request5331(int64_t) override { return record("Request5331"); }
    int32_t Request5333(int64_t) override { return record("Request5333"); }
    int32_t Request5542(int32_t, int16_t) override { return record("Request5542"); }
    int32_t CloseVipWatching(int64_t ai64WatcherUserId, uint8_t abyMicIndex) override;
    int32_t ApplyWatchVip(int64_t ai64VipUserId) override;

    // IValueAddedKernel
    int32_t SendGift(int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName, int32_t aiCount) override;
    void SendGiftList(int64_t, int32_t, const char*, int32_t, uint8_t, const char*) override { record("SendGiftList"); }
    int32_t SendLoudSpeaker(uint8_t abyType, const char* apContent, const char* apControl) override;
    int32_t SendLike() override { return record("SendLike"); }

    // IMpsKernel
    int32_t Connect(const char* apHost, uint16_t awPort) override;
    void Close() override { record("MpsClose"); }
    void SetConnectType(uint16_t awConnectType) override;

    // The thread each call came on, parallel to calls().
    std::vector<std::thread::id> callThreads() const;

private:
    int32_t record(std::string line);
    void loop();

    mutable std::mutex m_mutex;
    std::deque<RoomDeliveryCallback> m_heldChats;  // m_mutex
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void(Sinks&)>> m_tasks;   // waiting for RunTasks
    size_t m_signals = 0;                               // SwitchThread calls to make
    size_t m_inFlight = 0;
    bool m_stop = false;
    std::vector<std::string> m_calls;
    std::vector<std::thread::id> m_callThreads;
    ISdkProcess* m_process = nullptr;
    Sinks m_sinks;
    std::thread m_thread;
};
