// Reads a `Song` by sentence index (from 0) and by word and note number (from
// 1), remembering the element of the last index asked for in each chain.
// Outputs are written only where the caller passes a place for them; every
// query answers false for an index outside its chain. Same thread as the song.
#pragma once

#include "karaoke/engine/Song.h"

#include <cstdint>
#include <string>

class SongCursor {
public:
    explicit SongCursor(const Song* song) : m_song(song) {}

    bool GetSentence(int32_t index, uint8_t* rap, uint8_t* intermission, float* start, float* end,
                     int32_t* firstLyric, int32_t* lastLyric);
    // Appends the word's text to `text` (no separator).
    bool GetLyric(int32_t number, std::string* text, float* start, float* end, int32_t* firstNote,
                  int32_t* lastNote);
    // The first note number of the sentence's first word and the last note
    // number of its last word; a range with first above last holds no note.
    bool GetSentenceNoteRange(int32_t index, int32_t* firstNote, int32_t* lastNote);
    bool GetNote(int32_t number, uint32_t* key, float* start, float* end);

    int32_t GetMinKey() const { return m_song ? m_song->GetMinKey() : 0; }
    int32_t GetMaxKey() const { return m_song ? m_song->GetMaxKey() : 0; }
    int32_t GetSentenceCount() const { return m_song ? m_song->GetSentenceCount() : 0; }
    const Song* GetSong() const { return m_song; }

    // A word's note numbers; a word that took no note gives an empty range
    // (first = last + 1).
    static int32_t FirstNoteNumber(const SongLyric& lyric);
    static int32_t LastNoteNumber(const SongLyric& lyric);

private:
    const SongSentence* FindSentence(int32_t index);
    const SongLyric* FindLyric(int32_t number);
    const SongNote* FindNote(int32_t number);

    const Song* m_song;
    int32_t m_sentenceIndex = -1;
    const SongSentence* m_sentence = nullptr;
    int32_t m_lyricIndex = -1;
    const SongLyric* m_lyric = nullptr;
    int32_t m_noteIndex = -1;
    const SongNote* m_note = nullptr;
};
