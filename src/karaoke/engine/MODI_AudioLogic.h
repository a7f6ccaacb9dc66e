// The singing score: follows the loaded song sentence by sentence, turns the
// melody and the singer's pitch (a semitone value every 0.1 s of audio) into
// pitch nodes, and at each sentence's end computes how much of the melody was
// sung on pitch, a grade, points, a combo and the running total behind the
// displayed score. Owned and driven by the mic stream, on the thread that
// calls the music manager's process operation; nothing else may touch it.
#pragma once

#include "karaoke/engine/PitchNodeSet.h"
#include "karaoke/engine/Song.h"
#include "karaoke/engine/SongCursor.h"

#include <array>
#include <cstdint>
#include <memory>

class MODI_AudioLogic {
public:
    struct ScoreRecord {
        int16_t sentence = -1;  // -1 when no sentence was scored in this tick
        int32_t combo = 0;
        int32_t points = 0;
        float finalScore = 0;
        int32_t grade = 0;
        int32_t match = 0;
    };
    static constexpr float DEFAULT_SHIFT_THRESHOLD = 6.5f;
    enum { SHIFT_SAMPLES = 141, MAX_TOTAL = 10000 };

    MODI_AudioLogic();
    virtual ~MODI_AudioLogic();
    MODI_AudioLogic(const MODI_AudioLogic&) = delete;
    MODI_AudioLogic& operator=(const MODI_AudioLogic&) = delete;

    void Attach(const Song* song, void* context);
    void SetShiftThreshold(float value);
    // The pitch of this tick, before the two loops below.
    void SetPitch(float pitch);
    // Each answers true when the caller may stop calling it for this time;
    // CatchUp runs the steps of the notes passed since the last tick.
    bool CatchUp(float time);
    bool Step(float time);
    const ScoreRecord& Result(int32_t* pitch);

    // Semitones within which a pitch matches a key (cached for the last key).
    float Tolerance(int32_t key);
    int32_t GetKeyShift() const { return m_keyShift; }
    int32_t GetTotal() const { return m_total; }
    int32_t GetSongSeconds() const { return m_songSeconds; }
    // How often the voice was folded by `octaves` (-2 to +2).
    int32_t GetOctaveCount(int32_t octaves) const { return m_octaveCounts[size_t(octaves + 2)]; }
    const PitchNodeSet& GetNodes() const { return m_nodes; }

    // The score arithmetic, from a sentence's match percentage.
    static int32_t Grade(int32_t match);
    static int32_t NextCombo(int32_t combo, int32_t grade);
    // Points of a sentence of `seconds` whole seconds, given the combo after
    // it and the total before it.
    static int32_t Points(int32_t match, int32_t seconds, int32_t songSeconds, int32_t combo, int32_t total);
    static float FinalScore(int32_t total);

private:
    struct SentenceSpan {
        uint8_t rap = 0;
        float start = 0;
        float end = 0;
    };

    bool ReadSentence(SentenceSpan& span);
    void BuildMelody(const SentenceSpan& span);
    float NodeWeight(const SentenceSpan& span) const;
    MODI_Pitch* CreateNode(const SentenceSpan& span, int32_t family, int32_t kind, int32_t key);
    void NewVoiceNode(const SentenceSpan& span);
    void ContinueVoiceNode(const SentenceSpan& span);
    void RapMatch(const SentenceSpan& span);
    // Folds the pitch towards the target and snaps it onto the key when it
    // matches; true when it did.
    bool FoldAndSnap(const MODI_Pitch& target, float& pitch);
    float Fold(float pitch, int32_t key);
    void SampleKeyShift(float pitch, int32_t key);
    void ComputeOutputPitch();
    void ScoreSentence(int32_t seconds);
    void EndVoiceNode(MODI_Pitch& node);

    void* m_context = nullptr;
    const Song* m_song = nullptr;
    std::unique_ptr<SongCursor> m_cursor;
    PitchNodeSet m_nodes;
    MODI_Pitch* m_lastRapNode = nullptr;

    float m_voicePitch = 0;
    int32_t m_outputPitch = 0;
    int64_t m_sentenceIndex = 0;
    uint8_t m_sentenceStartPending = 1;
    uint8_t m_newVoiceSegment = 1;
    uint8_t m_scorePending = 1;
    uint8_t m_snapped = 0;
    float m_now = 0;
    float m_sungPitch = 0;

    int32_t m_combo = 0;
    int32_t m_sentencePoints = 0;
    int32_t m_total = 0;
    int32_t m_matchPercent = 0;
    int32_t m_grade = 0;
    ScoreRecord m_record;
    int32_t m_songSeconds = 0;
    const SongNote* m_noteCursor = nullptr;

    std::array<int32_t, 5> m_octaveCounts{};
    int32_t m_octaveTotal = 0;

    std::array<float, 25> m_shiftSums{};
    bool m_outlier = false;
    int32_t m_shiftSamples = 0;
    int32_t m_shiftState = 0;  // 0 idle this step, 1 sampled this step, -1 finished or off
    int32_t m_keyShift = 0;
    float m_shiftThreshold = DEFAULT_SHIFT_THRESHOLD;

    int32_t m_targetKey = 0;
    int32_t m_lastOutputPitch = 0;

    int32_t m_toleranceKey = -1000;
    float m_tolerance = 0;
};
