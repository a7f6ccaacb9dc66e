// One mic's formats as the room configures it: the audio and video format
// records and whether the local user sends video on it. Owned by the
// chat-room video object's mic slots and read under the engine mutex only.
#pragma once

#include "ChatRoomVideoP2P/STRU_AV_FORMAT.h"

namespace cohost {

class CMicConfig {
public:
    CMicConfig() = default;
    CMicConfig(const STRU_AV_FORMAT& arAudio, const STRU_AV_FORMAT& arVideo);
    ~CMicConfig() { Clear(); }

    // Answers 1 when the state changed, 0 when it was already that state.
    int32_t SetVideoState(uint8_t abyState);
    uint8_t GetVideoState() const { return mbyVideoState; }
    const STRU_AV_FORMAT& GetAudioFormat() const { return moAudioFormat; }
    const STRU_AV_FORMAT& GetVideoFormat() const { return moVideoFormat; }
    void Clear();

private:
    STRU_AV_FORMAT moVideoFormat;
    STRU_AV_FORMAT moAudioFormat;
    uint8_t mbyVideoState = 0;  // 0 off, any other value on
};

} // namespace cohost
