// The karaoke engine's entry object: creates and owns the song stage, the mic
// stream and the playback part, attaches the stage's loaded song to the
// stream, and on each process call moves the song to the stream's time and
// runs one tick of the score. The owner's thread only (the stream's
// `PutSamples` excepted).
#pragma once

#include "karaoke/engine/CMicStream.h"
#include "karaoke/engine/CPlayback.h"
#include "karaoke/engine/CSongStage.h"
#include "karaoke/engine/ISMusicMgr.h"

#include <memory>

class CMusicMgr : public ISMusicMgr {
public:
    static constexpr int32_t VERSION = 0x01130219;

    CMusicMgr() = default;
    ~CMusicMgr() override;

    int32_t GetVersion() override { return VERSION; }
    void SetContext(const MusicContext& context) override { m_context = context; }
    // Makes the three parts (replacing any made before) and hands them out;
    // they stay owned by the manager.
    void Create(ISPlayBack** playback, ISSongStage** stage, ISMicStream** stream) override;
    void Process() override;

private:
    static void OnSongEvent(void* user, int32_t event, Song* song);
    void Destroy();

    MusicContext m_context;
    std::unique_ptr<CPlayback> m_playback;
    std::unique_ptr<CSongStage> m_stage;
    std::unique_ptr<CMicStream> m_stream;
};
