/*
 * Scores singing one sentence at a time. For each tick the caller gives the pitch to SetPitch,
 * then repeats CatchUp and Step until they answer true, and reads the outcome with Result. Step
 * lays out the sentence's melody as nodes, adds voice nodes linked by name to the notes they hit,
 * and at the sentence's end compares linked voice time with note time. The same folding that
 * brings a voice into the melody's octave also feeds the estimate of the singer's key shift and
 * the octave counts that steer the displayed pitch.
 */
#include "karaoke/engine/MODI_AudioLogic.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kVoiced = 1.0f;
// Rap notes and the voice nodes that hit them share this one key, because rap is matched by time
// alone.
constexpr int32_t kRapKey = 79;
constexpr float kShortestSung = 0.04f;

int32_t Nearest(float value)
{
    return int32_t(value + 0.5f);
}

} // namespace

MODI_AudioLogic::MODI_AudioLogic() = default;
MODI_AudioLogic::~MODI_AudioLogic() = default;

// The song is borrowed and must outlive its use here.
void MODI_AudioLogic::Attach(const Song* song, void* context)
{
    m_context = context;
    m_song = song;
    m_cursor = std::make_unique<SongCursor>(song);
    m_songSeconds = 0;
    for (int32_t i = 0; i < m_cursor->GetSentenceCount(); ++i) {
        float start = 0;
        float end = 0;
        if (!m_cursor->GetSentence(i, nullptr, nullptr, &start, &end, nullptr, nullptr))
            continue;
        // Whole seconds, cut off, but at least 1 per sentence: 3.9 s counts as 3 and 0.4 s as 1.
        // Points divides by this sum, so sentence lengths must be cut the same way there.
        const int32_t seconds = int32_t(end - start);
        m_songSeconds += seconds == 0 ? 1 : seconds;
    }
    m_noteCursor = song ? song->GetFirstNote() : nullptr;
    m_targetKey = m_noteCursor ? m_noteCursor->m_key : 0;
    m_lastOutputPitch = 0;
}

// A negative value ends the key search and drops a shift already found. Other values only replace
// the threshold; a finished search does not start again.
void MODI_AudioLogic::SetShiftThreshold(float value)
{
    if (value < 0) {
        m_shiftState = -1;
        m_keyShift = 0;
    } else {
        m_shiftThreshold = value;
    }
}

void MODI_AudioLogic::SetPitch(float pitch)
{
    // The shift found so far comes off first, so matching and display both work in the melody's
    // key.
    m_voicePitch = pitch - float(m_keyShift);
    m_outputPitch = Nearest(pitch - float(m_keyShift));
    // Forgets the previous tick's score, so that Result reports a sentence only in the tick that
    // scored it.
    m_record.sentence = -1;
}

float MODI_AudioLogic::Tolerance(int32_t key)
{
    if (key == m_toleranceKey)
        return m_tolerance;
    // Two semitones from key 60 up, wider below and capped at 4: key 48 gives 1 + 2 = 3, while key
    // 36 gives about 2.46, over the limit, and so 4.
    float tolerance = 2.0f;
    if (key < 60) {
        const float y = std::pow(float(60 - key) / 12.0f, 1.2999999523162842f);
        tolerance = y <= 2.0f ? y + 2.0f : 4.0f;
    }
    m_toleranceKey = key;
    m_tolerance = tolerance;
    return tolerance;
}

bool MODI_AudioLogic::CatchUp(float time)
{
    if (!m_noteCursor || time < m_noteCursor->m_startTime)
        return true;
    // The tick itself falls inside this note, so the ordinary step covers it and no extra one is
    // needed.
    if (time <= m_noteCursor->m_endTime) {
        m_noteCursor = m_noteCursor->m_next;
        return true;
    }
    // A note passed between two ticks is stepped at its middle.
    m_record.sentence = -1;
    const float middle = float((m_noteCursor->m_startTime + m_noteCursor->m_endTime) / 2.0);
    // Step answers false each time it moves to the next sentence, so the loop ends at the sentence
    // that holds this time, or at the last one.
    while (!Step(middle)) {
    }
    m_noteCursor = m_noteCursor->m_next;
    return false;
}

