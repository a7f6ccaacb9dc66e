// The elements of a loaded song: notes, words (lyrics, in the song format's
// own vocabulary), sentences and tempo records. Plain records linked into
// chains; the `Song` owns them all and nothing else creates or frees them.
// Read on whichever thread holds the song.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct SongNote {
    int32_t m_key = 0;
    double m_startTime = 0;
    double m_endTime = 0;
    SongNote* m_prev = nullptr;
    SongNote* m_next = nullptr;
    int32_t m_number = 0;

    double GetStartTime() const { return m_startTime; }
    double GetEndTime() const { return m_endTime; }
};

struct SongLyric {
    std::string m_text;  // bytes as the file holds them (GB 18030 in practice)
    double m_startTime = 0;
    double m_endTime = 0;
    SongNote* m_firstNote = nullptr;
    SongNote* m_lastNote = nullptr;
    int32_t m_noteCount = 0;
    SongLyric* m_prev = nullptr;
    SongLyric* m_next = nullptr;
    int32_t m_number = 0;
};

struct SongSentence {
    enum { TYPE_NONE = -1, TYPE_TYPED = 1, TYPE_RESERVED = 2, TYPE_INTERMISSION = 3 };

    int32_t m_number = 0;
    SongLyric* m_firstLyric = nullptr;
    SongLyric* m_lastLyric = nullptr;
    SongSentence* m_next = nullptr;
    SongSentence* m_prev = nullptr;
    std::vector<std::pair<std::string, std::string>> m_attributes;
    uint8_t m_rap = 0;
    uint8_t m_intermission = 0;
    int32_t m_type = TYPE_NONE;

    // The span runs from the first word's start to the last word's end; a
    // sentence whose last word was never set ends with its first.
    double GetStartTime() const { return m_firstLyric ? m_firstLyric->m_startTime : 0; }
    double GetEndTime() const
    {
        const SongLyric* last = m_lastLyric ? m_lastLyric : m_firstLyric;
        return last ? last->m_endTime : 0;
    }
};

struct SongTempo {
    int32_t m_tempo = 0;  // microseconds per quarter note
    uint32_t m_tick = 0;
    double m_time = 0;
    SongTempo* m_next = nullptr;
    SongTempo* m_prev = nullptr;
    int32_t m_numerator = 4;
    double m_factor = 1.0;
    int32_t m_number = 0;
};
