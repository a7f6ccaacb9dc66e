/*
 * Joins the request side, the reliable-pack manager, the socket and the receive dispatcher. A
 * request is numbered and filled in SendData, then packed and sent by SendPack, which resends
 * enter directly. A received datagram is copied into a task by the network thread and then
 * unpacked, checked and dispatched by whichever thread calls RunTasks. The state lock covers login
 * data, token, prefix and server choice, while the socket lock covers opening, closing and the
 * network pass. The socket lock may be held when the state lock is taken, so the reverse order
 * must be avoided.
 */
#include "account_kernel/kernel/CZORPKernel.h"

#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <random>
#include <sys/socket.h>
#include <vector>

#include "RoomKernel/base/ThreadGroup/KernelClock.h"
#include "RoomKernel/task/DeleteTask.h"
#include "RoomKernel/task/RunnableMethod.h"
#include "account_kernel/interface/IOBaseProcess.h"
#include "account_kernel/interface/IZORPProcess.h"
#include "account_kernel/kernel/CDealRecvPack.h"
#include "account_kernel/kernel/CNeedReplyPackMng.h"
#include "account_kernel/kernel/ORecvDupTable.h"
#include "account_kernel/pack/OBlowfish.h"
#include "account_kernel/pack/OPackRecord.h"
#include "account_kernel/pack/PackPayload.h"
#include "account_kernel/records/AccountRequests.h"

namespace {

// The address is copied into in_addr unchanged, so it has to be in network byte order.
std::string Dotted(uint32_t adwAddress)
{
    in_addr addr {};
    addr.s_addr = adwAddress;
    char sz[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, sz, sizeof(sz));
    return sz;
}

} // namespace

CZORPKernel::CZORPKernel(STRU_OKERNEL_CONFIG aConfig) : m_oConfig(std::move(aConfig))
{
    // The defaults come first because the rest of the constructor already uses the clock and the
    // random source.
    if (!m_oConfig.fnNowMs) m_oConfig.fnNowMs = [] { return GetTimeMillis(); };
    if (!m_oConfig.fnRandom) {
        // The generator sits behind a shared pointer so that copies of the function draw from one
        // sequence instead of repeating each other's numbers.
        m_oConfig.fnRandom = [rng = std::make_shared<std::mt19937>(std::random_device {}())] { return (*rng)(); };
    }
    m_pCipher = std::make_unique<OBlowfish>(m_oConfig.strWireKey);
    OCopyText(m_szToken, m_oConfig.strDefaultToken.c_str());
    m_i64FailOverCheckTime = NowMs();
    m_oBaseKernel.SetService(this);
    m_oSocket.SetOwner(this);

    auto now = [this] { return NowMs(); };
    m_pDealPack = std::make_unique<CDealRecvPack>(*this);
    m_pPackMng = std::make_unique<CNeedReplyPackMng>(this, now);
    m_pDupTable = std::make_unique<ORecvDupTable>(now);
    m_i64KeepAliveTime = NowMs();
    m_i64ReLoginTime = NowMs();
    m_oNetEvent.Init(true);
    // The random start is cut to 16 bits and may be 0; the first pack then still gets 1, because
    // NextSequence steps before it returns.
    m_wSequence = static_cast<uint16_t>(m_oConfig.fnRandom() + 1);
    m_strPrimaryHost = m_oConfig.astrHosts[0];
    m_mapServers[SERVER_ACCOUNT] = OServerEntry { SERVER_ACCOUNT, m_strPrimaryHost, m_oConfig.wPort };
    // Started last, since the thread uses the members set up above.
    m_oThreadGroup.Start(&CZORPKernel::NetWorkThread, this, 1, "NetWorkThread");
}

CZORPKernel::~CZORPKernel()
{
    // The network thread goes first, as it uses everything released below. It may be waiting on
    // the event or in the select, so both are woken.
    m_oThreadGroup.Stop([this] {
        m_oNetEvent.Set();
        m_oSelect.Wake();
    });
    // The manager's resend worker calls SendPack on this object, so it must end before the socket
    // is closed.
    m_pPackMng.reset();
    m_oSelect.Remove(&m_oSocket);
    m_oSocket.Close(SHUT_RDWR);
}