bool MODI_AudioLogic::ReadSentence(SentenceSpan& span)
{
    if (!m_cursor || m_sentenceIndex >= m_cursor->GetSentenceCount())
        return false;
    return m_cursor->GetSentence(int32_t(m_sentenceIndex), &span.rap, nullptr, &span.start, &span.end, nullptr,
                                 nullptr);
}

float MODI_AudioLogic::NodeWeight(const SentenceSpan& span) const
{
    const float length = span.end - span.start;
    // Guards the division for a sentence of almost no length; otherwise a 4 s sentence weighs
    // 0.25.
    return length <= 0.00001f ? 100000.0f : 1.0f / length;
}

MODI_Pitch* MODI_AudioLogic::CreateNode(const SentenceSpan& span, int32_t family, int32_t kind, int32_t key)
{
    // Create returns null for an unknown family and kind, and there is no check here, so callers
    // must pass a valid pair. The node set owns the node, which lives until ReleaseAll.
    MODI_Pitch* node = m_nodes.Create(MODI_Pitch::MakeName(), family, kind);
    node->SetKeyRange(float(m_song->GetMinKey() - 5), float(m_song->GetMaxKey() + 5));
    node->SetWeight(NodeWeight(span));
    node->SetKey(key);
    node->SetSentenceStart(span.start);
    return node;
}

void MODI_AudioLogic::BuildMelody(const SentenceSpan& span)
{
    // These defaults form an empty range, so the loop does nothing if the range is not filled in.
    int32_t first = 0;
    int32_t last = -1;
    m_cursor->GetSentenceNoteRange(int32_t(m_sentenceIndex), &first, &last);
    const int32_t family = span.rap ? PitchNodeSet::FAMILY_RAP : PitchNodeSet::FAMILY_ORDINARY;
    for (int32_t number = first; number <= last; ++number) {
        uint32_t key = 0;
        float start = 0;
        float end = 0;
        if (!m_cursor->GetNote(number, &key, &start, &end))
            continue;
        MODI_Pitch* node = CreateNode(span, family, MODI_Pitch::KIND_MELODY, span.rap ? kRapKey : int32_t(key));
        node->SetActive(1);
        node->SetStart(start);
        node->SetEnd(end);
        if (!span.rap)
            node->SetMarkA(1);
        node->Hook7();
    }
}

void MODI_AudioLogic::SampleKeyShift(float pitch, int32_t key)
{
    // One step can fold the pitch twice, in ContinueVoiceNode and again in NewVoiceNode; the state
    // lets only the first count as a sample.
    if (m_shiftState != 0)
        return;
    m_shiftState = 1;
    // A voice sings the melody in its own octave (a voice on the notes'
    // frequencies reads 12 above their keys), and folding puts any octave
    // onto the key: only the offset within the octave is the singer's key.
    // The octaves the fold would take come off before the outlier test, and
    // only the offset within the octave counts, so that a song sung three
    // semitones high is found as +3, not lost past the top of the
    // accumulators as 15, and high and low transpositions weigh alike.
    float offset = pitch - float(key);
    for (int i = 0; i < 2 && offset >= 8.0f; ++i)
        offset -= 12.0f;
    for (int i = 0; i < 2 && offset <= -8.0f; ++i)
        offset += 12.0f;
    // A lone wild reading is skipped, but a second in a row is accepted. An offset of 45 becomes
    // 21 after two octaves and is still beyond 18.
    if (!m_outlier && std::fabs(offset) > 18.0f) {
        m_outlier = true;
        return;
    }
    m_outlier = false;
    // Keys wrap at the octave: a shift is as far from an offset as the
    // nearest of its octaves, so that a voice wavering about a tritone
    // (offsets both sides of +-6) counts for that shift as a voice about any
    // other shift does.
    for (int i = 0; i < 25; ++i) {
        // Offset 5.8 against shift -6 is 11.8 apart, which wraps to -0.2, nearly a perfect fit.
        float off = offset - float(i - 12);
        off -= 12.0f * std::round(off / 12.0f);
        m_shiftSums[size_t(i)] += std::min(off * off, 100.0f);
    }
    if (++m_shiftSamples < SHIFT_SAMPLES)
        return;
    // The shifts within half an octave either way: the others are the same
    // keys an octave off.
    const auto smallest = std::min_element(m_shiftSums.begin() + 6, m_shiftSums.begin() + 19);
    // With the default threshold of 6.5 the sum must stay below 910 over 141 samples, about 6.5
    // squared semitones each; otherwise no shift is assumed. Index 15 means +3.
    m_keyShift = *smallest < 140.0f * m_shiftThreshold ? int32_t(smallest - m_shiftSums.begin()) - 12 : 0;
    m_shiftState = -1;
}

