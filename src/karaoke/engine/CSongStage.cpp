/*
 * Owns the loaded song and answers questions about its elements by id. `LoadSong` runs the reader,
 * builds a cursor over the song and tells the callback; later lookups pick sentence, word or note
 * by the range of the id and go through that cursor. Without a cursor, element lookups fail.
 */
#include "karaoke/engine/CSongStage.h"

#include "karaoke/engine/CMidiSongReader.h"

#include <algorithm>
#include <atomic>

namespace {
// One level for all stages in the process, not one per song.
std::atomic<int32_t> g_level{3};
}

CSongStage::~CSongStage()
{
    UnloadSong();
}

bool CSongStage::LoadSong(const uint8_t* data, int32_t length)
{
    // The old song goes first, even if the new data is then refused.
    if (m_song)
        UnloadSong();
    if (!data || length < 0)
        return false;
    m_song = std::make_unique<Song>("song");
    CMidiSongReader reader(m_song.get(), m_logger);
    // The first failing step stops the rest; no cursor is made and no loaded event is sent.
    if (!reader.ReadChunks(data, size_t(length)) || !reader.ParseTracks() || !reader.Finish())
        return false;
    m_cursor = std::make_unique<SongCursor>(m_song.get());
    Notify(EVENT_LOADED);
    return true;
}

void CSongStage::UnloadSong()
{
    // The event goes out while the song still exists, so the receiver can let go of its pointer.
    // With nothing loaded, it carries a null song.
    Notify(EVENT_UNLOADING);
    m_cursor.reset();
    m_song.reset();
    m_time = -1.0f;
}

void CSongStage::Notify(int32_t event)
{
    if (m_callback)
        m_callback(m_callbackUser, event, m_song.get());
}

bool CSongStage::SetLevel(int32_t level)
{
    if (level < 1 || level > 20)
        return false;
    g_level = level;
    return true;
}

int32_t CSongStage::GetLevel()
{
    return g_level;
}

int16_t CSongStage::GetSentenceCount()
{
    return m_cursor ? int16_t(m_cursor->GetSentenceCount()) : 0;
}

int32_t CSongStage::GetSentenceId(int32_t index)
{
    if (!m_cursor || index < 0 || index >= m_cursor->GetSentenceCount())
        return -1;
    return SENTENCE_ID_BASE + index;
}

bool CSongStage::IsWordId(int32_t id) const
{
    // Word numbers start at 1, so the base itself is no word: three words have the ids base + 1 to
    // base + 3. Sentence ids start at their base.
    return m_song && id > WORD_ID_BASE && id <= std::min(WORD_ID_BASE + m_song->GetLyricCount(), int32_t(WORD_ID_LAST));
}

bool CSongStage::IsNoteId(int32_t id) const
{
    return m_song && id > NOTE_ID_BASE && id <= std::min(NOTE_ID_BASE + m_song->GetNoteCount(), int32_t(NOTE_ID_LAST));
}

bool CSongStage::GetElementInfo(int32_t id, ElementInfo& info)
{
    if (!m_cursor)
        return false;
    int32_t first = 0;
    int32_t last = 0;
    // Sentence ids stop where word ids begin.
    if (id >= SENTENCE_ID_BASE && id < WORD_ID_BASE) {
        if (!m_cursor->GetSentence(id - SENTENCE_ID_BASE, nullptr, nullptr, &info.startTime, &info.endTime, &first,
                                   &last))
            return false;
        info.kind = ElementInfo::KIND_SENTENCE;
        // Child numbers become ids, so a caller can walk from sentence to words to notes: words 5
        // to 8 give `WORD_ID_BASE` + 5 and + 8.
        info.firstChild = WORD_ID_BASE + first;
        info.lastChild = WORD_ID_BASE + last;
        return true;
    }
    if (IsWordId(id)) {
        if (!m_cursor->GetLyric(id - WORD_ID_BASE, nullptr, &info.startTime, &info.endTime, &first, &last))
            return false;
        info.kind = ElementInfo::KIND_WORD;
        info.firstChild = NOTE_ID_BASE + first;
        info.lastChild = NOTE_ID_BASE + last;
        return true;
    }
    if (IsNoteId(id)) {
        if (!m_cursor->GetNote(id - NOTE_ID_BASE, nullptr, &info.startTime, &info.endTime))
            return false;
        info.kind = ElementInfo::KIND_NOTE;
        info.firstChild = -1;
        info.lastChild = -1;
        return true;
    }
    return false;
}

bool CSongStage::GetElementText(int32_t id, std::string& text)
{
    text.clear();
    if (!m_cursor)
        return false;
    if (id >= SENTENCE_ID_BASE && id < WORD_ID_BASE) {
        int32_t first = 0;
        int32_t last = 0;
        if (!m_cursor->GetSentence(id - SENTENCE_ID_BASE, nullptr, nullptr, nullptr, nullptr, &first, &last))
            return false;
        // The range includes both ends, and its words all go into the one string cleared above.
        for (int32_t number = first; number <= last; ++number)
            m_cursor->GetLyric(number, &text, nullptr, nullptr, nullptr, nullptr);
        return true;
    }
    if (IsWordId(id))
        return m_cursor->GetLyric(id - WORD_ID_BASE, &text, nullptr, nullptr, nullptr, nullptr);
    return false;
}

bool CSongStage::GetNoteKey(int32_t id, int32_t& key)
{
    uint32_t value = 0;
    if (!m_cursor || !IsNoteId(id) || !m_cursor->GetNote(id - NOTE_ID_BASE, &value, nullptr, nullptr))
        return false;
    // Written only on success; otherwise the caller's value stays as it was.
    key = int32_t(value);
    return true;
}

int32_t CSongStage::GetMaxKey()
{
    return m_song ? m_song->GetMaxKey() : 0;
}

int32_t CSongStage::GetMinKey()
{
    return m_song ? m_song->GetMinKey() : 0;
}

void CSongStage::Update(float time)
{
    m_time = time;
    // A cursor exists only for a fully read song, so testing it also covers the song pointer.
    if (m_cursor)
        m_song->Update(time);
}
