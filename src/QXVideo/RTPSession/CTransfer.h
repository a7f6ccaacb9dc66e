// The transfer hub's face held by the end point: creates the engine's UDP
// socket through the socket factory (with the proxy settings, a 64 KiB
// receive buffer and the first free of 50 ports), opens the inner hub on it
// and forwards every operation. Owns the data callback (to the RTP session)
// and the media message callback (to the engine's owner). Initialize and
// StopProcess come from the end point's thread; the rest from any.
#pragma once

#include "QXVideo/QXSocket/IUDP.h"
#include "QXVideo/RTPSession/CQXTransfer.h"
#include "QXVideo/RTPSession/ITransfer.h"

#include <memory>
#include <string>

namespace cohost {

class CTransfer : public ITransfer {
public:
    enum { DEFAULT_BASE_PORT = 4410, PORT_TRIES = 50, RECEIVE_BUFFER = 65536 };

    CTransfer() = default;
    ~CTransfer() override;

    // Binds base, base + 1, ... base + 49 (base 4410 when 0); 1 when the hub
    // is open. auSeed seeds the datagram numbering (tests); 0 means random.
    int Initialize(const char* apLocalAddress, uint16_t ausBasePort, uint32_t auSeed = 0);
    void StopProcess();
    void StopThreads();
    IUDP* GetSocket() { return mpSocket; }
    void SetDataProc(RTPDataProc apProc, void* apUser);
    // Kept apart from the media message callback: socket errors have a
    // handler of their own, and the statistics must still reach theirs.
    void SetSocketErrProc(MediaMsgProc apProc, void* apUser);
    void SetProxyInfo(uint8_t abyType, const char* apHost, uint16_t ausPort, const char* apUser, const char* apPassword);
    int SetApplicationType(int aiType, const char* apToken, int64_t aiUserID, int32_t aiEndpointID);
    int SetLostPacketCheck(bool abActive);
    CQXTransfer* GetHub() { return mpQXTransfer.get(); }

    uint16_t GetRtpBindedPort() override;
    std::string GetLocalAddress() override;
    void SendMediaMsg(int aiType, void* apMessage) override;
    int SendRtpData(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, CRTP_DataFrame& aFrame) override;
    int SendUserData(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, const uint8_t* apData, int aiLen,
                     int aiCopies, int aiTries) override;
    int SendRawData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) override;
    int AddEndpoint(int64_t aiEndpointID) override;
    int SetEndpointIpAddr(int64_t aiEndpointID, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter) override;
    int RemoveEndPoint(int64_t aiEndpointID) override;
    int AddRecvChannel(int64_t aiEndpointID, uint32_t auChannelID, uint8_t abyDeviceType, int aiLength, uint8_t abyReason) override;
    int RemoveRecvChannel(uint32_t auChannelID, uint8_t abyReason) override;
    int AddSendChannel(uint32_t auChannelID, uint8_t abyDeviceType, int aiLength) override;
    int RemoveSendChannel(uint32_t auChannelID, uint8_t abyDeviceType) override;
    void ReportP2PDataStatus(int aiLost, int aiType) override;
    void SetMediaMsgProc(MediaMsgProc apProc, void* apUser) override;
    uint16_t GetSocksBindedPort() override;

private:
    std::unique_ptr<CQXTransfer> mpQXTransfer;
    IUDP* mpSocket = nullptr;
    RTPDataProc mpDataProc = nullptr;
    void* mpDataUser = nullptr;
    MediaMsgProc mpMediaMsgProc = nullptr;
    void* mpMediaMsgUser = nullptr;
    MediaMsgProc mpSocketErrProc = nullptr;
    void* mpSocketErrUser = nullptr;
    uint8_t mbyProxyType = 0;
    std::string mstrProxyHost;
    uint16_t musProxyPort = 0;
    std::string mstrProxyUser;
    std::string mstrProxyPassword;
};

} // namespace cohost
