#include "RoomKernel/NetSocket/CNetSelect.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "RoomKernel/NetSocket/CNetSocket.h"
#include "RoomKernel/base/KernelLog.h"

namespace {

// Without an eventfd a wake cannot end a sleep: passes then sleep no longer
// than this, so a queued send still leaves soon.
constexpr int32_t NO_WAKE_FD_NAP_MS = 10;

} // namespace

CNetSelect::CNetSelect()
{
    FD_ZERO(&m_oReadSet);
    FD_ZERO(&m_oWriteSet);
    FD_ZERO(&m_oErrorSet);
    m_iWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_iWakeFd >= FD_SETSIZE) {
        close(m_iWakeFd);
        m_iWakeFd = -1;
    }
    if (m_iWakeFd < 0) KernelLog("CNetSelect: no wake-up descriptor (%d); the loop naps instead\n", errno);
}

CNetSelect::~CNetSelect()
{
    if (m_iWakeFd >= 0) close(m_iWakeFd);
}

void CNetSelect::Wake()
{
    if (m_iWakeFd < 0) return;
    const uint64_t iOne = 1;
    // A full counter (never in practice) already means "awake".
    [[maybe_unused]] const ssize_t iWritten = write(m_iWakeFd, &iOne, sizeof(iOne));
}

void CNetSelect::SetCallback(NetCloseCallback apClose, NetConnectCallback apConnect, NetDataCallback apData,
                             void* apContext)
{
    m_pCloseCallback = apClose;
    m_pConnectCallback = apConnect;
    m_pDataCallback = apData;
    m_pContext = apContext;
}

// Lock order: a slot lock may be held while the count lock or a set lock is
// taken (a callback of the dispatch calls Delfd), never the other way round;
// the count lock and the set locks are taken last.
bool CNetSelect::Addfd(CNetSocket* apSocket)
{
    if (apSocket == nullptr) return false;
    const int32_t iSocket = apSocket->GetSocket();
    // A socket that could not be created must never reach the select sets.
    if (iSocket < 0 || iSocket >= FD_SETSIZE) return false;
    for (int i = 0; i < MAX_SOCKET_COUNT; ++i) {
        CAutoLock slotLock(m_oSocketMutex[i]);
        if (m_pSocket[i] == apSocket) return false;
    }
    for (int i = 0; i < MAX_SOCKET_COUNT; ++i) {
        CAutoLock slotLock(m_oSocketMutex[i]);
        if (m_pSocket[i] == nullptr) {
            m_pSocket[i] = apSocket;
            {
                CAutoLock countLock(m_oCountMutex);
                ++miCount;
            }
            Wake();
            return true;
        }
    }
    return false;
}

bool CNetSelect::Delfd(CNetSocket* apSocket)
{
    if (apSocket == nullptr) return false;
    const int32_t iSocket = apSocket->GetSocket();
    if (iSocket >= 0 && iSocket < FD_SETSIZE) {
        {
            CAutoLock lock(m_oReadMutex);
            FD_CLR(iSocket, &m_oReadSet);
        }
        {
            CAutoLock lock(m_oWriteMutex);
            FD_CLR(iSocket, &m_oWriteSet);
        }
        {
            CAutoLock lock(m_oErrorMutex);
            FD_CLR(iSocket, &m_oErrorSet);
        }
    }
    for (int i = 0; i < MAX_SOCKET_COUNT; ++i) {
        CAutoLock slotLock(m_oSocketMutex[i]);
        if (m_pSocket[i] == apSocket) {
            m_pSocket[i] = nullptr;
            {
                CAutoLock countLock(m_oCountMutex);
                --miCount;
            }
            Wake();
            return true;
        }
    }
    return false;
}

int32_t CNetSelect::GetCount()
{
    CAutoLock lock(m_oCountMutex);
    return miCount;
}

int32_t CNetSelect::Select(int32_t aiFlag, int32_t aiTimeoutMs)
{
    if (aiFlag != 0 || GetCount() == 0) return 0;

    int32_t aiSockets[MAX_SOCKET_COUNT];
    bool abWantWrite[MAX_SOCKET_COUNT] = {};
    bool bReportNow = false;
    for (int i = 0; i < MAX_SOCKET_COUNT; ++i) {
        CAutoLock slotLock(m_oSocketMutex[i]);
        aiSockets[i] = -1;
        if (m_pSocket[i] == nullptr) continue;
        if (m_pSocket[i]->IsSendOverflowed()) bReportNow = true;
        aiSockets[i] = m_pSocket[i]->GetSocket();
        abWantWrite[i] = m_pSocket[i]->IsState(CNetSocket::SOCKET_STATE_CONNECTING) || m_pSocket[i]->HasDataToSend();
    }

    // The sets are built and watched in local copies, so Delfd never waits
    // for a sleeping select to hand the set locks back.
    fd_set oRead, oWrite, oError;
    FD_ZERO(&oRead);
    FD_ZERO(&oWrite);
    FD_ZERO(&oError);
    int32_t iMaxSocket = -1;
    for (int i = 0; i < MAX_SOCKET_COUNT; ++i) {
        const int32_t iSocket = aiSockets[i];
        if (iSocket < 0 || iSocket >= FD_SETSIZE) continue;
        FD_SET(iSocket, &oRead);
        if (abWantWrite[i]) FD_SET(iSocket, &oWrite);
        FD_SET(iSocket, &oError);
        iMaxSocket = std::max(iMaxSocket, iSocket);
    }
    auto publish = [&] {
        std::scoped_lock setLocks(m_oReadMutex, m_oWriteMutex, m_oErrorMutex);
        m_oReadSet = oRead;
        m_oWriteSet = oWrite;
        m_oErrorSet = oError;
    };
    if (iMaxSocket < 0) {
        publish();  // the empty sets
        return bReportNow ? 1 : 0;
    }
    int32_t iWaitMs = bReportNow ? 0 : std::max<int32_t>(aiTimeoutMs, 0);
    if (m_iWakeFd >= 0) {
        FD_SET(m_iWakeFd, &oRead);
    } else {
        iWaitMs = std::min(iWaitMs, NO_WAKE_FD_NAP_MS);
    }
    timeval tv { iWaitMs / 1000, (iWaitMs % 1000) * 1000 };
    int iResult = select(std::max(iMaxSocket, m_iWakeFd) + 1, &oRead, &oWrite, &oError, &tv);
    if (iResult > 0 && m_iWakeFd >= 0 && FD_ISSET(m_iWakeFd, &oRead)) {
        // Drained after the sleep and before the next pass reads the sockets'
        // state, so what a wake announced is seen by that pass.
        uint64_t iCount = 0;
        [[maybe_unused]] const ssize_t iRead = read(m_iWakeFd, &iCount, sizeof(iCount));
        FD_CLR(m_iWakeFd, &oRead);
        --iResult;
    }
    if (iResult < 0) {
        FD_ZERO(&oRead);
        FD_ZERO(&oWrite);
        FD_ZERO(&oError);
    }
    publish();
    // A socket that must be reported closed is dispatched even when select
    // saw nothing on it.
    if (bReportNow && iResult <= 0) return 1;
    return iResult;
}

