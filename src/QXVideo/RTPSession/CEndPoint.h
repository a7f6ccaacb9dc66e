// The engine's local end point: opens the transfer (the datagram socket at
// the first free port of 50 from the base) and the RTP session on it, runs
// the RTCP thread that ticks the session every 100 ms of engine time, and
// routes each frame to the send channel of its kind under the session's
// send-channel lock. Owned by the chat-room video object; its API runs under
// the engine mutex, SendAudioFrame and SendVideoFrame on the capture threads.
// Not a media road of its own: it hands frames on and forwards settings.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "QXVideo/RTPSession/IEndPoint.h"

namespace cohost {

// Only the name is known here. That is enough to declare mpTransfer, but std::unique_ptr needs the
// full type wherever it destroys the object.
class CTransfer;

class CEndPoint : public IEndPoint {
public:
    enum { RTCP_TICK_MS = 100, CONST_VALUE = 16367 };

    // Its definition needs the full CTransfer too: if construction throws, the members already
    // built are destroyed, mpTransfer among them.
    CEndPoint();
    // The definition belongs where CTransfer is complete, so it can't be defaulted in this header.
    // The RTCP thread must also have been joined before the members go, because destroying a
    // joinable std::thread ends the process through std::terminate.
    ~CEndPoint() override;

    bool Open(uint16_t ausBasePort) override;
    void Close() override;
    // Reads the atomic flag without a lock, so a caller on another thread may ask; the answer is a
    // snapshot that can be out of date as soon as it is returned.
    bool IsOpen() override { return mbOpened.load(); }
    int AddEndpoint(int64_t ai64EndpointID) override;
    int SetEndpointCapability(int64_t ai64EndpointID, uint32_t auCapabilitys) override;
    int GetEndpointCapability(int64_t ai64EndpointID, uint32_t& arCapabilitys) override;
    int SetEndpointIpAddr(int64_t ai64EndpointID, const char* apAddress, uint16_t ausPort, int32_t aiIsInter) override;
    int RemoveEndPoint(int64_t ai64EndpointID) override;
    int CreateRecvChannel(int64_t ai64EndpointID, uint32_t auChannelID, uint8_t abyDeviceType,
                          const RecvChannelInfo& arInfo) override;
    int SetKeyFrame(uint32_t auChannelID, const uint8_t* apData, uint32_t auLength) override;
    int SetAvsRtmpPushUrl(const char* apUrl) override;
    int SetAvsRtmpPullUrl(int aiMicIndex, const char* apUrl) override;
    int RemoveRecvChannel(uint32_t auChannelID) override;
    uint32_t CreateSendChannel(uint8_t abyDeviceType, SendChannelInfo& arInfo) override;
    uint32_t CreateSendChannelWithID(uint32_t auChannelID, uint8_t abyDeviceType, SendChannelInfo& arInfo) override;
    int RemoveSendChannel(uint32_t auChannelID) override;
    int GetSendVideoSize(int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount) override;
    int GetSendVideoSizeByID(uint32_t auChannelID, int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount) override;
    int GetSendVideoSize2(int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount) override;
    int GetSendVideoSizeByID2(uint32_t auChannelID, int16_t& arWidth, int16_t& arHeight, int16_t& arBitCount) override;
    int GetConstValue(int32_t& arValue) override;
    void SetProxyInfo(const STRU_PROXY_INFO& arProxy) override;
    int GetRtpBindedPort(uint16_t& arPort) override;
    int GetSocksBindedPort(uint16_t& arPort) override;
    IUDP* GetLocalUdpPtr() override;
    int SendUserData(const char* apAddress, uint16_t ausPort, int32_t aiIsInter, const uint8_t* apData,
                     int aiLength) override;
    void SetDealDataProc(DealDataProc apProc, void* apUser) override;
    void SetSocketErrProc(MediaMsgProc apProc, void* apUser) override;
    void SetMediaMsgProc(MediaMsgProc apProc, void* apUser) override;
    void SetWavePlayerProc(void* apProc, void* apUser) override;
    // Fills an interface slot with a fixed 0 and touches no state. Reserved2 answers 1 instead, so
    // the two can't share one body.
    int Reserved1() override { return 0; }
    int SetApplicationType(uint8_t abyAppType, uint8_t abyNetType, int32_t aiIsInter, const char* apToken,
                           int64_t ai64UserID, int64_t ai64EndpointID) override;
    int SendUserDataNew(const char* apAddress, uint16_t ausPort, int32_t aiIsInter, const uint8_t* apData, int aiLength,
                        int aiCopies, int aiTries) override;
    int CreateRecvChannelNew(int64_t ai64EndpointID, uint32_t auChannelID, uint8_t abyDeviceType,
                             const RecvChannelInfo& arInfo, uint8_t abyReason) override;
    // apData is not const here, unlike in SendVideoFrame, so callers must pass a buffer that may
    // be written to, not read-only memory.
    int SendAudioFrame(uint32_t auChannelID, uint8_t* apData, int aiLength, uint32_t auCaptureTime) override;
    int SendVideoFrame(uint32_t auChannelID, const uint8_t* apData, int aiLength, uint32_t auCaptureTime,
                       int32_t aiKeyFlag) override;
    int RemoveRecvChannelNew(uint32_t auChannelID, uint8_t abyReason, int32_t aiKeepPulling) override;
    int SetLostPacketCheck(bool abActive) override;
    int WriteData(const uint8_t* apData, int aiLength, const char* apAddress, uint16_t ausPort, int32_t aiIsInter) override;
    int Reserved2() override { return 1; }
    int SetAudioSendOption(const uint8_t* apData, int32_t* apValue) override;
    void SetPlayVolume(float afVolume) override;
    int GetPlayVolume(float& arVolume) override;
    void Reserved3() override {}
    int Reserved4() override { return 0; }
    // The engine installs no capture source: these have nothing to reach.
    void SetCaptureSource1(uint32_t, int32_t) override {}
    void SetCaptureSource2(uint32_t, int32_t) override {}
    void SetCaptureSource3(uint32_t, int32_t) override {}
    void SetCaptureSource4(uint32_t, int32_t) override {}
    uint32_t CreateSendChannelNew(uint32_t auChannelID, uint8_t abyDeviceType, SendChannelInfo& arInfo) override;
    int SetRecvChannelState(uint32_t auChannelID, uint32_t auState) override;
    // Reads a plain byte with no lock of its own, as GetIndex does with its 64-bit value; both
    // rely on the engine mutex to keep them apart from writers.
    uint8_t GetVideoDeviceValue() override { return mbyVideoDeviceValue; }
    uint64_t GetIndex() override { return mu64Index; }
    int SetIndex(uint64_t au64Index) override;
    int SetNetType(uint8_t abyNetType, bool abIsInter) override;
    int Stop_PullStream(int aiMicIndex) override;

