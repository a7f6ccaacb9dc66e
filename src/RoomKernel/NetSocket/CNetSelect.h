// The select loop of the kernel's network thread over at most two sockets
// (room and push). One Select pass and one Dispatch per loop turn, both on the
// network thread, which also runs the three callbacks. Addfd and Delfd may
// come from requesting threads; a callback may call Delfd and close its
// socket on the spot.
//
// A pass sleeps until something happens: a socket readable or failed, a
// socket writable that is connecting or has bytes waiting (an idle connected
// socket is always writable, so it is watched only for reading then), the
// time-out, or Wake from another thread (a send queued, a socket added or
// removed, the loop stopping). Wake is an eventfd, so a wake that comes
// before the pass begins to sleep is not lost.
#pragma once

#include <cstdint>
#include <sys/select.h>

#include "RoomKernel/base/ThreadGroup/CRecursiveMutex.h"

class CNetSocket;

using NetCloseCallback = void (*)(void* apContext, int32_t aiSocket);
using NetConnectCallback = void (*)(void* apContext, int32_t aiSocket);
using NetDataCallback = void (*)(void* apContext, int32_t aiSocket, uint8_t* apData, int32_t aiLen);

class CNetSelect {
public:
    enum { MAX_SOCKET_COUNT = 2, SELECT_TIMEOUT_MS = 3000, DATA_BUFFER_LEN = 3000 };

    CNetSelect();
    ~CNetSelect();
    CNetSelect(const CNetSelect&) = delete;
    CNetSelect& operator=(const CNetSelect&) = delete;

    void SetCallback(NetCloseCallback apClose, NetConnectCallback apConnect, NetDataCallback apData,
                     void* apContext);

    // False for a null socket, one without a descriptor (or beyond what select
    // can watch), one already registered, or when both slots are taken.
    bool Addfd(CNetSocket* apSocket);
    // Frees the socket's slot; false when it was not registered.
    bool Delfd(CNetSocket* apSocket);
    int32_t GetCount();

    int32_t Start() { return 1; }
    int32_t Stop() { return 1; }

    // One select over the registered sockets (aiTimeoutMs at most; at once
    // when a socket must be reported closed). The number of ready socket
    // events (a wake alone counts none), or 0 when aiFlag is not 0 or nothing
    // is registered.
    int32_t Select(int32_t aiFlag, int32_t aiTimeoutMs = SELECT_TIMEOUT_MS);

    // The pace between passes: sleeps up to aiTimeoutMs but ends as soon as a
    // registered socket has bytes (or its end, or an error) to read, so the
    // pace never holds back what has already arrived. Wakes and writable
    // sockets wait for the next pass. True when a socket became ready.
    bool WaitForData(int32_t aiTimeoutMs);

    // Ends the current or next Select's sleep; any thread.
    void Wake();

    // Turns a select result into callbacks. 1 when a connect callback was
    // made, 0 otherwise, -1 when a close callback ended the dispatch.
    int32_t Dispatch(int32_t aiSelectResult);

private:
    CRecursiveMutex m_oCountMutex;
    int32_t miCount = 0;
    fd_set m_oReadSet;
    CRecursiveMutex m_oReadMutex;
    fd_set m_oWriteSet;
    CRecursiveMutex m_oWriteMutex;
    fd_set m_oErrorSet;
    CRecursiveMutex m_oErrorMutex;
    CNetSocket* m_pSocket[MAX_SOCKET_COUNT] = {};
    CRecursiveMutex m_oSocketMutex[MAX_SOCKET_COUNT];
    NetCloseCallback m_pCloseCallback = nullptr;
    NetConnectCallback m_pConnectCallback = nullptr;
    NetDataCallback m_pDataCallback = nullptr;
    void* m_pContext = nullptr;
    int m_iWakeFd = -1;  // eventfd; -1 when none could be made (the pass then naps briefly)
};