bool CNetSelect::WaitForData(int32_t aiTimeoutMs)
{
    pollfd aoWatched[MAX_SOCKET_COUNT];
    nfds_t iCount = 0;
    for (int i = 0; i < MAX_SOCKET_COUNT; ++i) {
        CAutoLock slotLock(m_oSocketMutex[i]);
        if (m_pSocket[i] == nullptr) continue;
        const int32_t iSocket = m_pSocket[i]->GetSocket();
        if (iSocket < 0) continue;
        aoWatched[iCount++] = pollfd { iSocket, POLLIN, 0 };
    }
    for (;;) {
        const int iResult = poll(aoWatched, iCount, std::max<int32_t>(aiTimeoutMs, 0));
        if (iResult < 0 && errno == EINTR) continue;
        return iResult > 0;
    }
}

int32_t CNetSelect::Dispatch(int32_t aiSelectResult)
{
    if (aiSelectResult <= 0 || GetCount() == 0) return 0;

    auto isSet = [](CRecursiveMutex& mutex, fd_set& set, int32_t iSocket) {
        CAutoLock lock(mutex);
        return iSocket >= 0 && iSocket < FD_SETSIZE && FD_ISSET(iSocket, &set);
    };
    auto closed = [&](int32_t iSocket) {
        if (m_pCloseCallback != nullptr) m_pCloseCallback(m_pContext, iSocket);
        return -1;
    };

    int32_t iResult = 0;
    for (int i = 0; i < MAX_SOCKET_COUNT; ++i) {
        CAutoLock slotLock(m_oSocketMutex[i]);
        CNetSocket* pSocket = m_pSocket[i];
        if (pSocket == nullptr) continue;
        const int32_t iSocket = pSocket->GetSocket();
        // A callback may have taken the socket out of its slot.
        auto stillHere = [&] { return m_pSocket[i] == pSocket && pSocket->GetSocket() == iSocket; };

        if (pSocket->IsSendOverflowed()) {
            KernelLog("onconnectabort: send overflow on %d", iSocket);
            return closed(iSocket);
        }
        if (isSet(m_oErrorMutex, m_oErrorSet, iSocket)) return closed(iSocket);

        if (isSet(m_oReadMutex, m_oReadSet, iSocket)) {
            if (pSocket->RecvData() == 0) return closed(iSocket);
            uint8_t szData[DATA_BUFFER_LEN];
            std::memset(szData, 0, sizeof(szData));
            int32_t iLen = 0;
            for (;;) {
                // Each frame meets a buffer that is zero past its bytes; only
                // what the previous frame wrote needs clearing, not all of it.
                std::memset(szData, 0, size_t(iLen));
                if (!pSocket->RecvData(szData, DATA_BUFFER_LEN, iLen)) break;
                if (m_pDataCallback != nullptr) m_pDataCallback(m_pContext, iSocket, szData, iLen);
                if (!stillHere()) break;
            }
            if (!stillHere()) continue;
        }

        if (isSet(m_oWriteMutex, m_oWriteSet, iSocket)) {
            if (pSocket->IsState(CNetSocket::SOCKET_STATE_CONNECTING)) {
                // Writable after a failed connect means the connect failed.
                if (pSocket->GetPendingError() != 0) return closed(iSocket);
                pSocket->SetState(CNetSocket::SOCKET_STATE_CONNECTED);
                if (m_pConnectCallback != nullptr) m_pConnectCallback(m_pContext, iSocket);
                iResult = 1;
                if (!stillHere()) continue;
            }
            pSocket->SetCanWrite(true);
            const int32_t iFlush = pSocket->SendData();
            if (iFlush == CNetSocket::FLUSH_ERROR) {
                KernelLog("onconnectabort=%d, m_pSocket[i]->SendData() = %d\r\n", errno, iFlush);
                return closed(iSocket);
            }
        }
    }
    return iResult;
}
