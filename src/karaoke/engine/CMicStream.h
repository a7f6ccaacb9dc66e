// The mic stream: keeps the last half second of microphone samples, and on
// each tick (every 0.1 s of received audio, from 0.2 s on) runs the voice
// pitch analyzer and the singing score and tells the score listener.
// `PutSamples` comes from the audio thread; everything else, the listener's
// calls included, runs on the thread that calls the music manager's process
// operation. The frame lock is all the two threads share.
#pragma once

#include "karaoke/engine/ISMicStream.h"
#include "karaoke/engine/IScoreListener.h"
#include "karaoke/engine/MODI_AudioLogic.h"
#include "karaoke/engine/SentenceScore.h"
#include "karaoke/engine/SongLogger.h"
#include "karaoke/engine/VoiceFrameBuffer.h"

#include <atomic>
#include <memory>
#include <mutex>

class CMicStream : public ISMicStream {
public:
    static constexpr float FIRST_TICK = 0.2f;
    static constexpr float TICK = 0.1f;

    CMicStream() = default;
    ~CMicStream() override;

    // The score's pitch scale for a voice: 12 x log2(f / 440) + 81, so that
    // 440 Hz is 81 and lies an octave above its MIDI key; 0 for no voice.
    static float VoicePitch(float frequency);

    void Start(int32_t sampleRate, int64_t samplesReceived) override;
    bool SetShiftThreshold(float value) override;
    void Stop() override;
    void PutSamples(const uint8_t* data, int32_t length) override;

    void SetContext(SongLogger* logger, IScoreListener* listener);
    void AttachSong(const Song* song);
    void DetachSong();
    // Seconds of audio received (0 until more than 512 samples came).
    float UpdateTime();
    void Tick();

    bool IsRunning() const { return m_running; }
    int64_t GetSamplesReceived() const { return m_samplesReceived; }
    // A copy of the sample window, for tests.
    std::vector<int16_t> CopyWindow();

private:
    SongLogger* m_logger = nullptr;
    IScoreListener* m_listener = nullptr;
    std::atomic<bool> m_running{false};
    int32_t m_sampleRate = 0;
    std::atomic<int64_t> m_samplesReceived{0};
    float m_now = 0;
    float m_nextTick = FIRST_TICK;
    std::mutex m_frameLock;  // the window and the buffer's replacement
    std::unique_ptr<VoiceFrameBuffer> m_frames;
    const Song* m_song = nullptr;
    std::unique_ptr<MODI_AudioLogic> m_logic;
    SentenceScore m_score;
};
