// The per-end-point session of the co-host engine: keeps the send and
// receive channels (each list under its own recursive mutex) and the table of
// peer end points, routes the datagrams the transfer hands up (standard RTCP,
// media frames into their receive channels, control payloads to the data
// callback), sends the RTCP reports every 10 s and the channel statistics
// every 2 s, and owns the wave player, the RTMP publisher of the push URL and
// the 14 per-mic RTMP pull managers.
//
// Threads: RecvData runs on the transfer's receive thread, OnRtcpTick on the
// end point's RTCP thread, the rest on the engine's API thread (under the
// engine mutex). Lock order: the send-channel lock, then the receive-channel
// lock, then the peers' lock; the publisher's reconnect worker takes none.
// Not a media road: media leaves through the publisher and arrives by pull.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QXVideo/RTPSession/CPeerEndpointList.h"
#include "QXVideo/RTPSession/ChannelInfo.h"
#include "QXVideo/RTPSession/IRtmpPublisher.h"

namespace cohost {

class CRecvChannel;
class CRTP_DataFrame;
class CSendChannel;
class CWavePlay;
class Crtmp_Manager;
class ITransfer;

// (user, payload, length — or the sequence number for 106 —, sender address
// text, port, is-inter flag, payload type)
using DealDataProc = void (*)(void* apUser, const uint8_t* apPayload, int aiLengthOrSequence, const char* apAddress,
                              uint16_t ausPort, uint8_t abyIsInter, int aiPayloadType);

// Media message 2: one channel's loss figures.
struct STRU_CHANNEL_STATS {
    uint32_t uChannelID = 0;
    uint8_t byReserved[12] = {};
    float fLocalLoss = 0;
    float fLocalLossAverage = 0;
    float fRemoteLoss = 0;
    float fRemoteLossAverage = 0;
};
static_assert(sizeof(STRU_CHANNEL_STATS) == 32);

// Media message 6: a report block the media server sent.
struct STRU_RECEIVER_REPORT_MSG {
    const char* pszAddress = nullptr;
    uint16_t usPort = 0;
    uint32_t uZero = 0;
    const uint8_t* pBlock = nullptr;
};

// Media message 8: one packet counter.
struct STRU_PACKET_COUNTER_MSG {
    int32_t iIndex = 0;
    int32_t iReserved = 0;
    int64_t i64Value = 0;
};

class CRtpSession {
public:
    enum { PULL_SLOTS = 14, COUNTERS = 7, FRAME_CAPACITY = 2048 };
    enum { PT_SENDER_REPORT = 100, PT_RECEIVER_REPORT = 101, PT_GOODBYE = 103, PT_CONTROL = 104, PT_CONTROL_SEQ = 106 };
    enum { REPORT_EVERY_MS = 10000, STATS_EVERY_MS = 2000, COUNTERS_EVERY_MS = 1000 };

    CRtpSession();
    ~CRtpSession();
    CRtpSession(const CRtpSession&) = delete;
    CRtpSession& operator=(const CRtpSession&) = delete;

    int AttachTransfer(ITransfer* apTransfer);
    void StopThreads();
    void Close();

    void SetDataProc(DealDataProc apProc, void* apUser);
    void SetWavePlayerProc(void* apProc, void* apUser);
    void SetOutputGain(float afGain);
    float GetOutputGain() const { return mfOutputGain.load(); }
    void SetUserID(int64_t ai64UserID) { mi64UserID.store(ai64UserID); }
    void SetRecvChannelState(uint32_t auChannelID, uint32_t auState);

    int SetAvsRtmpPushUrl(const char* apUrl);
    int SetAvsRtmpPullUrl(int aiSlot, const char* apUrl);
    int StopPull(int aiSlot);
    Crtmp_Manager* GetPullManager(int aiSlot) const;
    // The publisher, for a send channel under the send-channel lock.
    std::shared_ptr<IRtmpPublisher> GetPublisher() const;
    // Starts one reconnect on the worker unless one is running; never waits.
    void ReconnectPublisher();
    bool IsReconnecting() const { return mbReconnecting.load(); }

    int SetKeyFrame(uint32_t auChannelID, const uint8_t* apData, uint32_t auLength);
    CRecvChannel* FindRecvChannel(uint32_t auChannelID);
    // Called after every receive-channel lookup, on the looking thread. Tests
    // stop a finder there to show that nothing frees the channel before the
    // finder is done with it; the product never sets it.
    using RecvLookupProbe = void (*)(uint32_t auChannelID);
    static void SetRecvLookupProbe(RecvLookupProbe apProbe);
    CSendChannel* FindSendChannel(uint32_t auChannelID);
    CSendChannel* FindSendChannelByType(uint8_t abyDeviceType);
    // The send-channel lock: the end point holds it for a whole frame.
    std::recursive_mutex& SendChannelMutex() { return m_SendChannelMutex; }
    // The receive-channel lock: a goodbye on the receive thread frees
    // channels under it.
    std::recursive_mutex& RecvChannelMutex() { return m_RecvChannelMutex; }