int64_t CZORPKernel::NowMs() const
{
    return m_oConfig.fnNowMs();
}

void CZORPKernel::Log(const std::string& astrLine)
{
    if (m_oConfig.fnLog) m_oConfig.fnLog(astrLine);
}

bool CZORPKernel::GetInterface(int32_t aiId, void** appInterface)
{
    if (appInterface == nullptr) return false;
    if (aiId == IOBaseKernel::INTERFACE_ID) {
        *appInterface = static_cast<IOBaseKernel*>(&m_oBaseKernel);
        return true;
    }
    *appInterface = nullptr;
    return false;
}

// A null process, or one that offers no sink, leaves the sink null; the dispatcher then still
// updates the login state but reports nothing.
void CZORPKernel::SetProcess(IZORPProcess* apProcess)
{
    m_pProcess = apProcess;
    void* pSink = nullptr;
    if (apProcess != nullptr && apProcess->GetInterface(IOBaseProcess::INTERFACE_ID, &pSink)) {
        m_pBaseProcess = static_cast<IOBaseProcess*>(pSink);
    } else {
        m_pBaseProcess = nullptr;
    }
}

void CZORPKernel::RunTasks()
{
    m_oTaskQueue.Run();
}

uint16_t CZORPKernel::NextSequence()
{
    CAutoLock lock(m_oSeqMutex);
    // After 65535 comes 1. Zero is skipped because SendData reads it as a request for the next
    // number.
    m_wSequence = m_wSequence == 65535 ? 1 : static_cast<uint16_t>(m_wSequence + 1);
    return m_wSequence;
}

void CZORPKernel::SetSequenceCounter(uint16_t awValue)
{
    CAutoLock lock(m_oSeqMutex);
    m_wSequence = awValue;
}

void CZORPKernel::SendData(int64_t ai64ServerKind, const uint8_t* apData, uint16_t awLen, uint8_t abyNeedReply,
                           uint8_t abyResendCount, uint16_t awTimeOut, uint16_t awSequence)
{
    (void)ai64ServerKind;   // every pack goes to the account server
    const uint16_t wSequence = awSequence != 0 ? awSequence : NextSequence();
    // The first two bytes hold the message id, low byte first: 0x34 0x12 reads as 0x1234. The
    // number of the newest login is noted before it is sent, so that its answer can be told from
    // one to an earlier attempt.
    if (awLen >= 2 && uint16_t(apData[0] | apData[1] << 8) == OREC_LOGIN_RQ) m_wLoginSequence = wSequence;
    std::unique_ptr<OPackRecord> record(new (std::nothrow) OPackRecord);
    if (!record) return;
    {
        // Host, port, user id, token and prefix are read under one lock, so a redirect or token
        // change cannot leave a pack with half old and half new values. An override replaces the
        // host but not the port.
        std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
        const OServerEntry& entry = m_mapServers[SERVER_ACCOUNT];
        const std::string& strHost = m_strHostOverride.empty() ? entry.strHost : m_strHostOverride;
        record->FillForSend(strHost.c_str(), entry.wPort, apData, awLen, wSequence, OPackRecord::KIND_REQUEST,
                            abyResendCount, abyNeedReply, m_oLoginInfo.i64UserId, m_szToken, m_wPrefix);
    }
    record->iTimeOut = awTimeOut;
    record->iResendCount = abyResendCount;
    record->byFlag = 0;
    // Registered before it is sent: a reply that came in between would find nothing to remove, and
    // the answered pack would be sent again until its resends ran out.
    if (abyNeedReply == 1) m_pPackMng->AddNeedReplyPack(*record);
    SendPack(*record);
}

