// The account kernel: the one object that owns the UDP socket to the account
// server, the sequence numbers, the session token, the server table, the
// reliable-pack manager, the receive dispatcher and duplicate table, the task
// queue and the network thread. The host configures it, binds its process
// (IZORPKernel) and makes requests through interface 100; received packs run
// as tasks wherever the host calls RunTasks.
//
// Threads: requests on the host's thread; the network thread ("NetWorkThread")
// sends, reads, keeps alive and logs in again; the pack manager's two
// workers resend. One state lock guards host override, server table, token,
// prefix, login information and fail-over state; texts leave it as copies.
// Not the room kernel (CKernel): nothing is shared but the base library.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include "RoomKernel/base/ThreadGroup/CEvent.h"
#include "RoomKernel/base/ThreadGroup/CRecursiveMutex.h"
#include "RoomKernel/task/TaskQueue.h"
#include "account_kernel/interface/IOKernelService.h"
#include "account_kernel/interface/IZORPKernel.h"
#include "account_kernel/kernel/COBaseKernel.h"
#include "account_kernel/kernel/OKernelConfig.h"
#include "account_kernel/kernel/OServerEntry.h"
#include "account_kernel/net/IONetSocketOwner.h"
#include "account_kernel/net/ONetSelect.h"
#include "account_kernel/net/ONetSocket.h"
#include "account_kernel/thread/OThreadGroup.h"

class CDealRecvPack;
class CNeedReplyPackMng;
class IOBaseProcess;
class IZORPProcess;
class OBlowfish;
class ORecvDupTable;

class CZORPKernel : public IOKernelService, public IZORPKernel, public IONetSocketOwner {
public:
    enum {
        KEEP_ALIVE_MS = 30000,
        RELOGIN_MS = 300000,
        FAIL_OVER_MS = 5000,
        MAX_PAYLOAD = 2052,   // length field and the largest datagram taken
    };

    explicit CZORPKernel(STRU_OKERNEL_CONFIG aConfig);
    // Stops and joins the network thread and the pack manager's workers.
    ~CZORPKernel() override;
    CZORPKernel(const CZORPKernel&) = delete;
    CZORPKernel& operator=(const CZORPKernel&) = delete;

    // IZORPKernel
    bool GetInterface(int32_t aiId, void** appInterface) override;
    void SetProcess(IZORPProcess* apProcess) override;
    void RunTasks() override;

    // IOKernelService
    void SendData(int64_t ai64ServerKind, const uint8_t* apData, uint16_t awLen, uint8_t abyNeedReply,
                  uint8_t abyResendCount, uint16_t awTimeOut, uint16_t awSequence) override;
    void SendPack(const OPackRecord& arRecord) override;
    void SetPackPrefix(uint16_t awPrefix) override;
    void Open() override;
    void Close() override;
    void ResetToken() override;
    STRU_OLOGIN_INFO GetLoginInfo() override;
    void UpdateLoginInfo(const std::function<void(STRU_OLOGIN_INFO&)>& afUpdate) override;
    void SetFailOver(uint8_t abyFlag) override;

    // IONetSocketOwner
    void ReopenSocket() override;
    void SetHostOverride(const std::string& astrDotted) override;
    void Log(const std::string& astrLine) override;
    void OnSentTo(uint32_t adwAddress, uint16_t awPort) override;

    uint16_t NextSequence();
    // Moves a pending login's destination among the three hosts (5 s apart).
    void CheckServerHost(OPackRecord& arRecord);
    void SendKeepAlive();
    // Network thread: a received payload becomes a receive task.
    void PostRecvPack(const uint8_t* apData, uint16_t awLen, uint32_t adwAddress, uint16_t awPort);
    // The receive task's body (the host's thread).
    void HandleRecvPack(uint32_t adwAddress, uint16_t awPort, char* apData, uint16_t awLen);
    // One turn of the network loop: wait for the socket (at most aiWaitMs),
    // send, read, keep alive, log in again when due.
    void NetworkPass(int32_t aiWaitMs);
    // Ends the network thread's current wait (tests call it after moving
    // their clock).
    void Wake() { m_oSelect.Wake(); }
    // Passes of the network loop so far.
    uint64_t GetPassCount() const { return m_iPasses.load(); }

