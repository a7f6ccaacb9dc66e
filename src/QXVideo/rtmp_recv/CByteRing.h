// A byte ring for one producer thread and one consumer thread, without locks.
// A frame (header and payload) is staged at the write position and published
// by one commit, so a reader sees either all of it or none of it and never
// waits for the rest. Not for two writers or two readers.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cohost {

class CByteRing {
public:
    // The capacity is the smallest power of two not below aiSize; one byte
    // always stays free, so a ring holds capacity − 1 bytes.
    explicit CByteRing(uint32_t auSize);

    uint32_t Capacity() const { return muMask + 1; }
    uint32_t Stored() const;
    uint32_t Free() const;

    // Copies n bytes to the staged area at aiOffset past the write position;
    // the caller has checked Free(). Nothing is visible until Commit.
    void Stage(uint32_t auOffset, const void* apData, uint32_t auLength);
    // Publishes n staged bytes; answers 0 (and publishes nothing) when they no longer fit.
    int32_t Commit(uint32_t auLength);

    // Copies n bytes from the read position without taking them; 0 when fewer are stored.
    int32_t Peek(void* apOut, uint32_t auLength, uint32_t auOffset = 0) const;
    // Drops n stored bytes; 0 when fewer are stored.
    int32_t Skip(uint32_t auLength);

private:
    void CopyIn(uint32_t auIndex, const uint8_t* apData, uint32_t auLength);
    void CopyOut(uint32_t auIndex, uint8_t* apOut, uint32_t auLength) const;

    std::vector<uint8_t> mvecBuffer;
    uint32_t muMask;
    std::atomic<uint32_t> muRead { 0 };
    std::atomic<uint32_t> muWrite { 0 };
};

} // namespace cohost