void CZORPKernel::SendPack(const OPackRecord& arRecord)
{
    uint8_t aDatagram[OPackRecord::SEND_CAPACITY] = {};
    uint16_t wLen = 0;
    if (OPackRecord::Pack(*m_pCipher, arRecord, aDatagram, wLen, sizeof(aDatagram)) != 1) return;
    uint8_t aPayload[OPackRecord::SEND_CAPACITY] = {};
    size_t iPayloadLen = 0;
    if (WritePackPayload(aDatagram, wLen, aPayload, sizeof(aPayload), iPayloadLen) != 1) return;

    // CheckServerHost may rewrite the host, so it works on a copy. The manager's own copy keeps
    // the first host and is checked again at each resend.
    std::unique_ptr<OPackRecord> record(new (std::nothrow) OPackRecord(arRecord));
    if (!record) return;
    CheckServerHost(*record);
    m_oSocket.Send(record->szHost, record->wPort, aPayload, iPayloadLen);
    m_oSelect.Wake();
}

void CZORPKernel::SetPackPrefix(uint16_t awPrefix)
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    m_wPrefix = awPrefix;
}

void CZORPKernel::CreateSocket()
{
    m_oSocket.Close(SHUT_RDWR);
    m_oSocket.Create();
    m_oSelect.Attach(&m_oSocket);
}

void CZORPKernel::Open()
{
    std::lock_guard<std::recursive_mutex> socketLock(m_oSocketMutex);
    // A second Open keeps the socket and the pending packs; to get a fresh socket the caller must
    // Close first.
    if (m_bOpen.load()) return;
    CreateSocket();
    // A request made while closed (a query after a forced log-out) belongs to
    // no session: sent now, it would go out under the next login with the old
    // session and the default token.
    m_pPackMng->Discard();
    m_pPackMng->Start();
    m_bOpen = true;
    // Set after m_bOpen, because the network thread tests that flag when it wakes.
    m_oNetEvent.Set();
}

void CZORPKernel::Close()
{
    // The exchange lets one caller do the closing; a repeated Close returns at once.
    if (!m_bOpen.exchange(false)) return;
    m_oNetEvent.Reset();
    // The network thread leaves its wait and then finds the kernel closed.
    m_oSelect.Wake();
    // The network thread holds this mutex while it waits in the select. Clearing the flag and
    // waking it first keeps Close from sitting out the select's time-out.
    std::lock_guard<std::recursive_mutex> socketLock(m_oSocketMutex);
    m_pPackMng->Stop();
    m_oSelect.Remove(&m_oSocket);
    m_oSocket.Close(SHUT_RDWR);
}

void CZORPKernel::ReopenSocket()
{
    // Done by the network thread at its next pass, so that a sender never
    // waits for the socket.
    m_bReopen = true;
    m_oSelect.Wake();
}

void CZORPKernel::ResetToken()
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    OCopyText(m_szToken, m_oConfig.strDefaultToken.c_str());
    m_wPrefix = 0;
}

STRU_OLOGIN_INFO CZORPKernel::GetLoginInfo()
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    return m_oLoginInfo;
}

void CZORPKernel::UpdateLoginInfo(const std::function<void(STRU_OLOGIN_INFO&)>& afUpdate)
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    // The callback runs with the state lock held, so it should be short and must not open or close
    // the kernel, which takes the socket lock.
    afUpdate(m_oLoginInfo);
}

void CZORPKernel::SetFailOver(uint8_t abyFlag)
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    m_byFailOver = abyFlag;
    // Arming restarts the clock; with a stale time the first pack of a new login could already
    // count as overdue and change the host.
    if (abyFlag == 1) m_i64FailOverCheckTime = NowMs();
}

uint8_t CZORPKernel::GetFailOver()
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    return m_byFailOver;
}

void CZORPKernel::SetHostOverride(const std::string& astrDotted)
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    m_strHostOverride = astrDotted;
}

std::string CZORPKernel::GetHostOverride()
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    return m_strHostOverride;
}

