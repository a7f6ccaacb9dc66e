// The network thread's readiness test over the account socket, plus a
// wake-up descriptor (an eventfd) so that closing the kernel, or a payload
// queued from another thread, ends a wait at once instead of after its 3 s.
// Select and Dispatch run on the network thread; Attach, Remove and Wake on
// any thread (Attach and Remove only while the network thread is kept out).
#pragma once

#include <atomic>
#include <cstdint>
#include <sys/select.h>

class ONetSocket;

class ONetSelect {
public:
    enum { SELECT_TIMEOUT_MS = 3000, DISPATCH_READ = 2 };

    ONetSelect();
    ~ONetSelect();
    ONetSelect(const ONetSelect&) = delete;
    ONetSelect& operator=(const ONetSelect&) = delete;

    void Attach(ONetSocket* apSocket) { m_pSocket.store(apSocket, std::memory_order_release); }
    // Detaches the socket when it is the one attached and has a descriptor.
    void Remove(ONetSocket* apSocket);

    // Waits (at most aiTimeoutMs) until the socket is readable, writable
    // with something queued, in error, or a Wake came. The select result; 0
    // at once with no socket attached or aiFlag not 0.
    int32_t Select(int32_t aiFlag, int32_t aiTimeoutMs = SELECT_TIMEOUT_MS);

    // Acts on a Select result: 0 nothing, -1 failure or no socket, 2 a
    // datagram was read (the loop then takes the receive queue).
    int32_t Dispatch(int32_t aiSelected);

    // Ends the current (or the next) Select at once.
    void Wake();

private:
    std::atomic<ONetSocket*> m_pSocket { nullptr };
    int m_iWakeFd = -1;
    fd_set m_setRead;
    fd_set m_setWrite;
    fd_set m_setExcept;
    int m_iSelectedFd = -1;
};
