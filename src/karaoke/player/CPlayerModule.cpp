/*
 * Ties playback, lyrics and the mixer together for one song. The playback calls pass straight to
 * the CCAudio object, which lives from the constructor to the destructor. The mixer is a separate
 * path: MixerInit opens the render on the path kept by InitPlayer, each MixerGetMixedAudio call
 * pulls accompaniment from it and adds the voice, and MixerUninit closes it. The two paths share
 * the music amplitude but not the position, so a seek or pause does not move the mix.
 */
#include "karaoke/player/CPlayerModule.h"

#include "karaoke/player/CommonTools.h"
#include "platform/Log.h"

#include <algorithm>

IPlayerModule* CreatePlayerModule()
{
    return new CPlayerModule();
}

CPlayerModule::CPlayerModule()
    : m_pAudio(std::make_unique<CCAudio>())
{
    m_voiceLimiter.Reset();
    m_musicLimiter.Reset();
}

CPlayerModule::~CPlayerModule()
{
    VLOG_DEBUG("~CPlayerModule");
    if (m_pAudio) {
        m_pAudio->stopQueue();
        m_pAudio.reset();
    }
}

void CPlayerModule::Release()
{
    // The destructor is private, so this is how a module ends; neither the pointer nor a member
    // may be used afterwards.
    delete this;
}

void CPlayerModule::InitPlayer(const std::string& musicPath)
{
    m_strMusicPath = musicPath;
    m_pAudio->openFile(musicPath);
}

std::shared_ptr<LrcView> CPlayerModule::InitPlayerWithLrc(const std::string& musicPath, const std::string& lrcPath,
                                                          ui::UIView*, int32_t x, int32_t y, int32_t width,
                                                          int32_t height)
{
    m_strMusicPath = musicPath;
    // An empty lyric path keeps the one given earlier, and LoadLyrics then loads that again.
    if (!lrcPath.empty())
        m_strLrcPath = lrcPath;
    m_lrcView = ui::make<LrcView>(ui::Rect(x, y, width, height));
    m_pAudio->openFile(musicPath);
    LoadLyrics();
    return m_lrcView;
}

void CPlayerModule::LoadLyrics()
{
    // Needs both a path and a view, so InitPlayerWithLrc makes the view before calling this.
    if (!m_strLrcPath || !m_lrcView)
        return;
    m_songDownloadManager = std::make_unique<SongDownloadManager>();
    const std::string& path = *m_strLrcPath;
    auto endsWith = [&path](const std::string& suffix) {
        // The length test comes first because the subtraction is unsigned and would wrap on a path
        // shorter than the suffix. The match is case-sensitive: ".MDM" loads nothing.
        return path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    if (endsWith(".mdm"))
        m_lrcView->setSoundLrcString(m_songDownloadManager->getMdmData(path));
    else if (endsWith(".rar"))
        m_lrcView->setSoundLrcString(m_songDownloadManager->getXMLData(path));
    m_lrcView->dataInit();
}

void CPlayerModule::StartPlay()
{
    m_pAudio->startQueue(false);
}

void CPlayerModule::StopPlay()
{
    m_pAudio->stopQueue();
    // Drops only the module's share; a caller still holding the view keeps it alive, but
    // LoadLyrics no longer reaches it.
    m_lrcView.reset();
}

void CPlayerModule::PausePlay()
{
    m_pAudio->pauseQueue();
}

void CPlayerModule::ResumePlay()
{
    m_pAudio->startQueue(true);
}

void CPlayerModule::SetCurrentTime(int32_t milliseconds)
{
    m_pAudio->seekTo(milliseconds);
}

double CPlayerModule::GetCurrentTime()
{
    return m_pAudio ? m_pAudio->getCurrentTime() : 0;
}

int32_t CPlayerModule::GetTotalDuration()
{
    return m_pAudio ? m_pAudio->getDuration() : 0;
}

void CPlayerModule::SetMusicVolume(float dB)
{
    // One setting serves both paths: the queue being heard and the music limiter of the mix. -6 dB
    // gives 0.5 to each.
    m_fMusicAmplitude = CommonTools::CoverDB2Amplitude(dB);
    m_pAudio->setVolume(m_fMusicAmplitude);
}

// Returns the amplitude, not the decibels, and affects only the mix.
float CPlayerModule::SetVoiceVolume(float dB)
{
    m_fVoiceAmplitude = CommonTools::CoverDB2Amplitude(dB);
    return m_fVoiceAmplitude;
}

float CPlayerModule::GetMusicVolume()
{
    return m_pAudio ? m_pAudio->getVolume() : 0;
}

float CPlayerModule::GetVoiceVolume()
{
    return m_fVoiceAmplitude;
}

bool CPlayerModule::IsPlaying()
{
    return m_pAudio && m_pAudio->mIsRunning;
}

bool CPlayerModule::IsInitialized()
{
    return m_pAudio && m_pAudio->mIsInitialized;
}

bool CPlayerModule::IsMdone()
{
    return m_pAudio && m_pAudio->mDone;
}

int32_t CPlayerModule::MixerInit(uint32_t inSampleRate, uint32_t inChannels, uint32_t outSampleRate,
                                 uint32_t outChannels)
{
    if (!m_strMusicPath) {
        VLOG_WARN("Please Init Player First!");
        return -1;
    }
    m_nInSampleRate = inSampleRate;
    m_nInChannels = inChannels;
    m_nOutSampleRate = outSampleRate;
    m_nOutChannels = outChannels;
    // Open reports no result, so the 0 below says only that a path was set.
    m_render.Open(*m_strMusicPath, int32_t(outSampleRate), int32_t(outChannels));
    return 0;
}

int32_t CPlayerModule::MixerGetMixedAudio(int16_t* voice, int32_t voiceBytes, int16_t* out, int32_t outBytes)
{
    // Past the accompaniment's end (or on a read it refuses) its band is
    // silent: what the buffer held would be the last mix, voice and all.
    if (m_render.Read(reinterpret_cast<uint8_t*>(out), outBytes) < 0 && out && outBytes > 0)
        std::fill(out, out + outBytes / 2, int16_t(0));
    // Never past either buffer.
    const int32_t n = std::max(0, std::min(voiceBytes, outBytes) / 2);
    // Each gain is applied to the caller's own buffer before the sum. Byte counts are halved into
    // samples: 4096 voice bytes and 2048 output bytes mix 1024 samples.
    m_musicLimiter.Process(out, n, m_fMusicAmplitude);
    m_voiceLimiter.Process(voice, n, m_fVoiceAmplitude);
    for (int32_t i = 0; i < n; ++i)
        out[i] = PcmMixSample(voice[i], out[i]);
    return 0;
}

void CPlayerModule::MixerUninit()
{
    m_render.Close();
}
