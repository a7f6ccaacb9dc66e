// The plain stream socket under a CTCP transport, and the base of the HTTP
// proxy stream road (CTcpByHttpProxy). Construction opens the descriptor;
// Close shuts it down, which wakes a thread blocked in Recv. IPv4, blocking;
// one thread receives while another may send.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace cohost {

class CTCPSocket {
public:
    CTCPSocket();
    virtual ~CTCPSocket();
    CTCPSocket(const CTCPSocket&) = delete;
    CTCPSocket& operator=(const CTCPSocket&) = delete;

    // Proxy settings of the HTTP road; the plain socket ignores them.
    virtual void SetProxyInfo(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword) {}
    // 1 when the connection is established; 0 when the host does not resolve
    // or the connect fails (refused, unreachable).
    virtual int Connect(const char* apHost, uint16_t ausPort);
    // As the plain Connect, giving up at the deadline, the host-name lookup
    // included: a relay or proxy that never accepts cannot hold the caller.
    int ConnectBefore(const char* apHost, uint16_t ausPort, std::chrono::steady_clock::time_point aDeadline);
    virtual int GetInnerState() { return 0; }

    // Binds to the address text (empty: any) and port; port 0 reads back the
    // port the system chose.
    int Bind(const std::string& astrAddress, uint16_t& ausPort);
    // Listens with a backlog of 128 (a failure closes the socket) and accepts
    // one connection: its descriptor, or 0.
    int Listen();
    int Accept();
    // One recv: its result (0 when the peer closed, negative on failure).
    int Recv(void* apBuffer, int aiLen);
    // One recv that waits no later than the deadline: its result, or -1 when
    // the deadline passed with nothing to read. A reader that loops over it
    // with one deadline is bounded however slowly the peer trickles.
    int RecvBefore(void* apBuffer, int aiLen, std::chrono::steady_clock::time_point aDeadline);
    // Sends every byte. When the socket would block it sleeps 100 ms and
    // answers what was sent so far; any other failure closes the socket and
    // answers 0. A length of 0 or less sends nothing and answers 0.
    int SendAll(const void* apData, int aiLen);
    void Close();

    // Sets the receive time-out; 0 milliseconds waits without end.
    bool SetRecvTimeout(int aiMilliseconds);
    int GetSocket() const { return miSocket.load(); }
    // Opens a fresh descriptor (closing the old one).
    void Reopen();
    // Takes over a connected descriptor (closing the old one).
    void Adopt(int aiFd);

protected:
    // Connects the open descriptor to a resolved address, no later than the
    // deadline (none by default).
    int ConnectAddr(uint32_t aulAddress, uint16_t ausPort,
                    std::chrono::steady_clock::time_point aDeadline = std::chrono::steady_clock::time_point::max());

    std::atomic<int> miSocket{-1};
    // A descriptor shut down by Close but not yet closed: another thread may
    // still be returning from a call on it, and closing it now could hand its
    // number to an unrelated file. Closed on destruction or reopening.
    int miRetiredSocket = -1;
    void CloseRetired();
};

} // namespace cohost
