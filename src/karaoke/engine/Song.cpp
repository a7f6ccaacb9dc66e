/*
 * Builds a song as four chains, each a vector owning its elements plus links between neighbours,
 * and follows play time through three of them. Loading appends in order; the division must be set
 * before a second tempo record is added or a tick is converted. Appending a note, word or sentence
 * makes it the current one, so `Rewind` goes back to the first ones. `Update` then walks step by
 * step from wherever the current elements stand.
 */
#include "karaoke/engine/Song.h"

#include <algorithm>
#include <iterator>

Song::Song(std::string name) : m_name(std::move(name)) {}

namespace {

// Links an element behind the last one of its chain.
template <typename T>
T* Append(std::vector<std::unique_ptr<T>>& chain, std::unique_ptr<T> element)
{
    // Taken before the move empties `element`. The object stays put when the vector grows, so
    // links and current pointers stay valid.
    T* added = element.get();
    if (!chain.empty()) {
        chain.back()->m_next = added;
        added->m_prev = chain.back().get();
    }
    chain.push_back(std::move(element));
    return added;
}

template <typename T>
T* ElementAt(const std::vector<std::unique_ptr<T>>& chain, int32_t index)
{
    if (index < 0 || size_t(index) >= chain.size())
        return nullptr;
    return chain[size_t(index)].get();
}

} // namespace

bool Song::AddNote(std::unique_ptr<SongNote> note)
{
    if (!note || note->GetStartTime() > note->GetEndTime())
        return false;
    // `m_curNote` is the last note added only until `Update` or `Rewind` moves it, so all notes
    // must be added before either. After a note from 1.0 to 2.0, a start at 2.0 passes and 1.9 is
    // refused.
    if (m_curNote && note->GetStartTime() < m_curNote->GetEndTime())
        return false;
    m_curNote = Append(m_notes, std::move(note));
    return true;
}

void Song::AddLyric(std::unique_ptr<SongLyric> lyric)
{
    m_curLyric = Append(m_lyrics, std::move(lyric));
}

void Song::AddSentence(std::unique_ptr<SongSentence> sentence)
{
    m_curSentence = Append(m_sentences, std::move(sentence));
}

void Song::AddTempo(std::unique_ptr<SongTempo> tempo)
{
    if (m_tempos.empty()) {
        tempo->m_time = 0;
    } else {
        const SongTempo& before = *m_tempos.back();
        // The ticks are subtracted as doubles so that a lower tick gives a negative step instead
        // of wrapping. With division 480 and tempo 500000, a record 960 ticks later lies 1 s
        // later.
        tempo->m_time = before.m_time + (double(tempo->m_tick) - double(before.m_tick)) * before.m_tempo /
                                            m_division / 1000000.0;
    }
    // Adding ticks 0, 960, 480 leaves 0 and 480 here. This keeps the list sorted, which the binary
    // search in `TickToTime` needs.
    while (!m_tempoSteps.empty() && m_tempoSteps.back()->m_tick >= tempo->m_tick)
        m_tempoSteps.pop_back();
    m_tempoSteps.push_back(tempo.get());
    Append(m_tempos, std::move(tempo));
}

double Song::TickToTime(uint32_t tick) const
{
    // Every event of a track after the first lies before most of a long
    // tempo map: a walk back from its end made a song's load quadratic.
    const auto after = std::upper_bound(m_tempoSteps.begin(), m_tempoSteps.end(), tick,
                                        [](uint32_t t, const SongTempo* record) { return t < record->m_tick; });
    if (after == m_tempoSteps.begin())
        return 0;
    const SongTempo& record = **std::prev(after);
    return record.m_time + double(tick - record.m_tick) * record.m_tempo / m_division / 1000000.0;
}

void Song::SetCounts(int32_t notes, int32_t lyrics, int32_t sentences, int32_t tempos)
{
    m_noteCount = notes;
    m_lyricCount = lyrics;
    m_sentenceCount = sentences;
    m_tempoCount = tempos;
}

void Song::Widen(const SongNote& note)
{
    m_maxKey = std::max(m_maxKey, note.m_key);
    m_minKey = std::min(m_minKey, note.m_key);
    const float length = float(note.m_endTime - note.m_startTime);
    m_longestNote = std::max(m_longestNote, length);
    // The shortest length starts at 4 s, so a song of 5 s notes still reports 4.
    m_shortestNote = std::min(m_shortestNote, length);
}

SongNote* Song::NoteAt(int32_t index) const
{
    return ElementAt(m_notes, index);
}

SongLyric* Song::LyricAt(int32_t index) const
{
    return ElementAt(m_lyrics, index);
}

SongSentence* Song::SentenceAt(int32_t index) const
{
    return ElementAt(m_sentences, index);
}

void Song::Rewind()
{
    m_curNote = GetFirstNote();
    m_curLyric = GetFirstLyric();
    m_curSentence = GetFirstSentence();
}

void Song::RewriteAttributes()
{
    for (auto it = m_sentences.rbegin(); it != m_sentences.rend(); ++it) {
        if ((*it)->m_type != SongSentence::TYPE_RESERVED)
            continue;
        // Changes the value only where the key exists; a sentence without it still ends the
        // search.
        for (auto& [key, value] : (*it)->m_attributes)
            if (key == "@type=")
                value = "4";
        return;
    }
}

namespace {

// One walk over a chain of spans: forward past the spans that ended, back over
// those that have not; false when the time lies in a gap, which ends the whole
// update there.
template <typename T>
bool MoveSpan(T*& current, double time)
{
    // Between spans 1 to 2 and 3 to 4, time 2.5 reached from the first stops here with false and
    // the first still current. With the second already current, neither loop moves and the answer
    // is true.
    while (current->m_next && time > current->GetEndTime()) {
        if (time < current->m_next->GetStartTime())
            return false;
        current = current->m_next;
    }
    while (current->m_prev && time < current->m_prev->GetEndTime()) {
        const bool inside = time > current->GetStartTime() && time < current->GetEndTime();
        const bool inGapAfter = time > current->GetEndTime() && current->m_next &&
                                time < current->m_next->GetStartTime();
        if (inside || inGapAfter)
            return false;
        current = current->m_prev;
    }
    return true;
}

} // namespace

bool Song::UpdateNotes(float time)
{
    return MoveSpan(m_curNote, time);
}

void Song::UpdateLyrics(float time)
{
    // The current word is the next one to start: with starts 1, 2 and 3, time 1.5 gives the second
    // from either direction. After the last start the last word stays current.
    while (m_curLyric->m_next && time > m_curLyric->m_startTime)
        m_curLyric = m_curLyric->m_next;
    while (m_curLyric->m_prev && time < m_curLyric->m_prev->m_startTime)
        m_curLyric = m_curLyric->m_prev;
}

void Song::UpdateSentences(float time)
{
    MoveSpan(m_curSentence, time);
}

void Song::Update(float time)
{
    if (!m_curNote || !m_curLyric)
        return;
    // Notes go first because their answer gates the rest: when it is false, word and sentence keep
    // their places.
    if (!UpdateNotes(time))
        return;
    UpdateLyrics(time);
    // A song without sentences has no sentence to follow.
    if (m_curSentence)
        UpdateSentences(time);
}