    void StopProcess();
    void StopThreads();
    // The pointer is borrowed: m_pRtpSession keeps ownership. It is null while there is no session
    // and dangles once the session is destroyed, so callers must neither delete it nor hold on to
    // it.
    CRtpSession* GetSession() { return m_pRtpSession.get(); }

private:
    // The start time is passed by value in 64 bits; a 32-bit count of milliseconds would wrap
    // after about 49.7 days.
    void RTCPThread(uint64_t auStartMs);
    bool RefuseClosed(const char* apText);
    int GetSendVideoSizeOf(CSendChannel* apChannel, bool abSecond, int16_t& arWidth, int16_t& arHeight,
                           int16_t& arBitCount);

    uint64_t mu64Index = 0;
    // Declared before m_pRtpSession and therefore destroyed after it, since members go in reverse
    // order. Keep this order: the session runs on the transfer.
    std::unique_ptr<CTransfer> mpTransfer;
    std::unique_ptr<CRtpSession> m_pRtpSession;
    // The mutex and condition variable below are destroyed before this member, so the thread must
    // have finished before member destruction begins.
    std::thread mhRTCPThread;
    std::mutex moRtcpMutex;
    // Lets a waiting thread be woken before its time is up, which a plain sleep would not allow.
    std::condition_variable moRtcpWake;
    std::atomic<bool> mbOpened{false};
    uint8_t mbyVideoDeviceValue = 0;
};

} // namespace cohost
