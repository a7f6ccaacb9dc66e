// One remote mic as the engine receives it: the mic's entry among the end
// point's peers, the receive channels of its audio and video, and whether
// each is received. It reopens the audio channel when the mic's user or the
// local speak state changes. The chat-room video object owns one per mic slot
// and calls it under the engine mutex; the output devices call its display
// callbacks on their own threads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ChatRoomVideoP2P/CMediaDevice.h"
#include "ChatRoomVideoP2P/MediaFormat.h"

namespace cohost {

class IEndPoint;

class CMicrophone : public CMediaDevice {
public:
    // The media server the mic's end point entry talks to (address, port).
    using MediaServerProc = std::function<void(std::string& arAddress, uint16_t& arPort)>;

    static constexpr int64_t MIC_ZERO_ENDPOINT_ID = 1000;

    CMicrophone(uint32_t auMicNumber, IEndPoint* apEndPoint, MediaServerProc aMediaServer = {});
    ~CMicrophone() override = default;

    int32_t Close() override;
    int32_t AddEndPoint();
    int32_t RemoveEndPoint();
    int32_t OpenAudioChannel(uint8_t abyReason);
    int32_t CloseAudioChannel(uint8_t abyReason);
    int32_t CloseVideoChannel(uint8_t abyReason);
    int32_t SetMicUserAudioInfo(const LocalFormatInfo& arInfo);
    int32_t SetSpeakState(uint8_t abyState);
    int32_t SuspendAudio(uint8_t abyState);
    int32_t SuspendVideo(uint8_t abyState);

    uint64_t GetAudioChannelID() const { return moRemoteAudio.mulChannelID; }
    uint64_t GetVideoChannelID() const { return mu64VideoChannelID; }
    uint32_t GetMicNumber() const { return muMicNumber; }
    int64_t GetRemoteEndpointID() const { return mi64RemoteEndpointID; }
    uint8_t GetAudioRecvState() const { return mbyAudioRecvState; }
    uint8_t GetVideoRecvState() const { return mbyVideoRecvState; }
    // The play-out delay of the mic's audio in ms: short for mic 0 and while
    // the local user speaks, so talking over each other stays bearable.
    int32_t GetPlayDelay() const;

private:
    uint8_t mbyAudioRecvState = 1;
    uint8_t mbyVideoRecvState = 1;
    LocalFormatInfo moRemoteAudio;
    uint64_t mu64VideoChannelID = 0;
    uint32_t muMicNumber;
    IEndPoint* mpEndPoint;
    MediaServerProc mMediaServer;
    uint8_t mbySpeakState = 0;
    int64_t mi64RemoteEndpointID = 0;
};

} // namespace cohost
