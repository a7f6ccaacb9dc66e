/*
 * Answers queries about a song by turning an index or number into an element and copying its
 * fields out. Sentences are looked up by index, words and notes by number less one, and all three
 * go through one lookup that remembers the last element per chain. The word numbers a sentence
 * yields feed the word query, whose note numbers feed the note query. The song must outlive the
 * cursor, and its chains must not change once queries begin, since remembered pointers are not
 * refreshed.
 */
#include "karaoke/engine/SongCursor.h"

namespace {

template <typename T>
void Put(T* out, T value)
{
    if (out)
        *out = value;
}

} // namespace

int32_t SongCursor::LastNoteNumber(const SongLyric& lyric)
{
    return lyric.m_lastNote ? lyric.m_lastNote->m_number : 0;
}

int32_t SongCursor::FirstNoteNumber(const SongLyric& lyric)
{
    // A word without notes gets last number 0 and first number 1, so a loop from first to last
    // runs zero times.
    return lyric.m_firstNote ? lyric.m_firstNote->m_number : LastNoteNumber(lyric) + 1;
}

namespace {

// The element at a position, walked to only when the position changed.
template <typename T>
const T* Lookup(int32_t index, int32_t count, int32_t& lastIndex, const T*& last, T* (Song::*at)(int32_t) const,
                const Song& song)
{
    // The count is the one stored by `SetCounts`, not the chain's size; past the chain's real end
    // the song returns null, which is remembered like an element. The initial index -1 can't
    // match, as negatives are turned away here.
    if (index < 0 || index >= count)
        return nullptr;
    if (index != lastIndex) {
        last = (song.*at)(index);
        lastIndex = index;
    }
    return last;
}

} // namespace

const SongSentence* SongCursor::FindSentence(int32_t index)
{
    return m_song ? Lookup(index, m_song->GetSentenceCount(), m_sentenceIndex, m_sentence, &Song::SentenceAt, *m_song)
                  : nullptr;
}

const SongLyric* SongCursor::FindLyric(int32_t number)
{
    return m_song ? Lookup(number - 1, m_song->GetLyricCount(), m_lyricIndex, m_lyric, &Song::LyricAt, *m_song)
                  : nullptr;
}

const SongNote* SongCursor::FindNote(int32_t number)
{
    return m_song ? Lookup(number - 1, m_song->GetNoteCount(), m_noteIndex, m_note, &Song::NoteAt, *m_song) : nullptr;
}

bool SongCursor::GetSentence(int32_t index, uint8_t* rap, uint8_t* intermission, float* start, float* end,
                             int32_t* firstLyric, int32_t* lastLyric)
{
    const SongSentence* sentence = FindSentence(index);
    // A sentence without a first word counts as not found, and the outputs keep their old values.
    if (!sentence || !sentence->m_firstLyric)
        return false;
    const SongLyric* last = sentence->m_lastLyric ? sentence->m_lastLyric : sentence->m_firstLyric;
    Put(rap, sentence->m_rap);
    Put(intermission, sentence->m_intermission);
    Put(start, float(sentence->GetStartTime()));
    Put(end, float(sentence->GetEndTime()));
    Put(firstLyric, sentence->m_firstLyric->m_number);
    Put(lastLyric, last->m_number);
    return true;
}

bool SongCursor::GetLyric(int32_t number, std::string* text, float* start, float* end, int32_t* firstNote,
                          int32_t* lastNote)
{
    const SongLyric* lyric = FindLyric(number);
    if (!lyric)
        return false;
    // Appending lets a caller collect a whole sentence in one string, which it must clear itself.
    if (text)
        text->append(lyric->m_text);
    Put(start, float(lyric->m_startTime));
    Put(end, float(lyric->m_endTime));
    Put(firstNote, FirstNoteNumber(*lyric));
    Put(lastNote, LastNoteNumber(*lyric));
    return true;
}

bool SongCursor::GetSentenceNoteRange(int32_t index, int32_t* firstNote, int32_t* lastNote)
{
    const SongSentence* sentence = FindSentence(index);
    if (!sentence || !sentence->m_firstLyric)
        return false;
    const SongLyric* last = sentence->m_lastLyric ? sentence->m_lastLyric : sentence->m_firstLyric;
    // If the first word took no note, its first number is one above its last, so the range can
    // begin with a number that is not its own note.
    Put(firstNote, FirstNoteNumber(*sentence->m_firstLyric));
    Put(lastNote, LastNoteNumber(*last));
    return true;
}

bool SongCursor::GetNote(int32_t number, uint32_t* key, float* start, float* end)
{
    const SongNote* note = FindNote(number);
    if (!note)
        return false;
    Put(key, uint32_t(note->m_key));
    Put(start, float(note->m_startTime));
    Put(end, float(note->m_endTime));
    return true;
}
