// The datagram transfer on the engine's UDP socket: numbers and sends
// outgoing datagrams (once, as copies, or echo-requested with timed resends
// through its resend manager), owns the receive thread and filters
// duplicates. CRTPDataTransfer gives the engine's datagram format; this base
// accepts control data without sending it. Opened and closed by the hub's
// thread; any thread sends; the receive thread calls the event sink.
#pragma once

#include "QXVideo/QXSocket/IUDP.h"
#include "QXVideo/RTPSession/CDuplicateTable.h"
#include "QXVideo/RTPSession/CReSendManager.h"
#include "QXVideo/RTPSession/ISendPacket.h"
#include "QXVideo/RTPSession/ISocketEvent.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <random>
#include <thread>

namespace cohost {

class CDataTransfer : public ISendPacket {
public:
    enum { MAX_CONTROL_DATA = 1024 };

    // The sequence counter starts at a random value below 10000 from the
    // transfer's own generator (seeded once; a test may give the seed).
    CDataTransfer();
    explicit CDataTransfer(uint32_t auSeed);
    ~CDataTransfer() override;

    int OnSendData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) override;
    int OnSendDataNeedEcho(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                           uint8_t abyIsInter, const SendOptions* apOptions) override;
    int OnSendUserData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                       uint8_t abyIsInter, const SendOptions* apOptions) override;
    void Close() override;
    void PacketRecvProc() override {}
    int SendEcho(uint16_t ausSequence, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) override { return 1; }

    // Stores the sink and the socket, opens the resend manager and starts the
    // receive thread. 0 when that thread cannot be started (the transfer is
    // then closed again); 1 when open, or already open.
    int Open(ISocketEvent* apEvent, IUDP* apSocket);
    // Clears the open flag, closes the socket (which wakes the receive
    // thread) and joins it.
    void CloseThread();
    // One resend pass; every 10 ms from the hub's time work thread.
    void TransferWorkFunction();
    uint16_t NextSequence();
    bool IsOpen() const { return mbOpen.load(); }
    int64_t GetRecvThreadCount() const { return miRecvThreads.load(); }
    CReSendManager& GetReSendManager() { return moReSendManager; }

protected:
    // The open transfer's socket, or null (logged) when there is none to send on.
    IUDP* SendingSocket() const;
    // One datagram given as pieces, through the socket as OnSendData sends.
    int OnSendPieces(const iovec* apPieces, int aiCount, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter);

    std::atomic<ISocketEvent*> mpEvent{nullptr};
    std::atomic<IUDP*> mpUDPSocket{nullptr};
    std::mutex mWakeMutex;
    std::condition_variable mWake;
    std::atomic<bool> mbOpen{false};
    std::atomic<int64_t> miRecvThreads{0};
    std::thread mhThreadRecv;
    std::atomic<uint64_t> muSequence;
    CReSendManager moReSendManager;
    CDuplicateTable moDuplicates;
};

} // namespace cohost
