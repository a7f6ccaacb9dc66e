// The plain datagram socket under a CUDP transport, and the base of the relay
// roads that carry datagrams over TCP (CUdpSocketByTcp, CUdpByHttpProxy).
// One thread receives while others send on the same descriptor; Close (from
// the closing thread) wakes a receive blocked in recvfrom. IPv4, blocking.
// A receive takes every datagram already queued in one system call and hands
// them out one per call, in arrival order, each with its own sender.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace cohost {

class CUDPSocket {
public:
    CUDPSocket() = default;
    virtual ~CUDPSocket();
    CUDPSocket(const CUDPSocket&) = delete;
    CUDPSocket& operator=(const CUDPSocket&) = delete;

    // Opens the descriptor (closing an old one); 1, or 0 when that fails.
    virtual int Create();
    // Proxy settings of the HTTP road; the other sockets ignore them.
    virtual void SetProxyInfo(const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword) {}
    // Binds to the address text (empty: any) and port; with port 0 the port
    // the system chose is read back. The relay roads connect and register
    // here instead and return the address and port the relay assigned.
    virtual int Bind(std::string& astrAddress, uint16_t& ausPort);
    virtual int GetInnerState() { return 0; }
    // Bytes sent, or -1 when the destination does not resolve or the send
    // fails.
    virtual int SendTo(const void* apData, int aiLen, const char* apHost, uint16_t ausPort);
    virtual int SendToAddr(const void* apData, int aiLen, uint32_t aulAddress, uint16_t ausPort);
    // The pieces of one datagram sent as one, with nothing allocated: a
    // small one joined on the stack, a larger one gathered by sendmsg. The
    // relay roads join them into their record instead.
    virtual int SendPiecesTo(const iovec* apPieces, int aiCount, const char* apHost, uint16_t ausPort);
    // Datagrams up to this size are joined on the stack and sent whole.
    enum { JOIN_LIMIT = 1536 };
    // One datagram of at most aiLen bytes; its length, or 0 when nothing was
    // received, the call failed, or the datagram was longer than aiLen (it is
    // dropped rather than handed on cut). Blocks only when none is left from
    // the last system call; the receive thread only.
    virtual int RecvFrom(void* apBuffer, int aiLen, std::string& astrAddress, uint16_t& ausPort);
    virtual int RecvFromAddr(void* apBuffer, int aiLen, uint32_t& aulAddress, uint16_t& ausPort);
    // Shuts the descriptor down (waking a blocked receive) and closes it.
    virtual void Close();

    int GetSocket() const { return miSocket.load(); }
    bool IsCreated() const { return mbCreated; }

protected:
    std::atomic<int> miSocket{-1};
    // A descriptor shut down by Close but not yet closed: another thread may
    // still be returning from a call on it, and closing it now could hand its
    // number to an unrelated file. Closed on destruction or reopening.
    int miRetiredSocket = -1;
    void CloseRetired();
    bool mbCreated = false;

private:
    // A batch that found one datagram is followed by SINGLE_RUN receives of
    // one (datagrams come one at a time), then by a batch again.
    enum { BATCH_SIZE = 16, SINGLE_RUN = 8 };
    // Blocks for one datagram and takes what else is queued, up to
    // BATCH_SIZE, each into a slot of aiLen bytes; false when the call failed.
    bool ReceiveBatch(int aiFd, int aiLen);
    void ForgetBatch();
    // One datagram straight into the caller's buffer, checked as a batch's.
    int ReceiveOne(int aiFd, void* apBuffer, int aiLen, uint32_t& aulAddress, uint16_t& ausPort);

    // The last batch, read by the receive thread alone: slot i holds
    // datagram i (its real length, which may exceed the slot, is in
    // mBatchHeaders[i].msg_len); miBatchNext is the next one to hand out.
    std::vector<uint8_t> mBatchData;
    std::vector<mmsghdr> mBatchHeaders;
    std::vector<iovec> mBatchVectors;
    std::vector<sockaddr_in> mBatchSenders;
    int miBatchSlot = 0;
    int miBatchCount = 0;
    int miBatchNext = 0;
    int miSingleReceives = 0; // receives of one datagram left before the next batch
    // Create() moves the generation on; the receive thread forgets a batch
    // of an older one (muBatchGeneration is the receive thread's alone).
    std::atomic<uint32_t> muGeneration{0};
    uint32_t muBatchGeneration = 0;
};

} // namespace cohost
