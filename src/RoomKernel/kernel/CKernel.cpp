#include "RoomKernel/kernel/CKernel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "RoomKernel/base/KernelLog.h"
#include "RoomKernel/base/ThreadGroup/KernelClock.h"
#include "RoomKernel/records/CrsRecords.h"
#include "RoomKernel/records/RoomRecord.h"

ISdkKernel** GetSdkKernel(ISdkKernel** appKernel)
{
    // Never destroyed: the host's sinks may outlive any exit-time teardown.
    static CKernel* const s_pKernel = new CKernel();
    if (appKernel != nullptr) *appKernel = s_pKernel;
    return appKernel;
}

CKernel::CKernel() : CKernel(std::make_unique<MyCryptLib>()) {}

CKernel::CKernel(std::unique_ptr<MyCryptLib> apCryptLib) : mRoomKernel(this, std::move(apCryptLib)), mMpsKernel(this)
{
    mNetSelect.SetCallback(&CKernel::OnSocketClose, &CKernel::OnSocketConnect, &CKernel::OnSocketData, this);
    mNetSelect.Start();
    miLastHeartbeat = GetTimeMillis();
    mRoomSocket.SetNetPack(&mPackCRS);
    mPushSocket.SetNetPack(&mPackMPS);
    mEvent.Init();
    {
        std::lock_guard<std::mutex> lock(m_oThreadMutex);
        mbThreadRunning = true;
    }
    if (mThreadGroup.Start(&CKernel::NetworkThread, this, 1, "NetWorkThread", 0) != 1) {
        std::lock_guard<std::mutex> lock(m_oThreadMutex);
        mbThreadRunning = false;
        KernelLog("CKernel: the network thread could not start\n");
    }
}

CKernel::~CKernel()
{
    // No delayed push reconnect may reach the sockets while they go.
    mMpsKernel.Stop();
    mbStop.store(true);
    mEvent.Set();
    mNetSelect.Wake();
    {
        std::unique_lock<std::mutex> lock(m_oThreadMutex);
        m_oThreadEnded.wait(lock, [this] { return !mbThreadRunning; });
    }
    mNetSelect.Stop();
    CloseSocket(mRoomSocket);
    CloseSocket(mPushSocket);
    CheckDeliveries();  // the connection is gone: whatever still waited is told so
}

// ---- network thread ------------------------------------------------------

void* CKernel::NetworkThread(void* apThreadInfo)
{
    auto* pSelf = static_cast<CKernel*>(static_cast<STRU_THREAD_INFO*>(apThreadInfo)->pUserArg);
    pSelf->Run();
    std::lock_guard<std::mutex> lock(pSelf->m_oThreadMutex);
    pSelf->mbThreadRunning = false;
    pSelf->m_oThreadEnded.notify_all();
    return nullptr;
}

void CKernel::Run()
{
    for (;;) {
        if (mNetSelect.GetCount() == 0 && !mbStop.load()) {
            // Without a socket nothing awaited can arrive any more.
            CheckDeliveries();
            // The predicate is checked under the event's mutex, so a connect
            // that registers its socket just before the wait is never missed.
            mbIdle.store(true);
            mEvent.WaitFor([this] { return mbStop.load() || mNetSelect.GetCount() > 0; });
        }
        mbIdle.store(false);
        if (mbStop.load()) return;

        // The heartbeat is due once the period has passed (strictly).
        const int64_t iDue = miLastHeartbeat + miHeartbeatPeriodMs.load() + 1;
        int64_t iWaitMs = std::clamp<int64_t>(iDue - GetTimeMillis(), 0, INT32_MAX);
        if (IsDeliveryAwaited()) iWaitMs = std::min<int64_t>(iWaitMs, DELIVERY_CHECK_MS);
        const int32_t iResult = mNetSelect.Select(0, int32_t(iWaitMs));
        mNetSelect.Dispatch(iResult);
        CheckDeliveries();

        const int64_t iNow = GetTimeMillis();
        if (iNow - miLastHeartbeat > miHeartbeatPeriodMs.load()) {
            Heartbeat();
            miLastHeartbeat = iNow;
        }
        // The protocol's pace between passes that moved bytes; a pass that
        // only woke for a timer or a wake-up goes straight back to sleep. Bytes
        // that arrive meanwhile end the pause: a busy room's frames are
        // handled as they come, not one pass per pace.
        if (iResult > 0) mNetSelect.WaitForData(LOOP_PACE_MS);
    }
}

