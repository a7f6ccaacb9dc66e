// One local media stream (the mic's audio or video): its input device hands
// it encoded frames on the thread that sends them, under the session's
// send-channel lock, and it pushes them through the session's RTMP publisher.
// It also writes the sender part of the RTCP reports and reads the loss the
// media server reports for it. Owned by the RTP session that created it; the
// session is not owned. A test may stand in for it by overriding SendFrame.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "QXVideo/RTPSession/CRTP_DataFrame.h"
#include "QXVideo/RTPSession/ChannelInfo.h"
#include "QXVideo/RTPSession/RtcpPackets.h"

namespace cohost {

class CCodec;
class CInputDevice;
class CRtpSession;
class CRTP_DataFrame;

class CSendChannel {
public:
    enum { TYPE_AUDIO = 0, TYPE_VIDEO = 1 };
    enum { CODEC_AAC = 11, CODEC_H264 = 29 };
    enum { HISTORY_FRAMES = 9, HISTORY_PAYLOAD = 1024 };

    explicit CSendChannel(CRtpSession* apSession = nullptr);
    virtual ~CSendChannel();
    CSendChannel(const CSendChannel&) = delete;
    CSendChannel& operator=(const CSendChannel&) = delete;

    // Builds the device and codec for the type; arInfo's key-frame spacing
    // may be raised (to twice the frame rate) and is written back.
    int32_t CreateChannel(uint8_t abyType, SendChannelInfo& arInfo);
    int32_t OpenChannel();
    void CloseChannel();

    // auFlag: the audio pack's marker or the video key-frame flag. Answers 1
    // when the frame was taken (published, or dropped for its codec type), 0
    // while the publisher is not connected, -1 without a publisher.
    virtual int32_t SendFrame(const uint8_t* apData, uint32_t auLength, uint32_t auFlag, uint32_t auCaptureTime);

    uint32_t GetChannelID() const;
    void SetChannelID(uint32_t auId);
    CInputDevice* GetInputDevice() const { return mpInputDevice.get(); }
    uint8_t GetChannelType() const { return mbyChannelType; }
    uint8_t GetCodecType() const { return m_eCodecType; }
    uint8_t GetVideoDeviceValue() const { return mbyVideoDeviceValue; }
    uint64_t GetFramesSent() const { return mu64FramesSent; }
    uint64_t GetBytesSent() const { return mu64BytesSent; }
    uint16_t GetFirstSequence() const { return musFirstSequence; }

    // The 28-byte sender part (header word, SSRC, NTP time, RTP time, packet
    // and octet counts); the caller sets the count and length. Answers 28.
    int32_t WriteSenderReport(uint8_t* apTo) const;
    // A receiver report from the server: the block naming this channel sets
    // the remote loss.
    void ReadReceiverReport(const uint8_t* apPacket, uint32_t auLength);
    // One 24-byte report block of a parsed compound.
    void TakeReportBlock(const uint8_t* apBlock);
    float GetRemoteLoss() const { return moRemoteLoss.fLast; }
    float GetRemoteLossAverage() const { return moRemoteLoss.fAverage; }

private:
    int32_t CreateVideo(SendChannelInfo& arInfo);
    int32_t CreateAudio(const SendChannelInfo& arInfo);
    int32_t PublishAac(class IRtmpPublisher& arPublisher, const uint8_t* apData, uint32_t auLength);

    CRtpSession* mpSession;
    std::unique_ptr<CInputDevice> mpInputDevice;
    std::unique_ptr<CCodec> m_pCodec;
    std::vector<std::unique_ptr<CRTP_DataFrame>> mvecSendHistory;
    uint16_t musFirstSequence = 0;
    uint32_t muRtpTimestamp = 0;
    uint8_t mbyChannelType = TYPE_AUDIO;
    uint8_t m_eCodecType = 0;
    rtcp::RemoteLoss moRemoteLoss;
    uint32_t muOpenTime = 0;
    uint64_t mu64FramesSent = 0;
    uint64_t mu64BytesSent = 0;
    uint8_t mbyVideoDeviceValue = 0;
    // Audio time line: raw AAC frames published since the configuration went
    // out, so players read the stream at the encoder's true rate.
    uint64_t mu64AacFrames = 0;
    uint32_t muAacFrameSamples = 1024;
    uint32_t muAacSampleRate = 44100;
};

} // namespace cohost
