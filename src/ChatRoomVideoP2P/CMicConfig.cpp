/*
 * Holds one mic's two format records and its video send state, and reports whether a new state
 * differs from the old.
 */
#include "ChatRoomVideoP2P/CMicConfig.h"

#include "QXVideo/EngineLog.h"

namespace cohost {

CMicConfig::CMicConfig(const STRU_FORMAT_INFO& arAudio, const STRU_FORMAT_INFO& arVideo)
    : moVideoFormat(arVideo)
    , moAudioFormat(arAudio)
{
}

int32_t CMicConfig::SetVideoState(uint8_t abyState)
{
    // Raw bytes are compared, so going from 1 to 2 counts as a change.
    if (abyState == mbyVideoState) {
        EngineLog("CMicConfig::SetVideoState 视频发送状态没有变化，新状态 %d。\n", int(abyState));
        return 0;
    }
    EngineLog("CMicConfig::SetVideoState 视频发送状态没有变化，老状态 %d，新状态%d。\n", int(mbyVideoState), int(abyState));
    mbyVideoState = abyState;
    return 1;
}

void CMicConfig::Clear()
{
    // Only the formats are reset; the video state stays.
    moVideoFormat = STRU_FORMAT_INFO{};
    moAudioFormat = STRU_FORMAT_INFO{};
}

} // namespace cohost
