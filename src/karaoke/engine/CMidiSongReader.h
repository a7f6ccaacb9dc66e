// Reads a ".mdm" song file image (a Standard MIDI File behind three leading
// bytes) into a `Song`: notes from note-on/off on the first MIDI channel,
// words and sentences from lyric meta events and their markup, and the tempo
// map. One reader per load, on the loading thread; anything outside the small
// part of the MIDI standard it knows, or any read past the image, fails the
// load instead of being guessed at.
#pragma once

#include "karaoke/engine/Song.h"
#include "karaoke/engine/SongLogger.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CMidiSongReader {
public:
    enum { MAX_TRACKS = 256, MAX_LYRIC_TEXT = 415, MAX_WORD_TEXT = 127, HEADER_END = 17 };
    // A song has a few thousand events; a file past these is refused, so a
    // hostile one holds no more than some megabytes and a second of work.
    enum { MAX_EVENTS = 1000000, MAX_ELEMENTS = 50000 };

    CMidiSongReader(Song* song, SongLogger* logger) : m_song(song), m_logger(logger) {}

    // Checks the header and copies the track chunks.
    bool ReadChunks(const uint8_t* data, size_t length);
    // Reads every event of every track into the song.
    bool ParseTracks();
    // Links words to notes and sets the current elements to the first ones.
    bool Finish();

private:
    // One variable-length quantity at the read position of the track.
    bool ReadVarLen(const std::vector<uint8_t>& track, size_t& pos, uint32_t& value) const;
    bool ParseTrack(const std::vector<uint8_t>& track);
    bool ParseMeta(const std::vector<uint8_t>& track, size_t& pos, bool& endOfTrack);

    bool OnNoteOn(int32_t key);
    bool OnNoteOff(int32_t key);
    void OnLyricEvent(const uint8_t* data, uint32_t length);
    void OnTempoEvent(const uint8_t* data);

    // Ends the open note at the current time and adds it to the song.
    bool CloseOpenNote();
    void Log(const char* format, double time);

    Song* m_song;
    SongLogger* m_logger;
    int32_t m_numerator = 4;
    double m_factor = 1.0;
    std::vector<std::vector<uint8_t>> m_tracks;
    double m_division = 0;

    uint32_t m_tick = 0;
    uint8_t m_runningStatus = 0;
    double m_now = 0;

    int32_t m_tempo = 0;
    int32_t m_recordTempo = 0;
    std::unique_ptr<SongNote> m_openNote;
    SongSentence* m_openSentence = nullptr;
    int32_t m_eventCount = 0;
    int32_t m_noteNumber = 0;
    int32_t m_lyricNumber = 0;
    int32_t m_sentenceNumber = 0;
    int32_t m_tempoNumber = 0;
    // 0 outside a rap section, 1 inside, 2 after the sentence that ends one.
    // Each load starts outside, so an unclosed section of one song cannot
    // mark the next.
    int32_t m_rapState = 0;
};