OServerEntry CZORPKernel::GetServerEntry()
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    return m_mapServers[SERVER_ACCOUNT];
}

std::string CZORPKernel::GetToken()
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    return m_szToken;
}

uint16_t CZORPKernel::GetPackPrefix()
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    return m_wPrefix;
}

void CZORPKernel::SetToken(const char* apToken)
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    OCopyText(m_szToken, apToken);
}

void CZORPKernel::OnSentTo(uint32_t adwAddress, uint16_t awPort)
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    // Remembers each address and port that was sent to. PostRecvPack drops datagrams from any
    // other pair.
    m_setServers.emplace(adwAddress, awPort);
}

void CZORPKernel::Redirect(const std::string& astrDotted, uint16_t awPort)
{
    {
        // Override and port change together, so no pack can pair the new host with the old port.
        std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
        m_strHostOverride = astrDotted;
        m_mapServers[SERVER_ACCOUNT] = OServerEntry { SERVER_ACCOUNT, "", awPort };
    }
    // Called after the state lock is released. Login closes and opens the socket under the socket
    // lock, and the network thread takes the state lock while holding that one; keeping the state
    // lock here could deadlock the two threads.
    LoginAgain();
}

void CZORPKernel::LoginAgain()
{
    // Works on a copy, because Login rewrites the stored information while it still reads its
    // arguments.
    const STRU_OLOGIN_INFO info = GetLoginInfo();
    m_oBaseKernel.Login(info.strUserName.c_str(), info.strPassword.c_str(), info.strVersion.c_str(),
                        info.strDeviceId.c_str(), info.strChannel.c_str(), info.dwProductNum);
}

// Chooses the host while a login waits for its result. Example with hosts A, B and C, starting at
// A: once FAIL_OVER_MS has passed, the next pack marks A as tried and a draw picks B or C. If it
// picks B, the next change marks B and takes C, the one still untried. The change after that marks
// C, and with all three tried the primary host is used.
void CZORPKernel::CheckServerHost(OPackRecord& arRecord)
{
    std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
    if (m_byFailOver != 1) return;
    const int64_t now = NowMs();
    const std::string* hosts = m_oConfig.astrHosts;
    if (now - m_i64FailOverCheckTime > FAIL_OVER_MS) {
        // A resent record still carries the host it was first filled with, so the host really in
        // use is taken from the last choice.
        if (!m_strLastChosen.empty()) OCopyText(arRecord.szHost, m_strLastChosen.c_str());
        else m_strLastChosen = arRecord.szHost;
        const std::string strHost = arRecord.szHost;
        int iIndex = -1;
        for (int i = 0; i < 3; ++i) {
            if (!hosts[i].empty() && strHost == hosts[i]) iIndex = i;
        }
        if (iIndex >= 0) m_abTried[iIndex] = true;
        std::string strChosen;
        if (m_abTried[0] && m_abTried[1] && m_abTried[2]) {
            strChosen = m_strPrimaryHost;
        } else if (iIndex < 0) {
            // A host outside the list, such as the address of a redirect, has no place in the
            // rotation, so it starts at the first entry.
            strChosen = hosts[0];
        } else {
            // The two other hosts in the order of the rotation: an untried one
            // when only the other is tried, else an even draw takes the first.
            const int iEven = iIndex == 1 ? 2 : 1;
            const int iOdd = iIndex == 0 ? 2 : 0;
            // A draw of 7 becomes 8, which is even and takes iEven; a draw of 8 becomes 9 and
            // takes iOdd.
            if (m_abTried[iOdd] && !m_abTried[iEven]) strChosen = hosts[iEven];
            else if (m_abTried[iEven] && !m_abTried[iOdd]) strChosen = hosts[iOdd];
            else strChosen = (m_oConfig.fnRandom() + 1) % 2 == 0 ? hosts[iEven] : hosts[iOdd];
        }
        OCopyText(arRecord.szHost, strChosen.c_str());
        m_strLastChosen = arRecord.szHost;
        // A redirect's address that brought no result in time is given up; otherwise the override
        // would keep winning over the host just chosen.
        m_strHostOverride.clear();
        m_i64FailOverCheckTime = now;
    }
    // Also runs between changes, so all packs sent while armed go to the chosen host. A redirect's
    // override suspends this until the time runs out. Writing the entry makes the choice outlast
    // the disarming.
    if (!m_strLastChosen.empty() && m_strHostOverride.empty()) {
        OCopyText(arRecord.szHost, m_strLastChosen.c_str());
        m_mapServers[SERVER_ACCOUNT].strHost = m_strLastChosen;
    }
}