    // For the dispatcher and tests.
    int64_t NowMs() const;
    IOBaseProcess* GetBaseProcess() const { return m_pBaseProcess.load(); }
    COBaseKernel& GetBaseKernel() { return m_oBaseKernel; }
    CNeedReplyPackMng& GetPackManager() { return *m_pPackMng; }
    OServerEntry GetServerEntry();
    std::string GetHostOverride();
    std::string GetToken();
    uint16_t GetPackPrefix();
    uint8_t GetFailOver();
    bool IsOpen() const { return m_bOpen.load(); }
    int GetSocketDescriptor() const { return m_oSocket.GetDescriptor(); }
    // A redirect: the new address overrides the host, at the reply's port.
    void Redirect(const std::string& astrDotted, uint16_t awPort);
    void SetToken(const char* apToken);
    void SetReLoginTime(int64_t ai64Ms) { m_i64ReLoginTime.store(ai64Ms); }
    void SetSequenceCounter(uint16_t awValue);
    // Logs in again with the stored login information.
    void LoginAgain();
    // Whether a reply of this sequence answers the login pack sent last: an
    // answer to an earlier login, still queued when a newer one went out, is
    // not the newer one's. Before any login pack there is nothing to tell by.
    bool AnswersLastLogin(uint16_t awSequence) const
    {
        const uint16_t wLogin = m_wLoginSequence.load();
        return wLogin == 0 || wLogin == awSequence;
    }

private:
    static void* NetWorkThread(void* apRecord);
    void CreateSocket();

    STRU_OKERNEL_CONFIG m_oConfig;
    std::unique_ptr<OBlowfish> m_pCipher;
    std::atomic<bool> m_bOpen { false };
    std::atomic<IOBaseProcess*> m_pBaseProcess { nullptr };
    std::atomic<IZORPProcess*> m_pProcess { nullptr };
    COBaseKernel m_oBaseKernel;
    std::atomic<int64_t> m_i64ReLoginTime { 0 };
    std::atomic<int64_t> m_i64KeepAliveTime { 0 };

    // Guarded by m_oStateMutex.
    std::recursive_mutex m_oStateMutex;
    std::map<int64_t, OServerEntry> m_mapServers;
    std::string m_strHostOverride;
    std::string m_strPrimaryHost;
    char m_szToken[33] = {};
    uint16_t m_wPrefix = 0;
    STRU_OLOGIN_INFO m_oLoginInfo;
    uint8_t m_byFailOver = 0;
    int64_t m_i64FailOverCheckTime = 0;
    bool m_abTried[3] = {};
    std::string m_strLastChosen;
    std::set<std::pair<uint32_t, uint16_t>> m_setServers;   // where packs went: the only ones heard

    CRecursiveMutex m_oSeqMutex;
    uint16_t m_wSequence = 0;
    std::atomic<uint16_t> m_wLoginSequence { 0 };   // of the login pack sent last

    // Serialises opening, closing and reopening with the network pass.
    std::recursive_mutex m_oSocketMutex;
    std::atomic<bool> m_bReopen { false };
    std::atomic<uint64_t> m_iPasses { 0 };
    ONetSocket m_oSocket;
    ONetSelect m_oSelect;
    CEvent m_oNetEvent;
    TaskQueue m_oTaskQueue;

    std::unique_ptr<CDealRecvPack> m_pDealPack;
    std::unique_ptr<CNeedReplyPackMng> m_pPackMng;
    std::unique_ptr<ORecvDupTable> m_pDupTable;
    OThreadGroup m_oThreadGroup;
};

// The host's kernel, made at the first call with the configuration given to
// ConfigureZORPKernel (defaults otherwise).
void ConfigureZORPKernel(const STRU_OKERNEL_CONFIG& arConfig);
void GetZORPKernel(IZORPKernel** appKernel);