void CKernel::Heartbeat()
{
    const int32_t iRoomId = mRoomKernel.GetRoomId();
    if (iRoomId == 0) return;
    STRU_CL_CRS_HEARTBEAT_ID oRecord {};
    oRecord.i64UserId = GetUserId();
    oRecord.iRoomId = iRoomId;
    SendRoomRecord(oRecord, [this](const uint8_t* d, int32_t n) { return mRoomKernel.SendData(d, n); });
}

// ---- ISdkKernel ----------------------------------------------------------

bool CKernel::GetInterface(int32_t aiId, void** appInterface)
{
    if (appInterface == nullptr) return false;
    *appInterface = nullptr;
    return mRoomKernel.GetInterface(aiId, appInterface) || mMpsKernel.GetInterface(aiId, appInterface);
}

void CKernel::SetProcess(ISdkProcess* apProcess)
{
    mpProcess.store(apProcess);
    mRoomKernel.SetProcess(apProcess);
    mMpsKernel.SetProcess(apProcess);
}

void CKernel::RunTasks() { mTaskQueue.Run(); }

void CKernel::SetUserInfo(int64_t ai64UserId, const char* apAccount, const char* apPassword, uint16_t awPhotoNum,
                          int32_t aiGivenGiftBase, int32_t aiGivenGiftLevel, int32_t aiReceivedGiftBase,
                          int32_t aiReceivedGiftLevel)
{
    StoreUserInfo(ai64UserId, apAccount, apPassword, awPhotoNum, aiGivenGiftBase, aiGivenGiftLevel,
                  aiReceivedGiftBase, aiReceivedGiftLevel);
}

// ---- IKernelService ------------------------------------------------------

void CKernel::PostTask(Task* apTask)
{
    mTaskQueue.PostTask(apTask);
    if (mbStop.load()) return;
    if (ISdkProcess* pProcess = mpProcess.load()) pProcess->SwitchThread();
}

// A queued frame leaves on the network thread's next pass, which the wake
// starts at once; an overflow is reported by that pass too.
int32_t CKernel::SendRoomData(const uint8_t* apData, int32_t aiLen)
{
    const int32_t iResult = mRoomSocket.SendData(apData, aiLen);
    mNetSelect.Wake();
    return iResult;
}

int32_t CKernel::SendRoomDataWithDelivery(const uint8_t* apData, int32_t aiLen, RoomDeliveryCallback aDelivered)
{
    if (!aDelivered) return SendRoomData(apData, aiLen);
    int32_t iResult = 0;
    {
        std::lock_guard<std::mutex> lock(m_oDeliveryMutex);
        CNetSocket::STRU_SEND_MARK oMark;
        iResult = mRoomSocket.SendData(apData, aiLen, &oMark);
        if (iResult > 0) m_dequeDeliveries.push_back(STRU_AWAITED_DELIVERY { oMark, std::move(aDelivered) });
    }
    mNetSelect.Wake();
    return iResult;
}

bool CKernel::IsDeliveryAwaited()
{
    std::lock_guard<std::mutex> lock(m_oDeliveryMutex);
    return !m_dequeDeliveries.empty();
}

void CKernel::CheckDeliveries()
{
    std::vector<std::pair<RoomDeliveryCallback, bool>> vecTold;
    {
        std::lock_guard<std::mutex> lock(m_oDeliveryMutex);
        while (!m_dequeDeliveries.empty()) {
            STRU_AWAITED_DELIVERY& oFront = m_dequeDeliveries.front();
            bool bEnded = false;
            const int64_t iAcked = mRoomSocket.GetAckedBytes(oFront.oMark.iConnection, &bEnded);
            // Acknowledged is delivered, even by a connection that has since
            // ended; not acknowledged waits while the connection lives.
            const bool bDelivered = iAcked >= 0 && uint64_t(iAcked) >= oFront.oMark.iEnd;
            if (!bDelivered && !bEnded) break;
            vecTold.emplace_back(std::move(oFront.fnDelivered), bDelivered);
            m_dequeDeliveries.pop_front();
        }
    }
    // Told without the lock: a callback may send the next record.
    for (auto& [fnDelivered, bDelivered] : vecTold) fnDelivered(bDelivered);
}

