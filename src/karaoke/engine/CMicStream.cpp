/*
 * Turns microphone samples into pitches and sentence scores. `PutSamples` fills the frame buffer
 * and advances the sample count, `UpdateTime` turns that count into seconds, and `Tick` analyzes a
 * frame and feeds its pitch to the score logic. A tick does its work only after `Start`, with a
 * song attached, and it goes by the time of the last `UpdateTime`.
 */
#include "karaoke/engine/CMicStream.h"

#include <cmath>

CMicStream::~CMicStream()
{
    Stop();
}

void CMicStream::SetContext(SongLogger* logger, IScoreListener* listener)
{
    m_logger = logger;
    m_listener = listener;
}

void CMicStream::Start(int32_t sampleRate, int64_t samplesReceived)
{
    if (sampleRate <= 0)
        return;
    m_sampleRate = sampleRate;
    m_samplesReceived = samplesReceived;
    m_nextTick = FIRST_TICK;
    // Built before the lock is taken, so the audio thread waits only for the pointer swap.
    auto frames = std::make_unique<VoiceFrameBuffer>(double(sampleRate));
    frames->Clear();
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        m_frames = std::move(frames);
    }
    // Set last: until then `PutSamples` drops its data.
    m_running = true;
}

bool CMicStream::SetShiftThreshold(float value)
{
    if (!m_logic)
        return false;
    m_logic->SetShiftThreshold(value);
    return true;
}

void CMicStream::Stop()
{
    // A `PutSamples` call already past its running check is stopped by its second check, the one
    // for the buffer under the lock.
    m_running = false;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        m_frames.reset();
    }
    // The destructor comes through here too, so a listener that is set must outlive the stream.
    if (m_listener)
        m_listener->OnStop();
}

void CMicStream::PutSamples(const uint8_t* data, int32_t length)
{
    if (!m_running || !data || length <= 0)
        return;
    // Whole 16-bit samples only; a stray last byte would shift every sample.
    const size_t bytes = size_t(length) & ~size_t(1);
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        if (!m_frames)
            return;
        m_frames->Put(data, bytes);
    }
    m_samplesReceived += int64_t(bytes / 2);
}

std::vector<int16_t> CMicStream::CopyWindow()
{
    std::lock_guard<std::mutex> guard(m_frameLock);
    return m_frames ? m_frames->GetWindow() : std::vector<int16_t>();
}

void CMicStream::AttachSong(const Song* song)
{
    m_song = song;
    m_logic = std::make_unique<MODI_AudioLogic>();
    m_logic->Attach(song, m_logger);
}

void CMicStream::DetachSong()
{
    m_logic.reset();
    m_song = nullptr;
}

float CMicStream::VoicePitch(float frequency)
{
    // The logarithm needs a positive frequency. 220 Hz gives 12 x -1 + 81 = 69.
    return frequency > 0 ? float(12.0 * std::log2(frequency / 440.0) + 81.0) : 0.0f;
}

float CMicStream::UpdateTime()
{
    const int64_t received = m_samplesReceived;
    m_now = received > 512 && m_sampleRate > 0 ? float(double(received) / m_sampleRate) : 0.0f;
    return m_now;
}

void CMicStream::Tick()
{
    if (!m_running || !m_logic || m_now < m_nextTick)
        return;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        if (!m_frames)
            return;
        m_frames->TakeFrame();
    }
    // The analyzer runs outside the lock; only this thread replaces the
    // buffer.
    const float frequency = m_frames->Analyze();
    const float pitch = VoicePitch(frequency);

    m_logic->SetPitch(pitch);
    while (!m_logic->CatchUp(m_now)) {
    }
    while (!m_logic->Step(m_now)) {
    }
    int32_t outputPitch = 0;
    const MODI_AudioLogic::ScoreRecord& record = m_logic->Result(&outputPitch);
    if (m_listener)
        m_listener->OnPitch(m_now, outputPitch);
    if (record.sentence >= 0) {
        // The record holds hundredths: 8750 becomes 87.5.
        m_score.match = float(record.match) / 100.0f;
        m_score.points = float(record.points) / 100.0f;
        m_score.finalScore = record.finalScore;
        // The grade scale is turned round: a record grade of 1 is reported as 5.
        m_score.grade = uint8_t(6 - record.grade);
        m_score.combo = int16_t(record.combo);
        if (m_listener)
            m_listener->OnSentenceScore(record.sentence, m_score);
    }
    // Counted from now, not from the time the tick was due, so a late call causes no burst: a tick
    // due at 0.2 s but run at 0.35 s puts the next at 0.45 s.
    m_nextTick = m_now + TICK;
}
