// The one karaoke player of the program: loads an accompaniment (and its
// lyric view), starts, pauses, resumes and stops it, and tells its delegate
// the song position every 0.1 s from a timer on the main loop that runs for
// the life of the process. Main thread only. This is the player's face; the
// sound output and the mixer of the karaoke screens grow behind it, so for
// now the position is the main loop's clock while playing.
#pragma once

#include "karaoke/HCPlayerManagerDelegate.h"
#include "karaoke/LrcView.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class HCPlayerManager {
public:
    static HCPlayerManager& defaultManager();

    void setDelegate(HCPlayerManagerDelegate* delegate) { m_delegate = delegate; }
    HCPlayerManagerDelegate* delegate() const { return m_delegate; }

    // Loads the accompaniment with its lyrics; the lyric view is placed in the
    // host view at (x, y) with the size.
    std::shared_ptr<LrcView> iniPlayerWithMusicFilePath(const std::string& musicPath, const std::string& lrcPath,
                                                        const void* hostView, double x, double y,
                                                        platform::Size size);
    void initPlayerWithMusicFilePath(const std::string& musicPath);
    int32_t mixerInitWithinSampleRate(int32_t inRate, int32_t inChannels, int32_t outRate, int32_t outChannels);

    void startPlay();
    void stopPlay();
    void pausePlay();
    void resumePlay();
    void reset();

    bool isPlaying() const { return m_playing; }
    bool isMdone() const;
    bool isInitialized() const { return m_loaded; }
    double getCurrentTime() const;
    int32_t getTotalDuration() const;
    void setCurrentTime(int32_t milliseconds);
    // (file size / bit rate) x 8000 ms; 0 without a readable file or a bit rate.
    static int64_t getDurationByFileSize(const std::optional<std::string>& path, int64_t bitsPerSecond);

    void setMusicVolume(float dB) { m_musicVolume = dB; }
    void setVocieVolume(float dB) { m_voiceVolume = dB; }
    float musicVolumeDb() const { return m_musicVolume; }
    float voiceVolumeDb() const { return m_voiceVolume; }

    const std::shared_ptr<LrcView>& lrcView() const { return m_lrcView; }

    // Tests: the duration the loaded file reports, in place of probing it.
    void setModuleDurationForTesting(int32_t milliseconds) { m_moduleDuration = milliseconds; }

private:
    HCPlayerManager();
    void load(const std::string& musicPath);
    void updateLrcProgress();
    double clockMs() const;

    HCPlayerManagerDelegate* m_delegate = nullptr;
    std::optional<std::string> m_musicFilePath;
    std::shared_ptr<LrcView> m_lrcView;
    bool m_loaded = false;
    bool m_playing = false;
    int32_t m_moduleDuration = 0;  // ms, what the file reports
    double m_positionMs = 0;       // position when last paused or seeked
    double m_playStartedAt = 0;    // clock when playback last (re)started
    float m_musicVolume = 0;
    float m_voiceVolume = 0;
};
