// The kernel's non-blocking TCP client socket: frames outgoing records with
// its packer into a send cache that leaves when the socket is writable, and
// cuts received bytes into frame bodies. Everything runs on the kernel's
// network thread except SendData(record), which requesting threads call, and
// Close, which the owner may call from a requesting thread.
//
// Frames wait in the 10240-byte send cache and, past it, in an overflow list
// capped at 1 MiB; a send past the cap marks the socket overflowed and the
// select loop then reports it closed.
//
// A peer that goes silent without a reset (its packets lost) would otherwise
// look alive for TCP's quarter of an hour of retransmissions: the room
// protocol has no answer to the heartbeat to time a read by. Keep-alive and
// the TCP user time-out end such a connection instead, with ETIMEDOUT on the
// next read, which the select loop reports as a close like any other.
//
// Nor does the protocol answer a record, so "the server has it" is measured
// with the kernel's own count: the bytes this connection gave to send()
// minus those still in its send queue (SIOCOUTQ, which counts the unsent and
// the unacknowledged, and never the SYN) are the bytes the peer's TCP
// acknowledged. TCP_INFO's tcpi_bytes_acked would count the SYN as one more.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <netinet/in.h>

#include "RoomKernel/base/ThreadGroup/CRecursiveMutex.h"

class CNetPack;

class CNetSocket {
public:
    enum {
        SOCKET_STATE_CONNECTING = 5,
        SOCKET_STATE_CONNECTED = 6,
        SOCKET_STATE_CLOSED = 7,
    };
    enum {
        SOCKET_BUFFER_LEN = 10240,
        SEND_CACHE_LEN = 10240,
        RECV_CHUNK_LEN = 10240,
        RECV_CATCH_LEN = 13241,
        FRAME_BUFFER_LEN = 2560,
        MAX_SEND_OVERFLOW_LEN = 1024 * 1024,
    };
    enum {
        // Sent data or a keep-alive probe left unacknowledged this long ends
        // the connection. Half the room's 20 s heartbeat period: with the
        // probes below, a peer gone silent is noticed within one heartbeat
        // period, while a slow link still has ten seconds to acknowledge.
        DEAD_PEER_TIMEOUT_MS = 10000,
        // An idle connection is probed after 5 s without a byte from the
        // peer, then every 5 s: a quiet healthy room answers the probes (its
        // TCP does, not the server), so it is never taken for a dead one.
        KEEPALIVE_IDLE_S = 5,
        KEEPALIVE_INTERVAL_S = 5,
        KEEPALIVE_PROBES = 2,
    };
    // Results of the flush, SendData().
    enum { FLUSH_ERROR = -1, FLUSH_DONE = 0, FLUSH_PARTIAL = 1, FLUSH_EMPTY = 2, FLUSH_NOT_WRITABLE = 3 };

    CNetSocket();
    ~CNetSocket();
    CNetSocket(const CNetSocket&) = delete;
    CNetSocket& operator=(const CNetSocket&) = delete;

    // Closes any previous connection and creates a TCP socket for a numeric
    // host (IPv6 when the device's first usable address is IPv6 and the host
    // resolves there, else IPv4). False when no socket could be made.
    bool CreateSocketIpv6(const char* apHost, uint16_t aiPort);

    // Non-blocking, 10240-byte buffers, keep-alive with the dead-peer time-out
    // above. 1, or 0 on failure (the keep-alive settings' results are not
    // read: without them the connection still works, as it did before).
    int32_t SetSocketOpt();

    // Starts the non-blocking connect. 1 when connected or connecting, 0 on
    // failure (also without a descriptor or with a host that is not numeric).
    int32_t ConntctServer(const char* apHost, uint16_t aiPort);

    // Where a queued frame ends: the connection it was queued on (each
    // close starts a new one, which the next socket created carries) and the
    // count of this connection's bytes up to its last.
    struct STRU_SEND_MARK {
        uint32_t iConnection = 0;
        uint64_t iEnd = 0;
    };

    // Frames a record and queues the frame. 1 when queued; the packer's
    // negative result when it refused the record; -1 when the overflow cap
    // was reached (nothing more is queued until Close). When queued and
    // apMark is not null, the frame's end goes there.
    int32_t SendData(const uint8_t* apData, int32_t aiLen, STRU_SEND_MARK* apMark = nullptr);

    // How many of the connection's bytes the peer's TCP has acknowledged;
    // for the connection closed last, how many it had when it closed; -1 for
    // an older one, or when the count cannot be read. apEnded, when not null,
    // is told whether that connection has ended (nothing more will be
    // acknowledged). Any thread.
    int64_t GetAckedBytes(uint32_t aiConnection, bool* apEnded = nullptr);

    // Sends what is queued: FLUSH_* results.
    int32_t SendData();

    // Reads what has arrived and cuts frames: 1 while the connection lives,
    // 0 when the peer closed or the connection broke (reset, malformed frame,
    // a receive cache that cannot take the bytes).
    int32_t RecvData();

    // Moves the oldest cut frame body into apBuffer (aiCapacity bytes); its
    // length goes to aiLen. False when no frame waits.
    bool RecvData(uint8_t* apBuffer, int32_t aiCapacity, int32_t& aiLen);

    // Empties caches and lists; closes the descriptor (shutdown with aiHow).
    int32_t Close(int32_t aiHow);

    int32_t GetState();
    void SetState(int32_t aiState);
    bool IsState(int32_t aiState);

    int32_t GetSocket() const { return miSocket.load(); }
    bool IsIpv6() const { return mbIpv6; }
    void SetNetPack(CNetPack* apNetPack) { m_pNetPack = apNetPack; }
    CNetPack* GetNetPack() const { return m_pNetPack; }

    void SetCanWrite(bool abCanWrite);
    bool IsSendOverflowed() const { return mbSendOverflowed.load(); }
    // True while framed bytes wait to be sent (the select loop then watches
    // for writability); any thread.
    bool HasDataToSend();
    // Error pending on the socket (SO_ERROR), e.g. a connect that failed.
    int32_t GetPendingError() const;

private:
    struct FrameBuffer {
        std::unique_ptr<uint8_t[]> pData;
        int32_t iLen;
    };

    int32_t SendCacheData();
    // The current connection's acknowledged bytes (under the send lock).
    int64_t AckedNow(int aiSocket) const;

    CRecursiveMutex m_oStateMutex;
    int32_t miState = SOCKET_STATE_CLOSED;
    std::atomic<int32_t> miSocket { -1 };
    std::atomic<bool> mbCanWrite { true };
    uint8_t m_szSendCache[SEND_CACHE_LEN + 1] = {};
    CRecursiveMutex m_oSendMutex;
    CRecursiveMutex m_oRecvMutex;
    int32_t miSendCacheLength = 0;
    // The current connection and its byte counts (the send lock's).
    uint32_t miConnection = 0;
    uint64_t mi64Queued = 0;
    uint64_t mi64Sent = 0;
    // The connection closed last and its acknowledged bytes at the close
    // (the send lock's).
    bool mbEndedKnown = false;
    uint32_t miEndedConnection = 0;
    int64_t mi64EndedAcked = -1;
    std::deque<FrameBuffer> m_dequeSendOverflow;
    int32_t miSendOverflowLength = 0;
    std::atomic<bool> mbSendOverflowed { false };
    std::deque<FrameBuffer> m_dequeFrames;
    uint8_t m_szRecvCache[RECV_CATCH_LEN] = {};
    int32_t miRecvCacheLength = 0;
    CNetPack* m_pNetPack = nullptr;
    bool mbIpv6 = false;
    sockaddr_in6 m_oIpv6Addr {};
};
