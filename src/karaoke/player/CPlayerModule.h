// The karaoke player module: owns the accompaniment player and the offline
// render of the mixer, makes and loads the lyric view from a ".mdm" song file
// or a ".rar" lyric file, and keeps the music and voice gains with a limiter
// each. One module serves one accompaniment; the manager makes a new one for
// the next. Main thread only.
#pragma once

#include "karaoke/lyrics/SongDownloadManager.h"
#include "karaoke/player/AccompanimentRender.h"
#include "karaoke/player/CCAudio.h"
#include "karaoke/player/IPlayerModule.h"
#include "karaoke/player/PcmLimiter.h"

#include <optional>

class CPlayerModule final : public IPlayerModule {
public:
    CPlayerModule();

    void InitPlayer(const std::string& musicPath) override;
    std::shared_ptr<LrcView> InitPlayerWithLrc(const std::string& musicPath, const std::string& lrcPath,
                                               ui::UIView* parentView, int32_t x, int32_t y, int32_t width,
                                               int32_t height) override;
    void Release() override;
    void StartPlay() override;
    void StopPlay() override;
    void PausePlay() override;
    void ResumePlay() override;
    void SetCurrentTime(int32_t milliseconds) override;
    double GetCurrentTime() override;
    int32_t GetTotalDuration() override;
    void SetMusicVolume(float dB) override;
    float SetVoiceVolume(float dB) override;
    float GetMusicVolume() override;
    float GetVoiceVolume() override;
    bool IsPlaying() override;
    bool IsInitialized() override;
    bool IsMdone() override;
    int32_t MixerInit(uint32_t inSampleRate, uint32_t inChannels, uint32_t outSampleRate,
                      uint32_t outChannels) override;
    int32_t MixerGetMixedAudio(int16_t* voice, int32_t voiceBytes, int16_t* out, int32_t outBytes) override;
    void MixerUninit() override;

    void LoadLyrics();
    CCAudio* player() { return m_pAudio.get(); }
    const std::shared_ptr<LrcView>& lrcView() const { return m_lrcView; }

private:
    ~CPlayerModule();

    std::optional<std::string> m_strMusicPath;
    std::optional<std::string> m_strLrcPath;
    std::unique_ptr<CCAudio> m_pAudio;
    std::shared_ptr<LrcView> m_lrcView;
    std::unique_ptr<SongDownloadManager> m_songDownloadManager;
    // Until the first setting: unchanged sound.
    float m_fMusicAmplitude = 1.0f;
    float m_fVoiceAmplitude = 1.0f;
    PcmLimiter m_voiceLimiter;
    PcmLimiter m_musicLimiter;
    uint32_t m_nInSampleRate = 0;
    uint32_t m_nInChannels = 0;
    uint32_t m_nOutSampleRate = 0;
    uint32_t m_nOutChannels = 0;
    AccompanimentRender m_render;
};