void CZORPKernel::SendKeepAlive()
{
    const STRU_OLOGIN_INFO info = GetLoginInfo();
    // Without a user id there is no session to keep alive.
    if (info.i64UserId == 0) return;
    STRU_OKEEP_ALIVE_RQ rq;
    rq.i64UserId = info.i64UserId;
    rq.dwSession = info.dwSession;
    uint8_t aBuffer[OPackRecord::SEND_CAPACITY];
    const int32_t iLen = OPackRecordInto(rq, aBuffer, sizeof(aBuffer));
    // Wants a reply, with 2 resends 5 seconds apart, because the answer is what holds off the
    // automatic login.
    if (iLen > 0) SendData(SERVER_ACCOUNT, aBuffer, static_cast<uint16_t>(iLen), 1, 2, 5, 0);
}

void CZORPKernel::PostRecvPack(const uint8_t* apData, uint16_t awLen, uint32_t adwAddress, uint16_t awPort)
{
    {
        // Only the servers the kernel sends to are heard.
        std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
        if (m_setServers.count({ adwAddress, awPort }) == 0) return;
    }
    // An empty datagram still gets one byte, so the allocation has a positive size.
    char* pCopy = new (std::nothrow) char[awLen > 0 ? awLen : 1];
    if (pCopy == nullptr) return;
    std::memcpy(pCopy, apData, awLen);
    m_oTaskQueue.PostTask(ScopedRunnableMethodFactory<CZORPKernel>::NewRunnableMethod(
        this, &CZORPKernel::HandleRecvPack, adwAddress, awPort, pCopy, awLen));
    // Frees the buffer in a task queued behind the handler, so the two posts must stay in this
    // order. The host is told after both are queued.
    m_oTaskQueue.PostTask(new DeleteTask<char>(pCopy));
    if (IZORPProcess* pProcess = m_pProcess.load()) pProcess->SwitchThread();
}

void CZORPKernel::HandleRecvPack(uint32_t adwAddress, uint16_t awPort, char* apData, uint16_t awLen)
{
    auto payload = std::make_unique<STRU_OPACK_PAYLOAD>();
    if (ReadPackPayload(reinterpret_cast<const uint8_t*>(apData), awLen, *payload) != 1) return;
    std::unique_ptr<OPackRecord> record(new (std::nothrow) OPackRecord);
    if (!record) return;
    record->FillForReceive(Dotted(adwAddress).c_str(), awPort);
    uint32_t dwTrailer = 0;
    if (OPackRecord::Unpack(*m_pCipher, *record, payload->aData, payload->wLen, dwTrailer) != 1) return;

    if (record->byKind == OPackRecord::KIND_ACK) {
        // An acknowledgement only ends the resends; it has no body to dispatch.
        m_pPackMng->RemoveNeedReplyPack(record->wSequence);
        return;
    }
    // Done before the duplicate test, so that even a repeated reply stops the resends of its
    // request.
    if (record->byKind == OPackRecord::KIND_REPLY) m_pPackMng->RemoveNeedReplyPack(record->wSequence);
    if (m_pDupTable->Check(record.get()) == -1) return;

    const uint16_t wMsgId = record->GetMsgId();
    // These messages carry the token for later packs. It is taken over before Deal, so anything a
    // handler sends already uses it.
    if (wMsgId == 1 || wMsgId == 103 || wMsgId == 104) {
        std::lock_guard<std::recursive_mutex> lock(m_oStateMutex);
        if (std::strncmp(record->szToken, m_szToken, OPackRecord::TOKEN_LEN) != 0) {
            OCopyText(m_szToken, record->szToken);
        }
    }
    m_pDealPack->Deal(record->aData, record->wDataLen, wMsgId, record->wSequence, record->i64UserId, record->szHost,
                      record->wPort);
}

