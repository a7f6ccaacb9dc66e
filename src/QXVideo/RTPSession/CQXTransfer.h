// The inner transfer hub: owns the datagram transfer, embeds the rings, runs
// the 10 ms time work thread (resend passes, the 40 ms loss check, the alert
// that no media arrives) and sorts what the receive thread hands it: lost-
// packet requests answered from the send rings, media frames into their
// receive rings, everything else to the data callback. Opened and closed by
// the owner's thread; not a P2P node (none exists in this engine).
#pragma once

#include "QXVideo/QXSocket/IUDP.h"
#include "QXVideo/RTPSession/CBufferManager.h"
#include "QXVideo/RTPSession/CRTPDataTransfer.h"
#include "QXVideo/RTPSession/ISocketEvent.h"
#include "QXVideo/RTPSession/TransferCallbacks.h"

#include <atomic>
#include <memory>
#include <thread>

namespace cohost {

class CQXTransfer : public ISocketEvent {
public:
    enum { TICK_MS = 10, ALERT_WINDOW_MS = 5000, ALERT_MAX_FRAMES = 4 };

    CQXTransfer() = default;
    ~CQXTransfer() override;

    // aoSeed seeds the datagram transfer's generator (tests); 0 means random.
    int Open(IUDP* apSocket, uint32_t auSeed = 0);
    void Close();
    void CloseThread();
    int SetRTPDataProc(RTPDataProc apProc, void* apUser);
    void SetMediaMsgProc(MediaMsgProc apProc, void* apUser);
    int SendRtpData(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, CRTP_DataFrame& aFrame);
    int SendUserData(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, const uint8_t* apData, int aiLen,
                     int aiCopies, int aiTries);
    int SendRawData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter);
    int AddEndPoint(int64_t aiEndpointID);
    int SetEndpointIpAddr(int64_t aiEndpointID, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter);
    int RemoveEndPoint(int64_t aiEndpointID);
    int AddRecvChannel(int64_t aiEndpointID, uint32_t auChannelID, uint8_t abyDeviceType, int aiLength, uint8_t abyReason);
    int RemoveRecvChannel(uint32_t auChannelID, uint8_t abyReason);
    int AddSendChannel(uint32_t auChannelID, uint8_t abyDeviceType, int aiLength);
    int RemoveSendChannel(uint32_t auChannelID, uint8_t abyDeviceType);
    int SetApplicationType(int aiType, const char* apToken, int64_t aiUserID, int32_t aiEndpointID);
    int SetLostPacketCheck(bool abActive);
    void ReportP2PDataStatus(int aiLost, int aiType) {}

    void OnRecvRtpData(CRTP_DataFrame& aFrame, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) override;
    void OnRecvData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) override;

    bool IsOpen() const { return mbOpen.load(); }
    CBufferManager& GetBufferManager() { return moBufferManager; }
    CRTPDataTransfer* GetDataTransfer() { return mpDataTransfer.get(); }

private:
    void TimeWorkThread();
    void TimeWorkPass(uint64_t& auWindowStart);
    bool Refuse(const char* apOperation);

    std::unique_ptr<CRTPDataTransfer> mpDataTransfer;
    CBufferManager moBufferManager;
    std::atomic<MediaMsgProc> mpMediaMsgProc{nullptr};
    std::atomic<void*> mpMediaMsgUser{nullptr};
    int32_t miEndpointID = 0;
    std::atomic<int64_t> miMediaFrames{0};
    std::atomic<RTPDataProc> mpRTPDataProc{nullptr};
    std::atomic<void*> mpUserPara{nullptr};
    std::atomic<bool> mbOpen{false};
    std::thread mhTimeThread;
};

} // namespace cohost
