// The karaoke player module as its one user, the player manager, sees it:
// load an accompaniment (with its lyric view), play it, read its position and
// flags, set the gains and pull the accompaniment mixed with a voice. A module
// goes through Release, never through delete. Main thread only.
#pragma once

#include "karaoke/LrcView.h"

#include <cstdint>
#include <memory>
#include <string>

class IPlayerModule {
public:
    virtual void InitPlayer(const std::string& musicPath) = 0;
    // Returns the lyric view, framed at x, y, width, height, for the caller
    // to place; the parent view is not used.
    virtual std::shared_ptr<LrcView> InitPlayerWithLrc(const std::string& musicPath, const std::string& lrcPath,
                                                       ui::UIView* parentView, int32_t x, int32_t y, int32_t width,
                                                       int32_t height) = 0;
    virtual void Release() = 0;
    virtual void StartPlay() = 0;
    virtual void StopPlay() = 0;
    virtual void PausePlay() = 0;
    virtual void ResumePlay() = 0;
    virtual void SetCurrentTime(int32_t milliseconds) = 0;
    virtual double GetCurrentTime() = 0;
    virtual int32_t GetTotalDuration() = 0;
    virtual void SetMusicVolume(float dB) = 0;
    virtual float SetVoiceVolume(float dB) = 0;
    virtual float GetMusicVolume() = 0;
    virtual float GetVoiceVolume() = 0;
    virtual bool IsPlaying() = 0;
    virtual bool IsInitialized() = 0;
    virtual bool IsMdone() = 0;
    // 0, or -1 before a music path.
    virtual int32_t MixerInit(uint32_t inSampleRate, uint32_t inChannels, uint32_t outSampleRate,
                              uint32_t outChannels) = 0;
    // The voice (16-bit samples) mixed into out over the accompaniment; 0.
    virtual int32_t MixerGetMixedAudio(int16_t* voice, int32_t voiceBytes, int16_t* out, int32_t outBytes) = 0;
    virtual void MixerUninit() = 0;

protected:
    ~IPlayerModule() = default;
};

// A fresh module: no paths, no view, both limiters reset, a new player.
IPlayerModule* CreatePlayerModule();
