/*
 * Moves bytes between flat buffers and a power-of-two ring. The writer stages and then commits,
 * the reader peeks and then skips, so each index is stored by one side alone. The release stores
 * pair with the acquire loads in Stored.
 */
#include "QXVideo/rtmp_recv/CByteRing.h"

#include <algorithm>
#include <cstring>

namespace cohost {

namespace {
uint32_t RoundUpPowerOfTwo(uint32_t v)
{
    // Starting at 2 keeps the mask non-zero. The loop stops at 2^31 because one more shift would
    // give 0 and never end.
    uint32_t p = 2;
    while (p < v && p < (1u << 31)) p <<= 1;
    return p;
}
} // namespace

CByteRing::CByteRing(uint32_t auSize) : mvecBuffer(RoundUpPowerOfTwo(auSize)), muMask(uint32_t(mvecBuffer.size()) - 1) {}

uint32_t CByteRing::Stored() const
{
    // Masking the difference handles wrapping: with capacity 16, write 3 and read 14, (3 - 14) &
    // 15 = 5 bytes stored.
    return (muWrite.load(std::memory_order_acquire) - muRead.load(std::memory_order_acquire)) & muMask;
}

// One byte stays unused because equal indices mean empty.
uint32_t CByteRing::Free() const { return Capacity() - Stored() - 1; }

void CByteRing::CopyIn(uint32_t auIndex, const uint8_t* apData, uint32_t auLength)
{
    const uint32_t uStart = auIndex & muMask;
    // With capacity 16, start 14 and length 5, two bytes go to the end and three to the front.
    const uint32_t uFirst = std::min(auLength, Capacity() - uStart);
    memcpy(mvecBuffer.data() + uStart, apData, uFirst);
    if (auLength > uFirst) memcpy(mvecBuffer.data(), apData + uFirst, auLength - uFirst);
}

void CByteRing::CopyOut(uint32_t auIndex, uint8_t* apOut, uint32_t auLength) const
{
    const uint32_t uStart = auIndex & muMask;
    const uint32_t uFirst = std::min(auLength, Capacity() - uStart);
    memcpy(apOut, mvecBuffer.data() + uStart, uFirst);
    if (auLength > uFirst) memcpy(apOut + uFirst, mvecBuffer.data(), auLength - uFirst);
}

void CByteRing::Stage(uint32_t auOffset, const void* apData, uint32_t auLength)
{
    if (auLength == 0) return;
    CopyIn(muWrite.load(std::memory_order_relaxed) + auOffset, static_cast<const uint8_t*>(apData), auLength);
}

int32_t CByteRing::Commit(uint32_t auLength)
{
    if (auLength > Free()) return 0;
    // Release: the staged bytes are visible before the new write index.
    muWrite.store((muWrite.load(std::memory_order_relaxed) + auLength) & muMask, std::memory_order_release);
    return 1;
}

int32_t CByteRing::Peek(void* apOut, uint32_t auLength, uint32_t auOffset) const
{
    if (uint64_t(auLength) + auOffset > Stored()) return 0;
    CopyOut(muRead.load(std::memory_order_relaxed) + auOffset, static_cast<uint8_t*>(apOut), auLength);
    return 1;
}

int32_t CByteRing::Skip(uint32_t auLength)
{
    if (auLength > Stored()) return 0;
    muRead.store((muRead.load(std::memory_order_relaxed) + auLength) & muMask, std::memory_order_release);
    return 1;
}

} // namespace cohost
