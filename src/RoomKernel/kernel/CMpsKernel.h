// The message-push client inside the kernel object: logs in as the kernel's
// user as soon as the push socket connects, hands every pushed message to the
// push sink as a task, follows the server's answer to the login and
// reconnects after every close with a growing delay (10 ms doubling to 5 s,
// back to 10 ms after a login), following at most three redirects in a row.
// IMpsKernel runs on the host's threads; the socket events and the message
// handler on the network thread; the delayed reconnects on a thread of its
// own ("MpsReconnect").
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "RoomKernel/interface/IMpsKernel.h"

class IKernelService;
class ISdkProcess;
class IMpsProcess;

class CMpsKernel : public IMpsKernel {
public:
    enum {
        DEFAULT_CONNECT_TYPE = 26,
        FIRST_RECONNECT_DELAY_MS = 10,
        MAX_RECONNECT_DELAY_MS = 5000,
        MAX_REDIRECTS_IN_A_ROW = 3,
    };
    enum AnswerResult : uint16_t { LOGIN_OK = 0, LOGIN_REDIRECT = 1, LOGIN_REFUSED = 2 };

    explicit CMpsKernel(IKernelService* apService);
    ~CMpsKernel();
    CMpsKernel(const CMpsKernel&) = delete;
    CMpsKernel& operator=(const CMpsKernel&) = delete;

    // IMpsKernel
    int32_t Connect(const char* apHost, uint16_t awPort) override;
    void Close() override;
    void SetConnectType(uint16_t awConnectType) override { m_wConnectType.store(awConnectType); }

    // What the kernel object calls.
    bool GetInterface(int32_t aiId, void** appInterface);
    void SetProcess(ISdkProcess* apProcess);
    void OnConnected();
    // The push socket has closed and left the select set (network thread).
    void OnClosed();
    void OnReceive(const uint8_t* apData, int32_t aiLen);
    // Ends the reconnect thread; nothing connects afterwards. The kernel
    // object calls it before it tears its sockets down.
    void Stop();

    // The message handler, run as a task by ISdkKernel::RunTasks.
    void HandleMessage(uint8_t* apData, int32_t aiLen);

private:
    using Clock = std::chrono::steady_clock;

    void ReconnectThread();
    // Connects now when the connection is still wanted, closed and of the
    // same generation; answers the connect result.
    int32_t Attempt(uint64_t aiGeneration);
    // With m_oMutex held.
    void ScheduleLocked(int32_t aiDelayMs);
    int32_t NextDelayLocked();
    void OnLoginAnswer(uint16_t awResult, const char* apText, uint16_t awTextLen);

    IKernelService* m_pService;
    std::atomic<IMpsProcess*> m_pProcess { nullptr };
    std::atomic<uint16_t> m_wConnectType { DEFAULT_CONNECT_TYPE };

    // Serialises connecting and closing among the host's thread and the
    // reconnect thread. Never taken on the network thread, and never held
    // with m_oMutex while waiting for it.
    std::mutex m_oConnectMutex;

    std::mutex m_oMutex;  // everything below
    std::condition_variable m_oWake;
    std::string m_strHost;        // where the next connection goes (dotted IPv4)
    uint16_t m_wPort = 0;
    std::string m_strOriginHost;  // what the host gave: where a too long chain of redirects returns
    uint16_t m_wOriginPort = 0;
    bool m_bWanted = false;       // between Connect and Close (or a refusal)
    bool m_bOpen = false;         // a connection is being made or stands
    uint64_t m_iGeneration = 0;   // one more per Connect and Close: stale reconnects do nothing
    int32_t m_iDelayMs = FIRST_RECONNECT_DELAY_MS;
    int32_t m_iRedirects = 0;
    bool m_bPending = false;
    Clock::time_point m_tDue {};
    bool m_bStop = false;

    std::thread m_oThread;  // last: started when everything above exists
};