float MODI_AudioLogic::Fold(float pitch, int32_t key)
{
    // Sampled before folding, since the estimate does its own octave reduction.
    SampleKeyShift(pitch, key);
    int32_t moved = 0;
    // Pitch 75 against key 60 is 15 too high, so one octave comes off, leaving 63 and a count
    // under -1. At most two octaves are moved either way.
    for (int i = 0; i < 2 && pitch - float(key) >= 8.0f; ++i, --moved)
        pitch -= 12.0f;
    for (int i = 0; i < 2 && pitch - float(key) <= -8.0f; ++i, ++moved)
        pitch += 12.0f;
    ++m_octaveCounts[size_t(std::clamp(moved, -2, 2) + 2)];
    ++m_octaveTotal;
    return pitch;
}

bool MODI_AudioLogic::FoldAndSnap(const MODI_Pitch& target, float& pitch)
{
    m_targetKey = target.GetKey();
    pitch = Fold(pitch, m_targetKey);
    // On a miss the caller still gets the folded pitch, and m_targetKey has already changed.
    if (std::fabs(float(m_targetKey) - pitch) > Tolerance(m_targetKey))
        return false;
    pitch = float(m_targetKey);
    m_snapped = 1;
    return true;
}

void MODI_AudioLogic::NewVoiceNode(const SentenceSpan& span)
{
    float pitch = m_sungPitch;
    MODI_Pitch* target = m_nodes.MelodyNodeAt(m_now);
    int32_t kind = MODI_Pitch::KIND_VOICE_OFF;
    if (target) {
        FoldAndSnap(*target, pitch);
        if (target->GetKey() == Nearest(pitch))
            kind = MODI_Pitch::KIND_VOICE_ON;
    }
    const MODI_Pitch* lastEnding = m_nodes.LastEndingVoiceNode();
    MODI_Pitch* node = CreateNode(span, PitchNodeSet::FAMILY_ORDINARY, kind, Nearest(pitch));
    node->SetActive(0);
    float start = std::max(m_now, span.start);
    if (kind == MODI_Pitch::KIND_VOICE_ON) {
        // A hit is credited from the note's start, unless an earlier voice ended after that. Then
        // it starts a third of the way from that end to now: an end at 10.3 and now at 10.6 give
        // 10.4.
        start = target->GetStart();
        if (lastEnding && lastEnding->GetEnd() > target->GetStart())
            start = lastEnding->GetEnd() + (m_now - lastEnding->GetEnd()) / 3.0f;
        // Linked both ways: ContinueVoiceNode checks the voice's side to see that it is still on
        // the same note, and ScoreSentence follows the note's side.
        node->SetLinkedName(target->GetName());
        target->AddLink(node->GetName());
    }
    node->SetStart(start);
    node->SetEnd(start);
    node->Hook7();
    m_newVoiceSegment = 0;
}

