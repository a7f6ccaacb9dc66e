// The account kernel's one UDP socket. Senders on any thread only queue
// payloads (Send); the network thread sends the queue (Flush), reads
// datagrams into the receive queue (Receive) and takes them (RecvData).
// Create and Close run on the thread that opens or closes the kernel, which
// keeps them apart from the network thread's pass.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "RoomKernel/base/ThreadGroup/CRecursiveMutex.h"
#include "account_kernel/net/O_List.h"

class IONetSocketOwner;

class ONetSocket {
public:
    enum { SOCKET_BUFFER_SIZE = 10240, READ_SIZE = 10240 };

    ONetSocket() = default;
    ~ONetSocket();
    ONetSocket(const ONetSocket&) = delete;
    ONetSocket& operator=(const ONetSocket&) = delete;

    void SetOwner(IONetSocketOwner* apOwner) { m_pOwner = apOwner; }

    // A new IPv4 datagram socket with 10240-byte buffers; whether the
    // options were set. A failed creation leaves no descriptor.
    bool Create();

    // Queues a copy of the payload for host:port (asking the owner for a
    // descriptor first when there is none). 1.
    int32_t Send(const char* apHost, uint16_t awPort, const uint8_t* apData, size_t aiLen);

    // Network thread: sends the queue in order. 2 when it was empty, else
    // the last SendTo result (the pass stops early below -1).
    int32_t Flush();

    // Network thread: bytes sent, 0 (EAGAIN or EINTR: dropped), -1 (failed
    // or unresolvable), -2 (no descriptor).
    int32_t SendTo(const char* apHost, uint16_t awPort, const uint8_t* apData, size_t aiLen);

    // Network thread: reads one datagram into the receive queue. False when
    // there is no descriptor, nothing was read, or the read filled all 10240
    // bytes (the datagram stays queued for a later pass).
    bool Receive();

    // Takes the first received datagram into apBuffer. A datagram longer
    // than aiCapacity is dropped and the next one taken. False when none.
    bool RecvData(uint8_t* apBuffer, size_t aiCapacity, size_t& aiLen, uint32_t& adwAddress, uint16_t& awPort);

    // How 2 (both ways) discards both queues first; then shuts down and
    // closes the descriptor.
    void Close(int aiHow);

    int GetDescriptor() const { return m_iSocket.load(std::memory_order_acquire); }
    size_t GetQueuedCount();
    size_t GetReceivedCount();

private:
    IONetSocketOwner* m_pOwner = nullptr;
    std::atomic<int> m_iSocket { -1 };
    CRecursiveMutex m_oSendMutex;
    CRecursiveMutex m_oRecvMutex;
    O_List m_oSendList;
    O_List m_oRecvList;
};
