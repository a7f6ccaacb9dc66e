#include "RoomKernel/kernel/CMpsKernel.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstring>
#include <netdb.h>
#include <pthread.h>
#include <sys/socket.h>

#include "RoomKernel/base/KernelLog.h"
#include "RoomKernel/interface/ISdkProcess.h"
#include "RoomKernel/kernel/IKernelService.h"
#include "RoomKernel/records/MpsRecords.h"
#include "RoomKernel/records/RoomRecord.h"
#include "RoomKernel/task/DeleteTask.h"
#include "RoomKernel/task/RunnableMethod.h"

namespace {

// A host name (first character a letter) as the dotted text of its first
// IPv4 address; an address as it stands. Empty when the name does not resolve.
std::string ResolveHost(const char* apHost)
{
    if (apHost == nullptr || apHost[0] == 0) return {};
    if (!std::isalpha(static_cast<unsigned char>(apHost[0]))) return apHost;
    addrinfo oHints {};
    oHints.ai_family = AF_INET;
    oHints.ai_socktype = SOCK_STREAM;
    addrinfo* pResult = nullptr;
    if (getaddrinfo(apHost, nullptr, &oHints, &pResult) != 0 || pResult == nullptr) return {};
    std::string strAddress;
    char szText[INET_ADDRSTRLEN] = {};
    const auto* pAddress = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr);
    if (inet_ntop(AF_INET, &pAddress->sin_addr, szText, sizeof(szText)) != nullptr) strAddress = szText;
    freeaddrinfo(pResult);
    return strAddress;
}

} // namespace

CMpsKernel::CMpsKernel(IKernelService* apService) : m_pService(apService)
{
    m_oThread = std::thread([this] { ReconnectThread(); });
}

CMpsKernel::~CMpsKernel() { Stop(); }

void CMpsKernel::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_oMutex);
        m_bStop = true;
        m_bWanted = false;
        m_bPending = false;
        ++m_iGeneration;
    }
    m_oWake.notify_all();
    if (m_oThread.joinable() && m_oThread.get_id() != std::this_thread::get_id()) m_oThread.join();
}

// ---- IMpsKernel (host's threads) -------------------------------------------

int32_t CMpsKernel::Connect(const char* apHost, uint16_t awPort)
{
    const std::string strHost = ResolveHost(apHost);
    if (strHost.empty()) {
        KernelLog("CMpsKernel::Connect: %s does not resolve\n", apHost != nullptr ? apHost : "(null)");
        return CONNECT_UNRESOLVED;
    }
    uint64_t iGeneration = 0;
    {
        std::lock_guard<std::mutex> lock(m_oMutex);
        if (m_bStop) return CONNECT_NOT_STARTED;
        m_strHost = m_strOriginHost = strHost;
        m_wPort = m_wOriginPort = awPort;
        m_bWanted = true;
        m_iDelayMs = FIRST_RECONNECT_DELAY_MS;
        m_iRedirects = 0;
        m_bPending = false;
        iGeneration = ++m_iGeneration;
    }
    // A visitor has no push messages: host and port wait for a real user.
    if (m_pService->GetUserId() == 0) return CONNECT_NOT_STARTED;
    return Attempt(iGeneration) == 1 ? CONNECT_STARTED : CONNECT_NOT_STARTED;
}

void CMpsKernel::Close()
{
    std::lock_guard<std::mutex> connectLock(m_oConnectMutex);
    {
        std::lock_guard<std::mutex> lock(m_oMutex);
        m_bWanted = false;
        m_bPending = false;
        m_bOpen = false;
        ++m_iGeneration;
    }
    m_pService->ClosePush();
}

// ---- what the kernel object calls ----------------------------------------

bool CMpsKernel::GetInterface(int32_t aiId, void** appInterface)
{
    if (appInterface == nullptr) return false;
    *appInterface = nullptr;
    if (aiId != IMpsKernel::INTERFACE_ID) return false;
    *appInterface = static_cast<IMpsKernel*>(this);
    return true;
}

void CMpsKernel::SetProcess(ISdkProcess* apProcess)
{
    if (apProcess == nullptr) return;
    void* p = nullptr;
    apProcess->GetInterface(IMpsProcess::INTERFACE_ID, &p);
    m_pProcess.store(static_cast<IMpsProcess*>(p));
}

void CMpsKernel::OnConnected()
{
    STRU_CL_TCP_MPS_PKG_LOGIN_RQ oLogin;
    oLogin.i64UserId = m_pService->GetUserId();
    oLogin.wConnectType = m_wConnectType.load();
    uint8_t szBuffer[ROOM_RECORD_BUFFER_LEN];
    const int32_t iLen = oLogin.Pack(szBuffer, sizeof(szBuffer));
    if (iLen > 0) m_pService->SendPushData(szBuffer, iLen);
}

void CMpsKernel::OnClosed()
{
    std::lock_guard<std::mutex> lock(m_oMutex);
    m_bOpen = false;
    if (m_bWanted) ScheduleLocked(NextDelayLocked());
}

void CMpsKernel::OnReceive(const uint8_t* apData, int32_t aiLen)
{
    if (apData == nullptr || aiLen <= 0) return;
    auto* pCopy = new uint8_t[size_t(aiLen)];
    std::memcpy(pCopy, apData, size_t(aiLen));
    // The message runs first, then its buffer is freed: tasks run in posting order.
    m_pService->PostTask(
        ScopedRunnableMethodFactory<CMpsKernel>::NewRunnableMethod(this, &CMpsKernel::HandleMessage, pCopy, aiLen));
    m_pService->PostTask(new DeleteTask<uint8_t>(pCopy));
}

