// The song stage as the karaoke engine's owner sees it: loads one song file
// image at a time and answers queries about its sentences, words and notes by
// element id (see `ElementInfo`). Created by `CMusicMgr::Create`, destroyed
// through this interface. One thread: the engine's owner.
#pragma once

#include "karaoke/engine/ElementInfo.h"

#include <cstdint>
#include <string>

class ISSongStage {
public:
    virtual bool LoadSong(const uint8_t* data, int32_t length) = 0;
    virtual void UnloadSong() = 0;
    virtual int32_t Hook2() = 0;
    virtual int32_t Hook3() = 0;
    virtual bool SetLevel(int32_t level) = 0;
    virtual int16_t GetSentenceCount() = 0;
    virtual int32_t GetSentenceId(int32_t index) = 0;
    virtual bool GetElementInfo(int32_t id, ElementInfo& info) = 0;
    // Empties `text` first, then writes the element's text.
    virtual bool GetElementText(int32_t id, std::string& text) = 0;
    virtual bool GetNoteKey(int32_t id, int32_t& key) = 0;
    virtual int32_t GetMaxKey() = 0;
    virtual int32_t GetMinKey() = 0;
    virtual float GetTime() = 0;
    virtual ~ISSongStage() = default;
};