void MODI_AudioLogic::EndVoiceNode(MODI_Pitch& node)
{
    // Called again on each step that prolongs the voice, so the end keeps moving; the node becomes
    // active once it is longer than kShortestSung.
    node.SetEnd(m_now);
    if (node.GetEnd() - node.GetStart() > kShortestSung)
        node.SetActive(1);
}

void MODI_AudioLogic::ContinueVoiceNode(const SentenceSpan& span)
{
    MODI_Pitch* voice = m_nodes.LastVoiceNode();
    if (!voice) {
        NewVoiceNode(span);
        return;
    }
    MODI_Pitch* target = m_nodes.MelodyNodeAt(m_now);
    float pitch = m_sungPitch;
    if (voice->GetKind() == MODI_Pitch::KIND_VOICE_OFF) {
        if (target && target->GetKey() != voice->GetKey()) {
            FoldAndSnap(*target, pitch);
            if (voice->GetKey() == Nearest(pitch))
                EndVoiceNode(*voice);
            else
                NewVoiceNode(span);
        } else if (target) {
            // The voice already holds the note's key, so a fresh node gets the chance to be linked
            // to the note.
            NewVoiceNode(span);
        } else {
            EndVoiceNode(*voice);
            if (voice->GetKey() != Nearest(pitch))
                NewVoiceNode(span);
        }
        return;
    }
    // The name is compared as well as the key, so that a repeated note of the same key gets its
    // own voice node.
    if (target && target->GetKey() == voice->GetKey() && target->GetName() == voice->GetLinkedName()) {
        // The end moves about two thirds of the way to now: from 10.0 at time 10.3 to about 10.2.
        voice->SetEnd(0.667f * m_now + 0.333f * voice->GetEnd());
        voice->SetActive(1);
        if (!FoldAndSnap(*target, pitch))
            NewVoiceNode(span);
        return;
    }
    // Off its note: the voice counts to the end of the note it sang.
    if (target)
        FoldAndSnap(*target, pitch);
    // ScoreSentence reads -1 as the end of the linked note, and LastEndingVoiceNode passes over
    // it.
    voice->SetEnd(-1.0f);
    voice->SetActive(1);
    NewVoiceNode(span);
}

void MODI_AudioLogic::RapMatch(const SentenceSpan& span)
{
    MODI_Pitch* hit = m_nodes.RapNodeAt(m_now);
    if (!hit) {
        // Voice outside the rap notes uses up its segment: the singer must fall silent before
        // another note can be hit.
        m_newVoiceSegment = 0;
        return;
    }
    // A second link to the same note would count its time twice.
    if (hit == m_lastRapNode)
        return;
    MODI_Pitch* node = CreateNode(span, PitchNodeSet::FAMILY_RAP, MODI_Pitch::KIND_VOICE_ON, kRapKey);
    node->SetActive(1);
    // A hit earns the note's whole span, however briefly the voice sounded.
    node->SetStart(hit->GetStart());
    node->SetEnd(hit->GetEnd());
    node->SetLinkedName(hit->GetName());
    hit->AddLink(node->GetName());
    node->Hook7();
    m_lastRapNode = hit;
}

