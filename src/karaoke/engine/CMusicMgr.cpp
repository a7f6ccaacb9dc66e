/*
 * Ties the stage and the mic stream together. The stage's load and unload events arrive in
 * `OnSongEvent`, which attaches the song to the stream or detaches it, and `Process` uses the
 * stream's received audio as the clock for both.
 */
#include "karaoke/engine/CMusicMgr.h"

CMusicMgr::~CMusicMgr()
{
    Destroy();
}

void CMusicMgr::Destroy()
{
    m_playback.reset();
    // The stage's unload event reaches the stream, so the stream goes last.
    m_stage.reset();
    m_stream.reset();
}

void CMusicMgr::Create(ISPlayBack** playback, ISSongStage** stage, ISMicStream** stream)
{
    // Pointers handed out by an earlier call die here.
    Destroy();
    m_playback = std::make_unique<CPlayback>();
    m_stage = std::make_unique<CSongStage>();
    m_stream = std::make_unique<CMicStream>();
    m_stage->SetEventCallback(&CMusicMgr::OnSongEvent, this);
    // The logger and listener are passed on only here, so `SetContext` must come before `Create`.
    m_stage->SetLogger(m_context.logger);
    m_stream->SetContext(m_context.logger, m_context.listener);
    if (playback)
        *playback = m_playback.get();
    if (stage)
        *stage = m_stage.get();
    if (stream)
        *stream = m_stream.get();
}

void CMusicMgr::OnSongEvent(void* user, int32_t event, Song* song)
{
    auto* manager = static_cast<CMusicMgr*>(user);
    if (!manager->m_stream)
        return;
    if (event == CSongStage::EVENT_LOADED)
        manager->m_stream->AttachSong(song);
    else if (event == CSongStage::EVENT_UNLOADING)
        manager->m_stream->DetachSong();
}

void CMusicMgr::Process()
{
    if (!m_stage || !m_stream)
        return;
    // The song is moved to the new time before the tick scores against it.
    const float now = m_stream->UpdateTime();
    m_stage->Update(now);
    m_stream->Tick();
}