int32_t CKernel::SendPushData(const uint8_t* apData, int32_t aiLen)
{
    const int32_t iResult = mPushSocket.SendData(apData, aiLen);
    mNetSelect.Wake();
    return iResult;
}

int32_t CKernel::Connect(CNetSocket& arSocket, const char* apHost, uint16_t awPort)
{
    // A socket reused for a new connection leaves the select set first.
    mNetSelect.Delfd(&arSocket);
    if (!arSocket.CreateSocketIpv6(apHost, awPort) || arSocket.SetSocketOpt() == 0
        || arSocket.ConntctServer(apHost, awPort) == 0) {
        // Never registered: the host's own login time-out deals with it.
        arSocket.Close(SHUT_RDWR);
        return 0;
    }
    mNetSelect.Addfd(&arSocket);
    mEvent.Set();
    return 1;
}

int32_t CKernel::ConnectRoom(const char* apHost, uint16_t awPort) { return Connect(mRoomSocket, apHost, awPort); }

void CKernel::CloseSocket(CNetSocket& arSocket)
{
    mNetSelect.Delfd(&arSocket);
    arSocket.Close(SHUT_RDWR);
}

void CKernel::CloseRoom()
{
    KernelLog("mNetSelect.Delfd enter\n");
    mNetSelect.Delfd(&mRoomSocket);
    KernelLog("mNetSelect.Delfd leave\n");
    mRoomSocket.Close(SHUT_RDWR);
}

int32_t CKernel::ConnectPush(const char* apHost, uint16_t awPort)
{
    if (!mPushSocket.IsState(CNetSocket::SOCKET_STATE_CLOSED)) return 0;
    return Connect(mPushSocket, apHost, awPort);
}

void CKernel::ClosePush()
{
    if (mPushSocket.IsState(CNetSocket::SOCKET_STATE_CLOSED)) return;
    CloseSocket(mPushSocket);
}

// ---- select callbacks (network thread) -----------------------------------

void CKernel::OnSocketClose(void* apContext, int32_t aiSocket)
{
    auto* pSelf = static_cast<CKernel*>(apContext);
    if (aiSocket == pSelf->mRoomSocket.GetSocket()) {
        pSelf->CloseSocket(pSelf->mRoomSocket);
        pSelf->mRoomKernel.OnClosed();
    } else if (aiSocket == pSelf->mPushSocket.GetSocket()) {
        pSelf->OnPushClosed();
    }
}

void CKernel::OnSocketConnect(void* apContext, int32_t aiSocket)
{
    auto* pSelf = static_cast<CKernel*>(apContext);
    if (aiSocket == pSelf->mRoomSocket.GetSocket()) {
        pSelf->mRoomKernel.OnConnected();
    } else if (aiSocket == pSelf->mPushSocket.GetSocket()) {
        pSelf->OnPushConnected();
    }
}

void CKernel::OnSocketData(void* apContext, int32_t aiSocket, uint8_t* apData, int32_t aiLen)
{
    auto* pSelf = static_cast<CKernel*>(apContext);
    if (aiSocket == pSelf->mRoomSocket.GetSocket()) {
        pSelf->mRoomKernel.OnReceive(apData, aiLen);
    } else if (aiSocket == pSelf->mPushSocket.GetSocket()) {
        pSelf->OnPushData(apData, aiLen);
    }
}

void CKernel::OnPushClosed()
{
    CloseSocket(mPushSocket);
    mMpsKernel.OnClosed();
}

void CKernel::OnPushConnected()
{
    mPushSocket.SetState(CNetSocket::SOCKET_STATE_CONNECTED);
    mMpsKernel.OnConnected();
}

void CKernel::OnPushData(const uint8_t* apData, int32_t aiLen) { mMpsKernel.OnReceive(apData, aiLen); }
