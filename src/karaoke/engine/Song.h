// A loaded karaoke song: chains of notes, words, sentences and tempo records,
// all timed in seconds, and the current element of each chain, which `Update`
// moves to a play time. Built by `CMidiSongReader`, owned by `CSongStage`,
// read through `SongCursor`. Not thread-safe: one thread at a time, the one
// that loads the song and drives the engine.
#pragma once

#include "karaoke/engine/SongElements.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Song {
public:
    explicit Song(std::string name);
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // Appends a note, which becomes the current one. Refuses (false, the note
    // is dropped) a note that ends before it starts or starts before the end
    // of the last note added: the melody is one voice in time order.
    bool AddNote(std::unique_ptr<SongNote> note);
    void AddLyric(std::unique_ptr<SongLyric> lyric);
    void AddSentence(std::unique_ptr<SongSentence> sentence);
    // The record's time comes from the tempo map as it stands.
    void AddTempo(std::unique_ptr<SongTempo> tempo);

    // Seconds of a tick by the tempo map: the last record added whose tick
    // is not above it; 0 before the first record. Logarithmic in the records.
    double TickToTime(uint32_t tick) const;

    // Moves the current note, word and sentence to a play time in seconds.
    void Update(float time);
    // Points the current links at the first elements.
    void Rewind();
    // The last sentence of the reserved type 2 gets "@type=" = "4".
    void RewriteAttributes();

    const std::string& GetName() const { return m_name; }
    int32_t GetNoteCount() const { return m_noteCount; }
    int32_t GetLyricCount() const { return m_lyricCount; }
    int32_t GetSentenceCount() const { return m_sentenceCount; }
    int32_t GetTempoCount() const { return m_tempoCount; }
    void SetCounts(int32_t notes, int32_t lyrics, int32_t sentences, int32_t tempos);
    float GetLength() const { return m_length; }
    void SetLength(float length) { m_length = length; }
    double GetDivision() const { return m_division; }
    void SetDivision(double division) { m_division = division; }

    int32_t GetMaxKey() const { return m_maxKey; }
    int32_t GetMinKey() const { return m_minKey; }
    float GetLongestNote() const { return m_longestNote; }
    float GetShortestNote() const { return m_shortestNote; }
    // Widens the key and note-length ranges by a note.
    void Widen(const SongNote& note);

    SongNote* GetFirstNote() const { return m_notes.empty() ? nullptr : m_notes.front().get(); }
    SongLyric* GetFirstLyric() const { return m_lyrics.empty() ? nullptr : m_lyrics.front().get(); }
    SongSentence* GetFirstSentence() const { return m_sentences.empty() ? nullptr : m_sentences.front().get(); }
    SongTempo* GetFirstTempo() const { return m_tempos.empty() ? nullptr : m_tempos.front().get(); }
    SongNote* GetLastNote() const { return m_notes.empty() ? nullptr : m_notes.back().get(); }
    SongLyric* GetLastLyric() const { return m_lyrics.empty() ? nullptr : m_lyrics.back().get(); }
    SongSentence* GetLastSentence() const { return m_sentences.empty() ? nullptr : m_sentences.back().get(); }

    SongNote* GetCurNote() const { return m_curNote; }
    SongLyric* GetCurLyric() const { return m_curLyric; }
    SongSentence* GetCurSentence() const { return m_curSentence; }

    // Elements by position in their chain (0 for the first); null outside.
    SongNote* NoteAt(int32_t index) const;
    SongLyric* LyricAt(int32_t index) const;
    SongSentence* SentenceAt(int32_t index) const;

private:
    bool UpdateNotes(float time);
    void UpdateLyrics(float time);
    void UpdateSentences(float time);

    std::string m_name;
    int32_t m_noteCount = 0;
    int32_t m_lyricCount = 0;
    int32_t m_sentenceCount = 0;
    int32_t m_tempoCount = 0;
    float m_length = 0;
    double m_division = 0;
    int32_t m_maxKey = 0;
    int32_t m_minKey = 128;
    float m_longestNote = 0;
    float m_shortestNote = 4.0f;

    std::vector<std::unique_ptr<SongNote>> m_notes;
    std::vector<std::unique_ptr<SongLyric>> m_lyrics;
    std::vector<std::unique_ptr<SongSentence>> m_sentences;
    std::vector<std::unique_ptr<SongTempo>> m_tempos;
    // The records no later record undercuts (a later one with a tick as low
    // or lower), in the order added: their ticks rise, and the record in
    // force at a tick is always among them.
    std::vector<const SongTempo*> m_tempoSteps;
    SongNote* m_curNote = nullptr;
    SongLyric* m_curLyric = nullptr;
    SongSentence* m_curSentence = nullptr;
};
