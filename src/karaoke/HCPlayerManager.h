// The one karaoke player of the program and the only user of the player
// module: loads an accompaniment with its lyric view (returned for the caller
// to place), starts, pauses, resumes and stops it, offers the mixer, and tells
// its delegate the song position every 0.1 s from a timer on the main loop,
// advancing the lyric view while the song plays. The timer rests while no
// tick could show anything new (the song paused, stopped, ended or not
// loaded, once a tick has shown that state, and no delegate that wants more)
// and starts again on the same 0.1 s cadence as soon as one could. Each reset
// gives it a fresh module. Main thread only.
#pragma once

#include "karaoke/HCPlayerManagerDelegate.h"
#include "karaoke/LrcView.h"
#include "karaoke/player/IPlayerModule.h"
#include "platform/CallbackScope.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class HCPlayerManager {
public:
    // The platform's name of the headphones output.
    static constexpr const char* kHeadphonesPort = "Headphones";

    static HCPlayerManager& defaultManager();

    // Tests: what makes the next module (null: the real one).
    using ModuleFactory = std::function<IPlayerModule*()>;
    static void setModuleFactory(ModuleFactory factory);

    void setDelegate(HCPlayerManagerDelegate* delegate);
    HCPlayerManagerDelegate* delegate() const { return m_delegate; }
    // A delegate that answered it was idle wants the position again; any
    // thread (the timer starts on the main loop).
    void delegateWantsCurrentTime();

    void initPlayerWithMusicFilePath(const std::string& musicPath);
    // The lyric view framed at (x, y) with the size in whole points; the host
    // view is not used.
    std::shared_ptr<LrcView> iniPlayerWithMusicFilePath(const std::string& musicPath, const std::string& lrcPath,
                                                        ui::UIView* hostView, double x, double y,
                                                        platform::Size size);
    void reset();

    void startPlay();
    void stopPlay();
    void pausePlay();
    void resumePlay();
    void setCurrentTime(int32_t milliseconds);
    double getCurrentTime() const;
    // The module's duration, halved when it is more than about 1.9 times the
    // estimate from the file's size at 64 kbit/s.
    int32_t getTotalDuration() const;
    // (file size / bit rate) x 8000 ms; 0 without a readable file or a bit rate.
    static int64_t getDurationByFileSize(const std::optional<std::string>& path, int64_t bitsPerSecond);

    void setMusicVolume(float dB);
    void setVocieVolume(float dB);
    float getMusicVolume() const;
    float getVocieVolume() const;

    bool isPlaying() const;
    bool isInitialized() const;
    bool isMdone() const;

    // Always 0, also when the module refuses.
    int32_t mixerInitWithinSampleRate(int32_t inRate, int32_t inChannels, int32_t outRate, int32_t outChannels);
    int32_t mixerGetMixedAudio(int16_t* voice, int32_t voiceBytes, int16_t* out, int32_t outBytes);
    void mixerUninit();

    void setAudioPortType(std::string port) { m_audioPortType = std::move(port); }
    bool isHeadphonesModel() const { return m_audioPortType == kHeadphonesPort; }

    const std::shared_ptr<LrcView>& lrcView() const { return m_lrcView; }
    const std::optional<std::string>& musicFilePath() const { return m_musicFilePath; }
    IPlayerModule* module() const { return m_pModule; }

private:
    HCPlayerManager();
    void updateLrcProgress();
    void makeModule();
    // What a tick shows of the player.
    struct Seen {
        bool playing = false;
        bool done = false;
        double position = 0;
        bool operator==(const Seen&) const = default;
    };
    Seen seenNow() const;
    // Whether a tick now could show anything new.
    bool wantsProgress() const;

    uint64_t m_progressTimer = 0;  // 0 while resting
    bool m_tickOwed = false;       // a call since the last tick may have changed what it shows
    std::optional<Seen> m_lastSeen;  // at the last tick
    IPlayerModule* m_pModule = nullptr;
    std::optional<std::string> m_musicFilePath;
    std::string m_audioPortType;
    std::shared_ptr<LrcView> m_lrcView;
    HCPlayerManagerDelegate* m_delegate = nullptr;
    // Last, so it goes first. The one player serves every user in turn, and
    // whoever's song it plays stops it (a room that goes stops its song), so
    // its tick does not end with a session.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
