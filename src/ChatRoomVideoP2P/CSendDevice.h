// The local user's sending side on the engine's end point: it opens and
// closes the audio and video send channels, tells the media server which
// codecs it sends (the capability set of server end point 0), keeps the local
// stream information and hands the client's frames to the end point. The
// chat-room video object holds sixteen and drives them under the engine
// mutex; the frame sends come from the capture threads under that mutex too.
// Not a capture device: frames come from the client, already captured.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ChatRoomVideoP2P/CMediaDevice.h"
#include "ChatRoomVideoP2P/MediaFormat.h"
#include "QXVideo/device/CEqualizerHolder.h"

namespace cohost {

class IEndPoint;

// Music mixed into the captured audio: answers the bytes it read (0 or less
// when it has nothing).
class IMixingSource {
public:
    virtual ~IMixingSource() = default;
    virtual int32_t Read(uint8_t* apBuffer, uint32_t auBytes) = 0;
};

// Takes the client's video frames before the client sees them.
class IVideoSource {
public:
    virtual ~IVideoSource() = default;
    virtual void CaptureBitmap(STRU_CALLBACK_FRAME* apFrame) = 0;
};

class CSendDevice : public CMediaDevice {
public:
    // Codec-type bits of the server's capability set (bit n: codec type n).
    static constexpr uint32_t VIDEO_CAPABILITIES = 0x2000143A; // types 1, 3, 4, 5, 10, 12, 29
    static constexpr uint32_t AUDIO_STOP_CAPABILITIES = 0x2844; // types 2, 6, 11, 13
    static constexpr int64_t SERVER_ENDPOINT_ID = 0;

    CSendDevice() = default;
    ~CSendDevice() override;

    int32_t Open(IEndPoint* apEndPoint);
    int32_t Close() override;
    // apVideoFormat null: audio only.
    int32_t BeginSpeak(const STRU_FORMAT_INFO& arAudioFormat, const STRU_FORMAT_INFO* apVideoFormat);
    int32_t StopSpeak();
    int32_t OpenSendChannel(IMixingSource* apMixingSource, const STRU_FORMAT_INFO& arAudioFormat);
    int32_t CloseSendChannel();
    // ai64SendFlags: bit 0 starts sending at once; high 32 bits all ones
    // create the channel with the device's own video id.
    int32_t OpenLocalVideo(int32_t aiLocalVideo, int32_t aiValue1, int32_t aiValue2, int32_t aiValue3,
                           const char* apDeviceName, int32_t aiNameLength, const STRU_FORMAT_INFO* apVideoFormat,
                           int64_t ai64SendFlags);
    int32_t CloseLocalVideo();
    int32_t CloseVideoChannel();
    int32_t StartSendVideo();
    int32_t StopSendVideo();
    int32_t StartSendAudio();
    int32_t StopSendAudio();
    int32_t AddAudioCapability();
    int32_t GetLocalAudioInfo(LocalFormatInfo& arInfo);
    int32_t GetLocalVideoInfo(LocalFormatInfo& arInfo);
    const STRU_FORMAT_INFO& GetVideoFormat() const { return moVideoFormat; }
    int32_t SetAudioSendState(uint8_t abyState);
    int32_t SetVideoSendState(uint8_t abyState);
    int32_t SendAudioFrame(uint32_t auChannelID, uint8_t* apData, uint32_t auSize, uint32_t auCaptureTime);
    int32_t SendVideoFrame(uint32_t auChannelID, const uint8_t* apData, uint32_t auSize, uint32_t auCaptureTime,
                           int32_t aiKeyFlag);

    // Runs the equalizer over a frame and mixes the mixing source into it,
    // saturating at ±32767.
    int32_t DealAudioZovu(STRU_CALLBACK_FRAME* apFrame) override;
    int32_t DealVideoZovu(STRU_CALLBACK_FRAME* apFrame) override;

    uint32_t GetAudioSsrc() const { return muAudioSsrc; }
    uint32_t GetVideoSsrc() const { return muVideoSsrc; }
    bool IsSendingAudio() const { return mbSendingAudio; }
    bool IsSendingVideo() const { return mbSendingVideo; }
    CEqualizerHolder& GetEqualizer() { return moEqualizer; }
    // The codec set the media server is told this device sends.
    uint32_t GetServerCapability() const { return muServerCapability; }

private:
    int32_t ChangeServerCapability(uint32_t auSet, uint32_t auKeep, const char* apFailure);
    static uint32_t RandomId();

    IMixingSource* mpMixingSource = nullptr;
    IVideoSource* mpVideoSource = nullptr;
    std::vector<uint8_t> mvecMixBuffer;
    bool mbSendingVideo = false;
    bool mbSendingAudio = false;
    uint32_t muAudioSsrc = 0;
    uint32_t muVideoSsrc = 0;
    int32_t miLocalVideo = 0;
    STRU_FORMAT_INFO moVideoFormat;
    IEndPoint* mpEndPoint = nullptr;
    uint64_t mu64ServerEndpointID = SERVER_ENDPOINT_ID;
    uint32_t muServerCapability = 0;
    LocalFormatInfo moLocalAudio;
    LocalFormatInfo moLocalVideo{ {}, 24, 0 };
    bool muiAllowSendVideo = true;
    bool mbAllowSendAudio = true;
    int32_t miSilenceSetting = 0;
    CEqualizerHolder moEqualizer;
    float mfGain1 = 1.0f;
    float mfGain2 = 1.0f;
    int32_t miMixingSetting = 0;
    std::wstring mstrMixingName;
};

} // namespace cohost
