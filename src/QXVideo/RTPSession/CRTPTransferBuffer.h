// The ring of one channel's recent datagrams. A send ring keeps the last
// frames sent so a peer's lost-packet request can be answered; a receive
// ring places arriving frames by sequence number, finds the gaps and asks
// the peer for them (at the 1st, 3rd, 5th, 7th and 9th check, then gives up).
// Sequence numbers and timestamps compare across their wrap (serial-number
// arithmetic). Owned by the buffer manager; its locks guard inserts, resends
// and checks, which come from the receive and time work threads.
#pragma once

#include "QXVideo/RTPSession/CEndpointList.h"
#include "QXVideo/RTPSession/CRTP_DataFrame.h"
#include "QXVideo/RTPSession/CTransferBuffer.h"

#include <mutex>
#include <string>
#include <vector>

namespace cohost {

class CRTPTransferBuffer : public CTransferBuffer {
public:
    enum SlotState : uint8_t { SLOT_MISSING = 0, SLOT_PRESENT = 1, SLOT_FIRST_REQUEST = 3, SLOT_GIVEN_UP = 11 };
    enum { LATE_LIMIT = 3000, WINDOW_MARGIN = 5 };

    ~CRTPTransferBuffer() override;

    int Initialize(int aiLength, ISendPacket* apSender) override;
    void Close() override;
    uint32_t GetChannelID() override;
    int64_t GetEndpointID() override;
    uint8_t GetDeviceType() override;

    void SetChannelID(uint32_t auChannelID) { mdwChannelID = auChannelID; }
    int SetDeviceType(uint8_t abyType);
    void SetDeliver(bool abDeliver) { mbDeliver = abDeliver; }
    bool GetDeliver() const { return mbDeliver; }
    int AddEndpointInfo(const EndpointInfo* apInfo);

    int InsertSendFrame(const CRTP_DataFrame& aFrame);
    // 1 when stored; 0 when too late, an exact duplicate or the ring closed.
    int InsertRecvFrame(const CRTP_DataFrame& aFrame);
    int ReSendRTPFrame(uint16_t ausSequence, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter);
    int CheckPacketLost();
    int SendPacketLostedID(uint16_t ausSequence);

    // For tests: the state of the slot that holds this sequence number, the
    // ring's length and its window (slots from the oldest to the newest).
    uint8_t GetSlotState(uint16_t ausSequence);
    int32_t GetLength() const { return miLength; }
    int32_t GetWindowSize();

private:
    bool Refuse(const char* apOperation);

    ISendPacket* mpSendPacket = nullptr;
    std::vector<CRTP_DataFrame> mpRTPFrameQueue;
    std::vector<uint8_t> mpRTPRecvState;
    int32_t miLength = 0;
    int32_t miRTPFrameHeadPos = 0;
    int32_t miRTPFrameTailPos = 0;
    uint32_t mdwChannelID = 0;
    uint8_t mbyDeviceType = 0;
    int64_t muPeerID = 0;
    std::string mszPeerAddr;
    uint16_t msPeerPort = 0;
    uint8_t m_bIsInter = 0;
    uint32_t muLastTimestamp = 0;
    uint16_t musLastSequence = 0;
    bool mbHasLast = false;
    bool mbDeliver = true;
    std::recursive_mutex mRingMutex;
    std::recursive_mutex mWindowMutex;
};

} // namespace cohost
