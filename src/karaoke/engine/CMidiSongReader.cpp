/*
 * Turns a MIDI image into the linked notes, words, sentences and tempo records of a song.
 * `ReadChunks` copies the tracks, `ParseTracks` walks their events, and `Finish` ties words to
 * notes by time; they must run in this order, each only after the one before succeeded. The event
 * handlers share the current tick and time, one open note and one open sentence, and the two open
 * elements carry over from track to track. A false return abandons the load with the song partly
 * filled.
 */
#include "karaoke/engine/CMidiSongReader.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Most significant byte first: 01 E0 gives 480. The caller checks that the bytes exist, and at
// most four fit the result.
uint32_t ReadBig(const uint8_t* data, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | data[i];
    return value;
}

bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// The last non-empty piece between ">" marks: the word after the markup.
std::string_view WordOf(std::string_view text)
{
    size_t end = text.size();
    while (end > 0) {
        // A mark at the very end leaves an empty piece, so the search moves on to the left:
        // "<b>la>" gives "la".
        const size_t mark = text.rfind('>', end - 1);
        const size_t start = mark == std::string_view::npos ? 0 : mark + 1;
        if (start < end)
            return text.substr(start, end - start);
        if (mark == std::string_view::npos)
            break;
        end = mark;
    }
    return {};
}

} // namespace

bool CMidiSongReader::ReadChunks(const uint8_t* data, size_t length)
{
    // Three leading bytes, eight of chunk header and six of header data make the 17 bytes checked
    // here, so the fixed offsets below need no further checks. The tracks are expected right
    // behind them.
    if (!data || !m_song || length < HEADER_END || std::memcmp(data + 3, "MThd", 4) != 0)
        return false;
    const uint32_t format = ReadBig(data + 11, 2);
    // Format 0 is turned into a count of zero, which the next test refuses.
    const uint32_t trackCount = format == 0 ? 0 : ReadBig(data + 13, 2);
    if (trackCount < 1 || trackCount > MAX_TRACKS)
        return false;
    const uint32_t division = ReadBig(data + 15, 2);
    if (division == 0)
        return false;
    m_division = division;
    // `ParseTrack` converts ticks to time through the song, so the song needs the division before
    // the first event.
    m_song->SetDivision(m_division);

    size_t pos = HEADER_END;
    for (uint32_t i = 0; i < trackCount; ++i) {
        // `pos` never passes `length`, so the subtraction cannot wrap. The chunk length is
        // likewise compared with what is left, as adding it to `pos` first could overflow.
        if (length - pos < 8 || std::memcmp(data + pos, "MTrk", 4) != 0)
            return false;
        const uint32_t chunkLength = ReadBig(data + pos + 4, 4);
        pos += 8;
        if (chunkLength > length - pos)
            return false;
        m_tracks.emplace_back(data + pos, data + pos + chunkLength);
        pos += chunkLength;
    }
    return true;
}

bool CMidiSongReader::ReadVarLen(const std::vector<uint8_t>& track, size_t& pos, uint32_t& value) const
{
    // The standard allows four bytes (28 bits); more is no MIDI file.
    value = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= track.size())
            return false;
        const uint8_t byte = track[pos++];
        // Seven bits a byte, the high bit meaning that more follow: 81 48 gives 1 x 128 + 72 =
        // 200.
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

bool CMidiSongReader::ParseTracks()
{
    for (const std::vector<uint8_t>& track : m_tracks)
        if (!ParseTrack(track))
            return false;
    m_song->SetCounts(m_noteNumber, m_lyricNumber, m_sentenceNumber, m_tempoNumber);
    const SongNote* last = m_song->GetLastNote();
    // The song lasts until its last note ends. `Finish` uses this length as the limit of the last
    // word.
    m_song->SetLength(last ? float(last->GetEndTime()) : 0.0f);
    return true;
}

