// The hub's rings: send channels and receive channels keyed by channel id,
// the peer end points, the 40 ms loss check and the routing of inserts and
// resend requests. Embedded in the hub. The receive thread inserts and asks
// for resends, the time work thread checks, the session's threads add and
// remove; the send lock guards the send table, the receive lock the receive
// table and the check (each taken before a ring's own lock).
#pragma once

#include "QXVideo/RTPSession/CEndpointList.h"
#include "QXVideo/RTPSession/CRTPTransferBuffer.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace cohost {

class CBufferManager {
public:
    enum { CHECK_SPACING_MS = 40, MAX_RESEND_REQUESTS_PER_SECOND = 200 };

    int Initialize(ISendPacket* apSender);
    void Close();
    int AddEndPoint(int64_t aiEndpointID);
    int SetEndpointIpAddr(int64_t aiEndpointID, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter);
    int RemoveEndPoint(int64_t aiEndpointID);
    int64_t GetEndpointID(uint32_t auChannelID);
    uint8_t GetRecvChannelDeviceType(uint32_t auChannelID);
    int AddRecvChannel(int64_t aiEndpointID, uint32_t auChannelID, uint8_t abyDeviceType, int aiLength, bool abDeliver);
    int RemoveRecvChannel(uint32_t auChannelID);
    int AddSendChannel(uint32_t auChannelID, uint8_t abyDeviceType, int aiLength);
    int RemoveSendChannel(uint32_t auChannelID);
    int SetRecvOption(uint32_t auChannelID, bool abDeliver);
    int SetLostPacketCheck(bool abActive);
    int InsertSendRtpFrame(const CRTP_DataFrame& aFrame);
    // The ring's deliver flag when stored, 0 when refused or without a ring.
    int InsertRecvRtpFrame(const CRTP_DataFrame& aFrame);
    // aiSide 1: the send table, 0: the receive table. Audio rings send twice.
    int ReSendRTPFrame(int aiSide, uint32_t auChannelID, uint16_t ausSequence, const char* apAddress, uint16_t ausPort,
                       uint8_t abyIsInter);
    // Whether a lost-packet request from this sender is answered: only known
    // peers, and each at most MAX_RESEND_REQUESTS_PER_SECOND times a second,
    // so a forged request cannot make the engine a traffic amplifier.
    bool AcceptResendRequest(const char* apAddress, uint16_t ausPort);
    void BufferWorkFunction();

    size_t GetRecvChannelCount(uint8_t abyDeviceType);
    size_t GetSendChannelCount(uint8_t abyDeviceType);
    CRTPTransferBuffer* FindRecvRing(uint32_t auChannelID); // tests; under no lock
    CRTPTransferBuffer* FindSendRing(uint32_t auChannelID); // tests; under no lock

private:
    bool Refuse(const char* apOperation);

    std::recursive_mutex mSendMutex;
    std::recursive_mutex mRecvMutex;
    std::unordered_map<uint32_t, std::unique_ptr<CRTPTransferBuffer>> mSendTable;
    std::unordered_map<uint32_t, std::unique_ptr<CRTPTransferBuffer>> mRecvTable;
    CEndpointList moEndpoints;
    std::atomic<ISendPacket*> mpSendPacket{nullptr};
    std::atomic<bool> mbIsActiveCheck{true};
    uint64_t muLastCheck = 0;
    std::atomic<bool> mbInitialized{false};

    std::mutex mRateMutex;
    std::map<std::pair<std::string, uint16_t>, std::pair<uint64_t, int>> mResendRate; // peer -> (second, count)
};

} // namespace cohost