    uint32_t CreateSendChannel(uint32_t auChannelID, uint8_t abyDeviceType, SendChannelInfo& arInfo);
    int RemoveSendChannel(uint32_t auChannelID);
    int CreateRecvChannel(int64_t ai64EndpointID, uint32_t auChannelID, uint8_t abyDeviceType,
                          const RecvChannelInfo& arInfo, uint8_t abyReason);
    int RemoveRecvChannel(uint32_t auChannelID, uint8_t abyReason);
    int CreateWavePlayer(const RecvChannelInfo& arInfo);

    int AddEndpoint(int64_t ai64EndpointID);
    int SetEndpointIpAddr(int64_t ai64EndpointID, const char* apAddress, uint16_t ausPort, int32_t aiIsInter);
    int SetEndpointCapability(int64_t ai64EndpointID, uint32_t auCapabilitys);
    int GetEndpointCapability(int64_t ai64EndpointID, uint32_t& arCapabilitys);
    int RemoveEndPoint(int64_t ai64EndpointID);
    void ChgInputDeviceState();

    // The transfer's data callback (user = the session).
    static int RecvDataProc(void* apUser, const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort,
                            uint8_t abyIsInter);
    int RecvData(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort, uint8_t abyIsInter);
    void DealRtcpFrame(const char* apAddress, uint16_t ausPort, uint8_t abyIsInter, const CRTP_DataFrame& arFrame);
    void DealStandardRtcp(const uint8_t* apData, int aiLen, const char* apAddress, uint16_t ausPort);
    void OnRtcpTick(uint32_t auElapsedMs);

    const CPeerEndpointList& GetPeers() const { return moPeers; }
    uint64_t GetPacketCounter(int aiIndex) const;
    uint8_t GetVideoDeviceValue() const { return mbyVideoDeviceValue.load(); }
    uint32_t GetAudioSendChannelID() const { return muAudioSendChannelID.load(); }
    uint32_t GetVideoSendChannelID() const { return muVideoSendChannelID.load(); }
    CWavePlay* GetWavePlayer() const { return mpWavePlayer.get(); }
    size_t SendChannelCount();
    size_t RecvChannelCount();

private:
    int SendSenderReport(uint8_t abyDeviceType);
    int SendReceiverReport(uint8_t abyDeviceType);
    // Appends the report blocks of the receive channels of that type (at most
    // 31) at apTo; answers their number.
    int WriteReportBlocks(uint8_t abyDeviceType, uint8_t* apTo);
    int FinishAndSend(uint8_t* apBuffer, size_t auReportBytes, int aiBlocks);
    int SendToPeers(const uint8_t* apData, size_t auLength);
    void RaiseStatistics();
    void RaiseCounters();
    void JoinReconnect();
    void RemoveFromWavePlayer(CRecvChannel& arChannel);

    std::unique_ptr<CWavePlay> mpWavePlayer;
    std::recursive_mutex m_SendChannelMutex;
    std::vector<std::unique_ptr<CSendChannel>> mvecSendChannels;
    std::recursive_mutex m_RecvChannelMutex;
    std::vector<std::unique_ptr<CRecvChannel>> mvecRecvChannels;
    CPeerEndpointList moPeers;
    std::atomic<uint64_t> mu64LastCounterReport;
    std::array<std::atomic<uint64_t>, COUNTERS> mu64Counters{};
    void* mpWavePlayerProc = nullptr;
    void* mpWavePlayerUser = nullptr;
    std::atomic<float> mfOutputGain{1.0f};
    float mfSendGains[2] = {1.0f, 1.0f};
    bool mbSendGainSelector = false;
    std::shared_ptr<IRtmpPublisher> mp_rtmpsession;
    std::array<std::unique_ptr<Crtmp_Manager>, PULL_SLOTS> m_rtmp_recv;
    std::atomic<DealDataProc> mpDataProc{nullptr};
    std::atomic<void*> mpDataUser{nullptr};
    std::atomic<int64_t> mi64UserID{0};
    int32_t miReceivedTotal = 0;
    int32_t miLostTotal = 0;
    std::atomic<ITransfer*> mpTransfer{nullptr};
    std::atomic<uint32_t> muAudioSendChannelID{0};
    std::atomic<uint32_t> muVideoSendChannelID{0};
    std::atomic<uint8_t> mbyVideoDeviceValue{0};
    // Milliseconds of RTCP ticks seen by this session; reports fall on its
    // multiples, so two sessions never share one schedule.
    uint64_t mu64TickTotal = 0;

    std::mutex moReconnectMutex;
    std::thread mhReconnect;
    std::atomic<bool> mbReconnecting{false};
};

} // namespace cohost
