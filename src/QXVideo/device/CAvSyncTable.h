// The process-wide table that keeps each mic's audio in step with its video:
// the video output device moves the mic's reference time with every picture,
// the audio side plays against it. Any output thread reads and writes it
// under its mutex.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>

namespace cohost {

class CAvSyncTable {
public:
    static CAvSyncTable& AvSyncTable();

    uint32_t GetReferenceTime(uint32_t auMic) const;
    void SetReferenceTime(uint32_t auMic, uint32_t auTime);
    uint8_t GetVideoFlag(uint32_t auMic) const;
    // Also records that the mic has video at all.
    void SetVideoFlag(uint32_t auMic, uint8_t abyFlag);
    bool HasVideo(uint32_t auMic) const;
    // 0 audio opened, 1 closed; sets the reference time to the clock and clears the two values.
    void SetState(uint32_t auMic, int32_t aiState);
    int32_t GetState(uint32_t auMic) const; // 2 for a mic never written
    void ResetCount(uint32_t auMic);
    void IncrementCount(uint32_t auMic);
    int32_t GetCount(uint32_t auMic) const;
    void Clear();

private:
    struct Entry {
        int32_t iState = 0;
        uint32_t uReferenceTime = 0;
        int32_t iValue1 = 0;
        int32_t iValue2 = 0;
        int32_t iCount = 0;
        uint8_t byVideoFlag = 0;
        bool bHasVideo = false;
    };
    mutable std::mutex moMutex;
    std::map<uint32_t, Entry> mapEntries;
};

} // namespace cohost