void CZORPKernel::NetworkPass(int32_t aiWaitMs)
{
    {
        std::lock_guard<std::recursive_mutex> socketLock(m_oSocketMutex);
        // The flag is cleared as it is read, so one request reopens the socket once, here, where
        // no select is running on it.
        if (m_bReopen.exchange(false)) {
            m_oSelect.Remove(&m_oSocket);
            m_oSocket.Close(SHUT_WR);
            m_oSocket.Create();
            m_oSelect.Attach(&m_oSocket);
        }
        if (m_bOpen.load()) {
            const int32_t d = m_oSelect.Dispatch(m_oSelect.Select(0, aiWaitMs));
            if (d == ONetSelect::DISPATCH_READ) {
                uint8_t aBuffer[MAX_PAYLOAD];
                size_t iLen = 0;
                uint32_t dwAddress = 0;
                uint16_t wPort = 0;
                // One readable signal may stand for several datagrams, so the socket is read until
                // it has no more.
                while (m_oSocket.RecvData(aBuffer, sizeof(aBuffer), iLen, dwAddress, wPort)) {
                    PostRecvPack(aBuffer, static_cast<uint16_t>(iLen), dwAddress, wPort);
                }
            }
        }
    }
    // Tested again because Close may have run during the wait. Going on would be wrong: LoginAgain
    // opens the socket and would bring a closed kernel back to life.
    if (!m_bOpen.load()) {
        ++m_iPasses;
        return;
    }
    const int64_t now = NowMs();
    if (now > m_i64KeepAliveTime.load() + KEEP_ALIVE_MS) {
        SendKeepAlive();
        m_i64KeepAliveTime = now;
    }
    if (now > m_i64ReLoginTime.load() + RELOGIN_MS) {
        // The clock is restarted before the attempt, so a login that gets no answer is repeated
        // after another RELOGIN_MS and not at each pass.
        m_i64ReLoginTime = NowMs();
        LoginAgain();
    }
    ++m_iPasses;
}

void* CZORPKernel::NetWorkThread(void* apRecord)
{
    auto* pRecord = static_cast<STRU_OTHREAD_RECORD*>(apRecord);
    auto* pSelf = static_cast<CZORPKernel*>(pRecord->pArg);
    OThreadGroup* pGroup = pRecord->pGroup;
    while (!pGroup->IsStopping()) {
        // While the kernel is closed the thread sleeps here without a time limit; Open or the
        // destructor wakes it.
        pSelf->m_oNetEvent.WaitFor([&] { return pSelf->m_bOpen.load() || pGroup->IsStopping(); }, -1);
        if (pGroup->IsStopping()) break;
        pSelf->NetworkPass(ONetSelect::SELECT_TIMEOUT_MS);
    }
    return nullptr;
}

namespace {

STRU_OKERNEL_CONFIG& PendingConfig()
{
    // A static inside the function is built on first use, so it is ready even when called during
    // the start-up of other static objects.
    static STRU_OKERNEL_CONFIG config;
    return config;
}

} // namespace

// Takes effect only before the first GetZORPKernel, because the kernel copies the configuration
// when it is built.
void ConfigureZORPKernel(const STRU_OKERNEL_CONFIG& arConfig)
{
    PendingConfig() = arConfig;
}

void GetZORPKernel(IZORPKernel** appKernel)
{
    // Built by the first call and shared by later ones. The caller receives a pointer it does not
    // own and must not delete.
    static CZORPKernel kernel(PendingConfig());
    if (appKernel != nullptr) *appKernel = &kernel;
}