// ---- messages (inside ISdkKernel::RunTasks) ------------------------------

void CMpsKernel::HandleMessage(uint8_t* apData, int32_t aiLen)
{
    if (apData == nullptr || aiLen < 2) return;
    const uint16_t wType = uint16_t(apData[0] << 8 | apData[1]);
    if (wType == MPS_PKG_PUSH_MSG) {
        STRU_CL_TCP_MPS_PKG_PUSH_MSG oMessage;
        if (oMessage.Unpack(apData, aiLen) != 1) return;
        if (IMpsProcess* pProcess = m_pProcess.load())
            pProcess->OnMpsNotify(oMessage.byTextType, oMessage.pText ? oMessage.pText.get() : "");
    } else if (wType == MPS_PKG_LOGIN_ACK) {
        STRU_CL_TCP_MPS_PKG_LOGIN_ACK oAnswer;
        if (oAnswer.Unpack(apData, aiLen) != 1) return;
        OnLoginAnswer(oAnswer.wResult, oAnswer.pText.get(), oAnswer.wTextLen);
    }
}

void CMpsKernel::OnLoginAnswer(uint16_t awResult, const char* apText, uint16_t awTextLen)
{
    if (awResult == LOGIN_OK) {
        std::lock_guard<std::mutex> lock(m_oMutex);
        m_iDelayMs = FIRST_RECONNECT_DELAY_MS;
        m_iRedirects = 0;
        return;
    }

    // Every other answer ends this connection. Closing it here takes the
    // socket out of the select set, so no close callback follows.
    m_pService->ClosePush();
    std::lock_guard<std::mutex> lock(m_oMutex);
    m_bOpen = false;
    if (awResult == LOGIN_REFUSED) {
        m_bWanted = false;
        m_bPending = false;
        return;
    }
    if (!m_bWanted) return;

    // A redirect: the IPv4 address in network order, then the port as the
    // 16-bit value stored at offset 4.
    if (awResult == LOGIN_REDIRECT && apText != nullptr && awTextLen >= 6) {
        uint16_t wPort = 0;
        std::memcpy(&wPort, apText + 4, sizeof(wPort));
        char szHost[INET_ADDRSTRLEN] = {};
        in_addr oAddress {};
        std::memcpy(&oAddress.s_addr, apText, 4);
        if (wPort != 0 && inet_ntop(AF_INET, &oAddress, szHost, sizeof(szHost)) != nullptr) {
            if (++m_iRedirects <= MAX_REDIRECTS_IN_A_ROW) {
                m_strHost = szHost;
                m_wPort = wPort;
                ScheduleLocked(0);
                return;
            }
            // Redirected round and round: back to the server the host gave,
            // after the usual delay.
            KernelLog("CMpsKernel: more than %d redirects in a row\n", int(MAX_REDIRECTS_IN_A_ROW));
            m_iRedirects = 0;
            m_strHost = m_strOriginHost;
            m_wPort = m_wOriginPort;
        }
    }
    ScheduleLocked(NextDelayLocked());
}

// ---- reconnecting ----------------------------------------------------------

void CMpsKernel::ScheduleLocked(int32_t aiDelayMs)
{
    m_bPending = true;
    m_tDue = Clock::now() + std::chrono::milliseconds(aiDelayMs);
    m_oWake.notify_all();
}

int32_t CMpsKernel::NextDelayLocked()
{
    const int32_t iDelay = m_iDelayMs;
    m_iDelayMs = std::min<int32_t>(m_iDelayMs * 2, MAX_RECONNECT_DELAY_MS);
    return iDelay;
}

void CMpsKernel::ReconnectThread()
{
    pthread_setname_np(pthread_self(), "MpsReconnect");
    std::unique_lock<std::mutex> lock(m_oMutex);
    while (!m_bStop) {
        if (!m_bPending) {
            m_oWake.wait(lock);
            continue;
        }
        if (Clock::now() < m_tDue) {
            m_oWake.wait_until(lock, m_tDue);
            continue;
        }
        m_bPending = false;
        const uint64_t iGeneration = m_iGeneration;
        lock.unlock();
        Attempt(iGeneration);
        lock.lock();
    }
}

int32_t CMpsKernel::Attempt(uint64_t aiGeneration)
{
    std::lock_guard<std::mutex> connectLock(m_oConnectMutex);
    std::string strHost;
    uint16_t wPort = 0;
    {
        std::lock_guard<std::mutex> lock(m_oMutex);
        if (m_bStop || !m_bWanted || m_bOpen || aiGeneration != m_iGeneration) return 0;
        // Marked open before the socket is registered, so a close callback
        // that comes at once finds it open and schedules the next attempt.
        m_bOpen = true;
        strHost = m_strHost;
        wPort = m_wPort;
    }
    if (m_pService->GetUserId() != 0 && m_pService->ConnectPush(strHost.c_str(), wPort) == 1) return 1;
    // Not even started (no socket, or a user who is now a visitor): no close
    // callback will come, so the next attempt is scheduled here.
    std::lock_guard<std::mutex> lock(m_oMutex);
    m_bOpen = false;
    if (m_bWanted && !m_bStop && aiGeneration == m_iGeneration) ScheduleLocked(NextDelayLocked());
    return 0;
}
