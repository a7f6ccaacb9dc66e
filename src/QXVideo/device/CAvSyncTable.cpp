/*
 * Holds per-mic timing shared between output threads. Getters answer a fixed default for a mic
 * without an entry and do not create one, while the setters do. Each accessor takes the mutex for
 * itself, so two calls in a row may see different states.
 */
#include "QXVideo/device/CAvSyncTable.h"

#include "QXVideo/EngineClock.h"

namespace cohost {

CAvSyncTable& CAvSyncTable::AvSyncTable()
{
    static CAvSyncTable s_oTable;
    return s_oTable;
}

uint32_t CAvSyncTable::GetReferenceTime(uint32_t auMic) const
{
    std::lock_guard<std::mutex> lock(moMutex);
    const auto it = mapEntries.find(auMic);
    return it == mapEntries.end() ? 0 : it->second.uReferenceTime;
}

void CAvSyncTable::SetReferenceTime(uint32_t auMic, uint32_t auTime)
{
    std::lock_guard<std::mutex> lock(moMutex);
    mapEntries[auMic].uReferenceTime = auTime;
}

uint8_t CAvSyncTable::GetVideoFlag(uint32_t auMic) const
{
    std::lock_guard<std::mutex> lock(moMutex);
    const auto it = mapEntries.find(auMic);
    return it == mapEntries.end() ? 0 : it->second.byVideoFlag;
}

// The one place that sets bHasVideo: moving the reference time alone does not make the audio side
// follow it.
void CAvSyncTable::SetVideoFlag(uint32_t auMic, uint8_t abyFlag)
{
    std::lock_guard<std::mutex> lock(moMutex);
    Entry& e = mapEntries[auMic];
    e.byVideoFlag = abyFlag;
    e.bHasVideo = true;
}

bool CAvSyncTable::HasVideo(uint32_t auMic) const
{
    std::lock_guard<std::mutex> lock(moMutex);
    const auto it = mapEntries.find(auMic);
    return it != mapEntries.end() && it->second.bHasVideo;
}

// The frame count and the video flag keep their values, so a reopened mic goes on counting from
// where it stood until ResetCount or Clear.
void CAvSyncTable::SetState(uint32_t auMic, int32_t aiState)
{
    const uint32_t uNow = uint32_t(EngineClock::NowMs());
    std::lock_guard<std::mutex> lock(moMutex);
    Entry& e = mapEntries[auMic];
    e.iState = aiState;
    e.uReferenceTime = uNow;
    e.iValue1 = 0;
    e.iValue2 = 0;
    if (aiState == 0) e.bHasVideo = false; // a new audio stream waits for its own video
}

// An entry created by another setter, such as SetReferenceTime, answers 0 here, the same as an
// opened stream.
int32_t CAvSyncTable::GetState(uint32_t auMic) const
{
    std::lock_guard<std::mutex> lock(moMutex);
    const auto it = mapEntries.find(auMic);
    return it == mapEntries.end() ? 2 : it->second.iState;
}

void CAvSyncTable::ResetCount(uint32_t auMic)
{
    std::lock_guard<std::mutex> lock(moMutex);
    mapEntries[auMic].iCount = 0;
}

void CAvSyncTable::IncrementCount(uint32_t auMic)
{
    std::lock_guard<std::mutex> lock(moMutex);
    ++mapEntries[auMic].iCount;
}

int32_t CAvSyncTable::GetCount(uint32_t auMic) const
{
    std::lock_guard<std::mutex> lock(moMutex);
    const auto it = mapEntries.find(auMic);
    return it == mapEntries.end() ? 0 : it->second.iCount;
}

void CAvSyncTable::Clear()
{
    std::lock_guard<std::mutex> lock(moMutex);
    mapEntries.clear();
}

} // namespace cohost
