// The room-server kernel object: owns the room kernel, the room and push
// sockets with their packers, the select loop, the task queue and the user
// record, and runs the network thread "NetWorkThread" (idle wait, one select
// pass that sleeps until a socket, a wake or the next heartbeat needs it,
// heartbeat, a 10 ms pause after a pass that did work, which bytes arriving
// end at once). Sends, connects,
// closes and a new heartbeat period wake it; nothing else does.
//
// A record sent with a delivery callback is told, in the order sent, when
// the room server's TCP has acknowledged it or its connection has ended: the
// protocol answers no chat line, so a line must not be shown as said before
// the server has it. An acknowledgement wakes no select, so while one is
// awaited the passes end after DELIVERY_CHECK_MS to look; with none awaited
// they sleep as before. The host reaches it as ISdkKernel from any of
// its threads; the inner kernels as IKernelService. The process-wide one comes
// from GetSdkKernel; an instance built directly stops and joins its thread
// when destroyed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "RoomKernel/NetSocket/CNetSelect.h"
#include "RoomKernel/NetSocket/CNetSocket.h"
#include "RoomKernel/base/ThreadGroup/CEvent.h"
#include "RoomKernel/base/ThreadGroup/ThreadGroup.h"
#include "RoomKernel/base/pack/NetPack/CNetPackCRS.h"
#include "RoomKernel/base/pack/NetPack/CNetPackMPS.h"
#include "RoomKernel/interface/ISdkKernel.h"
#include "RoomKernel/kernel/CMpsKernel.h"
#include "RoomKernel/kernel/CRoomKernel.h"
#include "RoomKernel/kernel/IKernelService.h"
#include "RoomKernel/task/TaskQueue.h"

class CKernel : public IKernelService, public ISdkKernel {
public:
    enum {
        LOOP_PACE_MS = 10,
        DEFAULT_HEARTBEAT_PERIOD_MS = 20000,
        // How soon an acknowledgement is seen after it came: a line shows a
        // round trip and at most this after it was sent, unnoticeable in a
        // chat, and the looks cost a pass each only while a line waits.
        DELIVERY_CHECK_MS = 5,
    };

    CKernel();
    // With the key library the room's agreement uses.
    explicit CKernel(std::unique_ptr<MyCryptLib> apCryptLib);
    ~CKernel();
    CKernel(const CKernel&) = delete;
    CKernel& operator=(const CKernel&) = delete;

    // ISdkKernel
    int32_t GetValue() override { return GetValueOfService(); }
    bool GetInterface(int32_t aiId, void** appInterface) override;
    void SetProcess(ISdkProcess* apProcess) override;
    void RunTasks() override;
    void SetUserInfo(int64_t ai64UserId, const char* apAccount, const char* apPassword, uint16_t awPhotoNum,
                     int32_t aiGivenGiftBase, int32_t aiGivenGiftLevel, int32_t aiReceivedGiftBase,
                     int32_t aiReceivedGiftLevel) override;
    void Reserved() override {}

    // IKernelService
    void PostTask(Task* apTask) override;
    int32_t SendRoomData(const uint8_t* apData, int32_t aiLen) override;
    int32_t SendRoomDataWithDelivery(const uint8_t* apData, int32_t aiLen, RoomDeliveryCallback aDelivered) override;
    int32_t ConnectRoom(const char* apHost, uint16_t awPort) override;
    void CloseRoom() override;
    int32_t SendPushData(const uint8_t* apData, int32_t aiLen) override;
    int32_t ConnectPush(const char* apHost, uint16_t awPort) override;
    void ClosePush() override;

    // The heartbeat's period while a room is current; any thread.
    void SetHeartbeatPeriod(int32_t aiPeriodMs)
    {
        miHeartbeatPeriodMs.store(aiPeriodMs);
        mNetSelect.Wake();
    }
    int32_t GetHeartbeatPeriod() const { return miHeartbeatPeriodMs.load(); }

    // True while the network thread waits for a connection.
    bool IsIdle() const { return mbIdle.load(); }
    CRoomKernel& GetRoomKernel() { return mRoomKernel; }

private:
    static void* NetworkThread(void* apThreadInfo);
    void Run();
    void Heartbeat();
    int32_t Connect(CNetSocket& arSocket, const char* apHost, uint16_t awPort);
    void CloseSocket(CNetSocket& arSocket);
    bool IsDeliveryAwaited();
    // Tells every awaited record, oldest first, that is acknowledged or whose
    // connection ended; stops at the first still on its way (network thread,
    // and the destructor once the thread has ended).
    void CheckDeliveries();

    static void OnSocketClose(void* apContext, int32_t aiSocket);
    static void OnSocketConnect(void* apContext, int32_t aiSocket);
    static void OnSocketData(void* apContext, int32_t aiSocket, uint8_t* apData, int32_t aiLen);

    // The push connection's events; the push kernel takes them over.
    void OnPushClosed();
    void OnPushConnected();
    void OnPushData(const uint8_t* apData, int32_t aiLen);

    CRoomKernel mRoomKernel;
    CMpsKernel mMpsKernel;
    std::atomic<ISdkProcess*> mpProcess { nullptr };
    CNetSocket mPushSocket;
    CNetSocket mRoomSocket;
    CNetPackCRS mPackCRS;
    CNetPackMPS mPackMPS;
    CNetSelect mNetSelect;
    CEvent mEvent;
    std::atomic<bool> mbStop { false };
    TaskQueue mTaskQueue;
    std::atomic<bool> mbIdle { true };
    int64_t miLastHeartbeat = 0;  // network thread only
    std::atomic<int32_t> miHeartbeatPeriodMs { DEFAULT_HEARTBEAT_PERIOD_MS };

    struct STRU_AWAITED_DELIVERY {
        CNetSocket::STRU_SEND_MARK oMark;
        RoomDeliveryCallback fnDelivered;
    };
    // Held across the room socket's queueing of a tracked record, so the
    // list keeps the order the bytes go out in (taken before the socket's
    // own locks, never after).
    std::mutex m_oDeliveryMutex;
    std::deque<STRU_AWAITED_DELIVERY> m_dequeDeliveries;

    std::mutex m_oThreadMutex;  // the thread's end, for the destructor
    std::condition_variable m_oThreadEnded;
    bool mbThreadRunning = false;
    ThreadGroup mThreadGroup;
};
