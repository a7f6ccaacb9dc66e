// One remote mic's audio or video stream. Its output device's own thread
// calls ReadRtmpFrame, which takes the next frame from that mic's RTMP pull;
// the transfer's receive thread inserts the RTP frames the session hands it
// into a ring (nothing reads it: media arrives over RTMP) and keeps the
// statistics that go into the RTCP receiver reports. Owned by the RTP session
// that created it; a test may build one bare and set its parts by hand.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "QXVideo/RTPSession/CRTP_DataFrame.h"
#include "QXVideo/RTPSession/ChannelInfo.h"
#include "QXVideo/RTPSession/RtcpPackets.h"
#include "QXVideo/rtmp_recv/STRU_RTMP_FRAME.h"

namespace cohost {

class CCodec;
class COutputDevice;
class Crtmp_Manager;
class CRtpSession;
class CRTP_DataFrame;

class CRecvChannel {
public:
    enum { DEVICE_AUDIO = 0, DEVICE_VIDEO = 1 };
    enum { CODEC_H264_OLD = 10, CODEC_AAC = 11, CODEC_H264 = 29 };
    enum { RING_PAYLOAD = 1024, RING_SHORT = 300, RING_LONG = 600, STATE_STARTED = 100 };

    CRecvChannel() = default;
    CRecvChannel(int64_t ai64EndpointID, CRtpSession* apSession, int32_t aiEndpointSlot, int32_t aiMicIndex);
    virtual ~CRecvChannel();
    CRecvChannel(const CRecvChannel&) = delete;
    CRecvChannel& operator=(const CRecvChannel&) = delete;

    int32_t CreateChannel(uint8_t abyDeviceType, const RecvChannelInfo& arInfo);
    int32_t StartProcess();
    void CloseChannel();

    // 0 and a frame, or −1 when there is none (no pull, nothing yet, or a
    // frame larger than arFrame's capacity, which is dropped).
    virtual int32_t ReadRtmpFrame(STRU_RTMP_FRAME& arFrame);

    // 1 when the frame took a slot, 0 when it fell outside the ring's window.
    int32_t InsertRtpFrame(const CRTP_DataFrame& arFrame);
    int32_t SetKeyFrame(const uint8_t* apData, uint32_t auLength);
    // The 24-byte report block of this channel. Answers 24.
    int32_t WriteReportBlock(uint8_t* apTo) const;
    // A server's report packet (types 200 and 201); other types are ignored.
    void ReadRtcpPacket(const uint8_t* apPacket, uint32_t auLength);
    // One 24-byte report block of a parsed compound.
    void TakeReportBlock(const uint8_t* apBlock);
    // The last period's loss and the kept running value.
    void UpdateLocalLoss(float& arLoss, float& arKept);
    void ResetStatistics();
    void SetRecvChannelState(uint32_t auState);

    void SetRtmpManager(Crtmp_Manager* apManager) { mpRtmpManager = apManager; }
    void SetMicIndex(uint32_t auIndex) { muMicIndex = auIndex; }
    uint32_t GetMicIndex() const { return muMicIndex; }
    void SetDeviceType(int32_t aiType) { miDeviceType = aiType; }
    int32_t GetDeviceType() const { return miDeviceType; }
    void SetEndPointID(int64_t aiId) { miEndPointId = aiId; }
    int64_t GetEndPointID() const { return miEndPointId; }
    int32_t GetEndpointSlot() const { return miEndpointSlot; }
    void SetChannelID(uint32_t auId);
    uint32_t GetChannelID() const { return muChannelId; }
    void SetOutputDevice(COutputDevice* apDevice) { mpOutputDevice = apDevice; }
    COutputDevice* GetOutputDevice() const { return mpOutputDevice; }
    uint8_t GetCodecType() const { return mbyCodecType; }
    int32_t GetRingLength() const { return miRingLength; }
    int32_t GetState() const { return miState; }
    int64_t GetReceived() const { return mi64Received; }
    int64_t GetLost() const { return mi64Lost; }
    float GetLocalLoss() const { return mfLocalLoss; }
    float GetRemoteLoss() const { return moRemoteLoss.fLast; }
    float GetRemoteLossAverage() const { return moRemoteLoss.fAverage; }
    uint32_t GetExtendedHighestSequence() const { return muWrapCount + musHighestSequence; }
    uint32_t GetJitter() const { return muJitter; }

private:
    int32_t CreateRing(int32_t aiLength);
    void PlaceForward(int32_t aiSlot, const CRTP_DataFrame& arFrame);
    void UpdateStatistics(const CRTP_DataFrame& arFrame);

    // A reused channel may be pointed at another mic while its device reads.
    std::atomic<Crtmp_Manager*> mpRtmpManager{nullptr};
    CRtpSession* mpSession = nullptr;
    std::atomic<uint32_t> muMicIndex{0};
    int32_t miDeviceType = DEVICE_AUDIO;
    int64_t miEndPointId = 0;
    int32_t miEndpointSlot = -1;
    uint32_t muChannelId = 0;
    uint8_t mbyCodecType = 0;
    COutputDevice* mpOutputDevice = nullptr;
    std::unique_ptr<COutputDevice> mpOwnedOutputDevice;
    std::unique_ptr<CCodec> m_pCodec;

    std::mutex moChannelMutex;
    int32_t miReadPos = 0;
    int32_t miWritePos = 0;
    std::vector<std::unique_ptr<CRTP_DataFrame>> mvecRing;
    std::vector<int32_t> mvecSlotFlags;
    int32_t miRingLength = 0;
    uint16_t musRecordedSequence = 0;
    uint32_t muReceiveStart = 0;
    std::vector<uint8_t> mvecKeyFrame;
    uint32_t muLastAudioRead = 0;

    bool mbSequenceSeeded = false;
    uint16_t musHighestSequence = 0;
    uint32_t muWrapCount = 0;
    uint32_t muBaseSequence = 0;
    double mdJitter = 0;
    uint32_t muJitter = 0;
    uint32_t muCumulativeLost = 0;
    int64_t mi64Received = 0;
    int64_t mi64Lost = 0;
    float mfLocalLoss = 0;
    rtcp::RemoteLoss moRemoteLoss;
    bool mbHaveArrival = false;
    uint64_t mu64LastArrivalUs = 0;
    uint32_t muLastFrameTimestamp = 0;
    int32_t miPlayDelay = 0;
    int32_t miPlayDelayTimes3 = 0;
    bool mbStarted = false;
    int32_t miState = 0;
};

} // namespace cohost