bool MODI_AudioLogic::Step(float time)
{
    m_now = time;
    SentenceSpan span;
    if (!m_song || !ReadSentence(span))
        return true;
    if (m_sentenceStartPending) {
        BuildMelody(span);
        m_sentenceStartPending = 0;
        m_newVoiceSegment = 1;
    }
    m_snapped = 0;
    // Allows one new key sample in this step, unless the search is over.
    if (m_shiftState != -1)
        m_shiftState = 0;

    if (span.rap) {
        if (m_voicePitch > kVoiced && m_newVoiceSegment)
            RapMatch(span);
        else if (m_voicePitch <= kVoiced)
            m_newVoiceSegment = 1;
    } else {
        m_sungPitch = m_voicePitch;
        if (m_voicePitch > kVoiced) {
            if (m_newVoiceSegment)
                NewVoiceNode(span);
            else
                ContinueVoiceNode(span);
        } else {
            m_newVoiceSegment = 1;
        }
    }
    ComputeOutputPitch();

    // A sentence is scored once, at the first step at or past its end. The last sentence stays
    // current afterwards, and the cleared flag keeps it from being scored again.
    if (span.end > time) {
        if (m_scorePending)
            return true;
    } else if (m_scorePending) {
        ScoreSentence(int32_t(span.end - span.start));
        m_scorePending = 0;
    }
    if (m_sentenceIndex + 1 < m_cursor->GetSentenceCount()) {
        ++m_sentenceIndex;
        m_nodes.ReleaseAll();
        // The release just freed the node this pointed to; a new node could reuse the address and
        // be taken for one already hit.
        m_lastRapNode = nullptr;
        m_sentenceStartPending = 1;
        m_newVoiceSegment = 1;
        m_scorePending = 1;
        // Asks the caller to step the same time again, now against the new sentence.
        return false;
    }
    return true;
}

void MODI_AudioLogic::ComputeOutputPitch()
{
    if (m_sungPitch < 1.0f)
        m_outputPitch = 0;
    else if (m_outputPitch == 0)
        m_outputPitch = Nearest(m_sungPitch);

    // A voice that keeps being folded the same way is shown in its octave.
    // Silence stays silence: no correction turns it into a pitch.
    int32_t correction = 0;
    // Needs ten folds, and 68 percent of them in one direction. Of 20 folds, 2 by two octaves down
    // and 12 by one make 14, above 13.6, so the display drops one octave.
    if (m_octaveTotal >= 10 && m_outputPitch != 0) {
        const float total = float(m_octaveTotal);
        const int32_t down2 = m_octaveCounts[0];
        const int32_t down = m_octaveCounts[0] + m_octaveCounts[1];
        const int32_t up2 = m_octaveCounts[4];
        const int32_t up = m_octaveCounts[3] + m_octaveCounts[4];
        if (float(down) >= 0.68f * total)
            correction = float(down2) >= 0.68f * total ? -2 : -1;
        else if (float(up) >= 0.68f * total)
            correction = float(up2) >= 0.68f * total ? 2 : 1;
    }
    m_outputPitch += 12 * correction;

    if (m_snapped) {
        m_outputPitch = m_targetKey;
        m_lastOutputPitch = m_targetKey;
    } else if (m_outputPitch == 0) {
        // The first silent step repeats the last pitch and the next one shows 0, which bridges a
        // gap of a single step.
        m_outputPitch = m_lastOutputPitch;
        m_lastOutputPitch = 0;
    } else {
        // Kept within the range given to the nodes, then averaged with the previous value: 65
        // after 60 shows 62.
        m_outputPitch = std::clamp(m_outputPitch, m_song->GetMinKey() - 5, m_song->GetMaxKey() + 5);
        if (m_lastOutputPitch != 0)
            m_outputPitch = (m_outputPitch + m_lastOutputPitch) / 2;
        m_lastOutputPitch = m_outputPitch;
    }
}

int32_t MODI_AudioLogic::Grade(int32_t match)
{
    // Grade 1 is the best and 5 the worst. Upper bounds are inclusive: 70 gives 2, 71 gives 1.
    if (match < 0)
        return 0;
    if (match <= 10)
        return 5;
    if (match <= 30)
        return 4;
    if (match <= 50)
        return 3;
    if (match <= 70)
        return 2;
    return 1;
}

int32_t MODI_AudioLogic::NextCombo(int32_t combo, int32_t grade)
{
    if (grade == 1 || grade == 2)
        return combo + 1;
    // Grade 3 holds the combo; a worse one resets it.
    return grade == 3 ? combo : 0;
}