bool CMidiSongReader::ParseTrack(const std::vector<uint8_t>& track)
{
    // Each track counts from tick 0, so the tracks lie side by side in time, not one after
    // another. Element numbers and the event count go on across tracks.
    m_tick = 0;
    m_now = 0;
    m_runningStatus = 0;
    size_t pos = 0;
    for (;;) {
        uint32_t delta = 0;
        // At least one byte must follow each delta time. A track that runs out of data before its
        // end-of-track event therefore fails the load.
        if (!ReadVarLen(track, pos, delta) || pos >= track.size())
            return false;
        // Notes, words, sentences and tempo records are what a file makes us
        // keep; events that keep nothing still cost a step each.
        if (++m_eventCount > MAX_EVENTS ||
            m_noteNumber + m_lyricNumber + m_sentenceNumber + m_tempoNumber > MAX_ELEMENTS)
            return false;
        m_tick += delta;
        m_now = m_song->TickToTime(m_tick);

        uint8_t status = track[pos];
        // A byte without the high bit is already data of an event that repeats the last status, so
        // it is not consumed here. After 90 3C 64, a delta time and then 3E 64 is another note-on.
        if (status & 0x80) {
            ++pos;
            m_runningStatus = status;
        } else if (m_runningStatus == 0) {
            return false;
        } else {
            status = m_runningStatus;
        }

        const size_t left = track.size() - pos;
        switch (status) {
        case 0x80:
        case 0x90: {
            if (left < 2)
                return false;
            const int32_t key = track[pos];
            // A note-on with velocity 0 counts as a note-off, as is usual in MIDI.
            const bool on = status == 0x90 && track[pos + 1] != 0;
            if (!(on ? OnNoteOn(key) : OnNoteOff(key)))
                return false;
            pos += 2;
            break;
        }
        // Events the song has no use for are still skipped by their exact data size; otherwise the
        // next delta time would be read from the wrong byte.
        case 0xA0:
        case 0xB0:
        case 0xE0:
        case 0xF2:
            if (left < 2)
                return false;
            pos += 2;
            break;
        case 0xC0:
        case 0xD0:
        case 0xF3:
            if (left < 1)
                return false;
            pos += 1;
            break;
        case 0xF0:
        case 0xF7: {
            uint32_t skip = 0;
            if (!ReadVarLen(track, pos, skip) || skip > track.size() - pos)
                return false;
            pos += skip;
            break;
        }
        case 0xF6:
        case 0xF8:
        case 0xFA:
        case 0xFB:
        case 0xFC:
        case 0xFE:
            break;
        case 0xFF: {
            bool endOfTrack = false;
            if (!ParseMeta(track, pos, endOfTrack))
                return false;
            // Whatever follows the end event in this chunk is ignored.
            if (endOfTrack)
                return true;
            break;
        }
        default:
            // Other channels than the first, and the system messages the
            // format has no use for.
            return false;
        }
    }
}

bool CMidiSongReader::ParseMeta(const std::vector<uint8_t>& track, size_t& pos, bool& endOfTrack)
{
    if (pos >= track.size())
        return false;
    const uint8_t type = track[pos++];
    uint32_t length = 0;
    if (!ReadVarLen(track, pos, length) || length > track.size() - pos)
        return false;
    const uint8_t* data = track.data() + pos;
    switch (type) {
    // These types are known but keep nothing; the shared step at the end skips their data.
    case 0x00:
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x06:
    case 0x07:
    case 0x20:
    case 0x21:
    case 0x54:
    case 0x59:
        break;
    case 0x05:
        OnLyricEvent(data, length);
        break;
    case 0x2F:
        // No later sentence event in this track will close the open sentence, so it is closed here
        // with the last word added.
        if (m_openSentence)
            m_openSentence->m_lastLyric = m_song->GetLastLyric();
        endOfTrack = true;
        break;
    case 0x51:
        if (length < 3)
            return false;
        OnTempoEvent(data);
        break;
    case 0x58:
        if (length < 2)
            return false;
        m_numerator = data[0];
        // The second byte is the power of two of the beat's note value: 4/4 stores 2 and gives
        // 1.0, 6/8 stores 3 and gives 0.5. Both values wait here until the next tempo record
        // copies them.
        m_factor = std::pow(2.0, 2.0 - double(data[1]));
        break;
    default:
        return false;
    }
    pos += length;
    return true;
}

void CMidiSongReader::Log(const char* format, double time)
{
    if (!m_logger)
        return;
    // The format must take exactly one double. Longer text is cut to 63 characters.
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), format, time);
    m_logger->log(3, text.data());
}

bool CMidiSongReader::CloseOpenNote()
{
    // Callers make sure that a note is open. Notes are numbered from 1 in the order they end.
    m_openNote->m_endTime = m_now;
    m_openNote->m_number = ++m_noteNumber;
    return m_song->AddNote(std::move(m_openNote));
}

bool CMidiSongReader::OnNoteOn(int32_t key)
{
    auto note = std::make_unique<SongNote>();
    note->m_key = key;
    note->m_startTime = m_now;
    // Only one note sounds at a time, so a new one ends the old at the same moment: key 60 at 1.0
    // s and key 62 at 1.5 s leave the first note lasting from 1.0 to 1.5 s.
    if (m_openNote) {
        Log("note without noteff: %.3f", m_now);
        if (!CloseOpenNote())
            return false;
    }
    m_openNote = std::move(note);
    return true;
}

bool CMidiSongReader::OnNoteOff(int32_t key)
{
    // A stray note-off is logged and the load goes on. This also covers the late note-off of a
    // note that a newer one has already ended.
    if (!m_openNote || m_openNote->m_key != key) {
        Log("noteoff without noteon: %.3f", m_now);
        return true;
    }
    if (!CloseOpenNote())
        return false;
    m_song->Widen(*m_song->GetLastNote());
    return true;
}

