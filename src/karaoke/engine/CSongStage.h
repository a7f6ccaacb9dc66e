// The song stage: owns the loaded `Song` with a `SongCursor` over it, tells
// its owner (the music manager) when a song was loaded or is about to go, and
// answers the element queries of `ISSongStage`. A failed load keeps what was
// read until the next unload. Runs on the engine owner's thread only.
#pragma once

#include "karaoke/engine/ISSongStage.h"
#include "karaoke/engine/Song.h"
#include "karaoke/engine/SongCursor.h"
#include "karaoke/engine/SongLogger.h"

#include <memory>

class CSongStage : public ISSongStage {
public:
    enum { EVENT_LOADED = 0, EVENT_UNLOADING = 1 };
    enum { SENTENCE_ID_BASE = 1000, WORD_ID_BASE = 2000, WORD_ID_LAST = 4999, NOTE_ID_BASE = 5000,
           NOTE_ID_LAST = 9999 };
    using EventCallback = void (*)(void* user, int32_t event, Song* song);

    CSongStage() = default;
    ~CSongStage() override;

    bool LoadSong(const uint8_t* data, int32_t length) override;
    void UnloadSong() override;
    int32_t Hook2() override { return 0; }
    int32_t Hook3() override { return 0; }
    // Accepts 1 to 20 and keeps it for the process; nothing reads it.
    bool SetLevel(int32_t level) override;
    int16_t GetSentenceCount() override;
    int32_t GetSentenceId(int32_t index) override;
    bool GetElementInfo(int32_t id, ElementInfo& info) override;
    bool GetElementText(int32_t id, std::string& text) override;
    bool GetNoteKey(int32_t id, int32_t& key) override;
    int32_t GetMaxKey() override;
    int32_t GetMinKey() override;
    float GetTime() override { return m_time; }

    void SetEventCallback(EventCallback callback, void* user)
    {
        m_callback = callback;
        m_callbackUser = user;
    }
    void SetLogger(SongLogger* logger) { m_logger = logger; }
    // Stores the play time and moves the song's current elements to it.
    void Update(float time);

    Song* GetSong() const { return m_song.get(); }
    static int32_t GetLevel();

private:
    void Notify(int32_t event);
    bool IsWordId(int32_t id) const;
    bool IsNoteId(int32_t id) const;

    SongLogger* m_logger = nullptr;
    EventCallback m_callback = nullptr;
    void* m_callbackUser = nullptr;
    std::unique_ptr<Song> m_song;
    std::unique_ptr<SongCursor> m_cursor;
    float m_time = -1.0f;
};