int32_t MODI_AudioLogic::Points(int32_t match, int32_t seconds, int32_t songSeconds, int32_t combo, int32_t total)
{
    if (songSeconds <= 0)
        return 0;
    // The sentence's share of 10000 by length: 5 s of 200 s is 250, and a match of 80 makes 200
    // points. Zero seconds count as one, as in Attach.
    const float base = (seconds == 0 ? 10000.0f : 10000.0f * float(seconds)) / float(songSeconds);
    int32_t points = int32_t(base * float(match) / 100.0f);
    if (combo >= 2 && total <= 7499) {
        // Combo 5 raises 200 points to 220; the bonus may not lift a sentence above 110 percent of
        // its share.
        points = int32_t(points * (1.0 + combo / 50.0));
        if (float(points) > base * 1.1f)
            points = int32_t(base * 1.1f);
        if (total >= 7001)
            points = int32_t(points * 0.9);
        return points;
    }
    // Near the top the points shrink, so the last stretch is the hardest.
    const struct {
        int32_t from;
        double factor;
    } steps[] = {{9501, 0.4}, {9001, 0.5}, {8501, 0.6}, {8001, 0.7}, {7501, 0.8}, {7001, 0.9}};
    // The table runs downwards and the first match wins: a total of 8600 takes 0.6, turning 200
    // points into 120.
    for (const auto& step : steps)
        if (total >= step.from)
            return int32_t(points * step.factor);
    return points;
}

float MODI_AudioLogic::FinalScore(int32_t total)
{
    const float x = float(total) / 100.0f;
    // The constant is 75 to the power 1.02, so the line joins the curve without a jump at 7500.
    // The cap of 100 is reached at a total of about 9324.
    const float score = total > 7499 ? x - 75.0f + 81.76406087493594f : std::pow(x, 1.0199999809265137f);
    return std::min(score, 100.0f);
}

void MODI_AudioLogic::ScoreSentence(int32_t seconds)
{
    m_record.sentence = int16_t(m_sentenceIndex);
    float noteTotal = 0;
    float sungTotal = 0;
    for (int32_t i = 0; i < m_nodes.GetMelodyCount(); ++i) {
        const MODI_Pitch& melody = *m_nodes.MelodyAt(i);
        noteTotal += melody.GetEnd() - melody.GetStart();
        for (int32_t l = 0; l < melody.GetLinkCount(); ++l) {
            // Only linked voices count, so singing off the melody adds nothing.
            const MODI_Pitch* voice = m_nodes.FindVoiceNode(*melody.GetLink(l));
            if (!voice)
                continue;
            const float end = voice->GetEnd() < 0 ? melody.GetEnd() : voice->GetEnd();
            sungTotal += end - voice->GetStart();
        }
    }
    // Avoids dividing by zero when the sentence has no notes.
    if (noteTotal <= 0.00001f)
        noteTotal = 0.00001f;
    // Three seconds sung of four seconds of notes give 75.
    m_matchPercent = std::min(int32_t(sungTotal / noteTotal * 100.0f), 100);
    m_grade = Grade(m_matchPercent);
    // The combo is updated before the points, which depend on it, while the total is still the one
    // before this sentence.
    m_combo = NextCombo(m_combo, m_grade);
    m_sentencePoints = Points(m_matchPercent, seconds, m_songSeconds, m_combo, m_total);
    m_total = std::min(m_total + m_sentencePoints, int32_t(MAX_TOTAL));
}

const MODI_AudioLogic::ScoreRecord& MODI_AudioLogic::Result(int32_t* pitch)
{
    // Without a new score the other fields keep older values, so check the sentence first. The
    // reference stays tied to this object and changes with later ticks.
    if (m_record.sentence >= 0) {
        m_record.combo = m_combo;
        m_record.points = m_sentencePoints;
        m_record.finalScore = FinalScore(m_total);
        m_record.grade = m_grade;
        m_record.match = m_matchPercent;
    }
    if (pitch)
        *pitch = m_outputPitch;
    return m_record;
}
