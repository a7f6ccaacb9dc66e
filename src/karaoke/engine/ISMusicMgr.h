// The karaoke engine's entry object as its owner sees it: makes the song
// stage, the mic stream and the playback part, and advances the score one
// tick per process call. One thread (the owner's) apart from the mic stream's
// `PutSamples`.
#pragma once

#include "karaoke/engine/ISMicStream.h"
#include "karaoke/engine/ISPlayBack.h"
#include "karaoke/engine/ISSongStage.h"
#include "karaoke/engine/MusicContext.h"

#include <cstdint>

class ISMusicMgr {
public:
    virtual int32_t GetVersion() = 0;
    virtual void SetContext(const MusicContext& context) = 0;
    virtual void Create(ISPlayBack** playback, ISSongStage** stage, ISMicStream** stream) = 0;
    virtual void Process() = 0;
    virtual ~ISMusicMgr() = default;
};