void CMidiSongReader::OnLyricEvent(const uint8_t* data, uint32_t length)
{
    std::string text(reinterpret_cast<const char*>(data), std::min<uint32_t>(length, MAX_LYRIC_TEXT));
    // Bare line breaks and blanks make no word and use up no number, so word numbers stay without
    // gaps.
    if (text == "\r\n" || text.empty() || text == "\r" || text == "\n" || text == " " || text == "\t")
        return;
    if (text.back() == '~')
        text.back() = '-';

    auto lyric = std::make_unique<SongLyric>();
    lyric->m_text = std::string(WordOf(text).substr(0, MAX_WORD_TEXT));
    lyric->m_startTime = m_now;
    lyric->m_number = ++m_lyricNumber;

    // The markup is searched in the whole text, while the word kept above is only the part behind
    // it.
    if (Contains(text, "sentence")) {
        // The order of these three tests matters. A sentence after the closing one first drops
        // back to 0, and "/rap" itself contains "rap", so a lone "/rap" sentence goes from 0
        // through 1 to 2 and is still marked. The sentences "rap", plain, "/rap", plain give the
        // states 1, 1, 2, 0.
        if (m_rapState == 2)
            m_rapState = 0;
        if (m_rapState == 0 && Contains(text, "rap"))
            m_rapState = 1;
        if (m_rapState == 1 && Contains(text, "/rap"))
            m_rapState = 2;
        // The new word is not in the song yet, so the last lyric is still the final word of the
        // previous sentence.
        if (m_openSentence)
            m_openSentence->m_lastLyric = m_song->GetLastLyric();

        auto sentence = std::make_unique<SongSentence>();
        sentence->m_number = ++m_sentenceNumber;
        sentence->m_firstLyric = lyric.get();
        sentence->m_rap = m_rapState == 1 || m_rapState == 2;
        sentence->m_intermission = Contains(text, "@intermission");
        const bool typed = Contains(text, "type");
        sentence->m_type = sentence->m_intermission ? SongSentence::TYPE_INTERMISSION
                           : typed                  ? SongSentence::TYPE_TYPED
                                                    : SongSentence::TYPE_NONE;
        // An untyped sentence ends with its own first word until more words extend it. A typed one
        // has no last word until another word arrives or the sentence is closed.
        if (!typed)
            sentence->m_lastLyric = lyric.get();
        m_openSentence = sentence.get();
        m_song->AddSentence(std::move(sentence));
    } else if (m_openSentence) {
        m_openSentence->m_lastLyric = lyric.get();
    }
    m_song->AddLyric(std::move(lyric));
}

void CMidiSongReader::OnTempoEvent(const uint8_t* data)
{
    // Microseconds per quarter note in three bytes: 07 A1 20 is 500000, or 120 beats a minute.
    // Repeating the recorded tempo adds no record.
    m_tempo = int32_t(ReadBig(data, 3));
    if (m_tempo == m_recordTempo)
        return;
    auto record = std::make_unique<SongTempo>();
    record->m_tempo = m_tempo;
    record->m_tick = m_tick;
    record->m_numerator = m_numerator;
    record->m_factor = m_factor;
    record->m_number = ++m_tempoNumber;
    m_song->AddTempo(std::move(record));
    m_recordTempo = m_tempo;
}

bool CMidiSongReader::Finish()
{
    m_song->RewriteAttributes();
    m_song->Rewind();
    if (!m_song->GetFirstNote() || !m_song->GetFirstLyric())
        return false;

    // One forward pass serves all words, as the note cursor never goes back; this relies on words
    // and notes being in order of start time. A word takes the notes that start before the next
    // word does: with words at 1.0 and 2.0 s and notes at 1.0, 1.5 and 2.0 s, the first word gets
    // two notes and the second gets the third.
    SongNote* cursor = m_song->GetFirstNote();
    SongNote* lastTaken = nullptr;
    for (SongLyric* lyric = m_song->GetFirstLyric(); lyric; lyric = lyric->m_next) {
        lyric->m_firstNote = cursor;
        const double limit = lyric->m_next ? lyric->m_next->m_startTime : double(m_song->GetLength());
        int32_t count = 0;
        while (cursor && cursor->m_startTime < limit) {
            lastTaken = cursor;
            cursor = cursor->m_next;
            ++count;
        }
        if (cursor) {
            // The cursor is already one past this word's notes. A word without notes gets the note
            // before the cursor, or the very first note if there is none before, so only the count
            // of 0 tells that it has none.
            lyric->m_lastNote = cursor->m_prev ? cursor->m_prev : cursor;
            lyric->m_endTime = lyric->m_lastNote->m_endTime;
        } else {
            // The notes have run out, so the word lasts to the end of the song. Further words get
            // no first note, but the final note as their last.
            lyric->m_lastNote = lastTaken;
            lyric->m_endTime = m_song->GetLength();
        }
        lyric->m_noteCount = count;
    }
    return true;
}
