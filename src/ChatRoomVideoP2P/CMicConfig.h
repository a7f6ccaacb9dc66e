// One mic's formats as the room configures it: the audio and video format
// records and whether the local user sends video on it. Owned by the
// chat-room video object's mic slots and read under the engine mutex only.
#pragma once

#include "ChatRoomVideoP2P/MediaFormat.h"

namespace cohost {

class CMicConfig {
public:
    CMicConfig() = default;
    CMicConfig(const STRU_FORMAT_INFO& arAudio, const STRU_FORMAT_INFO& arVideo);
    ~CMicConfig() { Clear(); }

    // Answers 1 when the state changed, 0 when it was already that state.
    int32_t SetVideoState(uint8_t abyState);
    uint8_t GetVideoState() const { return mbyVideoState; }
    const STRU_FORMAT_INFO& GetAudioFormat() const { return moAudioFormat; }
    const STRU_FORMAT_INFO& GetVideoFormat() const { return moVideoFormat; }
    void Clear();

private:
    STRU_FORMAT_INFO moVideoFormat;
    STRU_FORMAT_INFO moAudioFormat;
    uint8_t mbyVideoState = 0;  // 0 off, any other value on
};

} // namespace cohost
