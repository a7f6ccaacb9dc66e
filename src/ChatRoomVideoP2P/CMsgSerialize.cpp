/*
 * Copies one value between the caller's variable and the buffer byte by byte, so the stored order
 * does not depend on the machine.
 */
#include "ChatRoomVideoP2P/CMsgSerialize.h"

namespace cohost {

void CMsgSerialize::Move(void* apValue, uint32_t auWidth)
{
    // Checked before any byte moves, so a throw leaves the buffer and the length as they were:
    // with 4 bytes left, an 8-byte value is refused.
    if (mpBuffer == nullptr || muCapacity - muLength < auWidth || muLength > muCapacity)
        throw Overflow();
    uint8_t* pAt = mpBuffer + muLength;
    uint64_t ulValue = 0;
    if (meDirection == STORE) {
        if (auWidth == 2)
            ulValue = *static_cast<uint16_t*>(apValue);
        else if (auWidth == 4)
            ulValue = *static_cast<uint32_t*>(apValue);
        else
            ulValue = uint64_t(*static_cast<int64_t*>(apValue));
        // The low byte goes first: 0x1234 is stored as 34 12.
        for (uint32_t i = 0; i < auWidth; ++i)
            pAt[i] = uint8_t(ulValue >> (8 * i));
    } else {
        for (uint32_t i = 0; i < auWidth; ++i)
            ulValue |= uint64_t(pAt[i]) << (8 * i);
        if (auWidth == 2)
            *static_cast<uint16_t*>(apValue) = uint16_t(ulValue);
        else if (auWidth == 4)
            *static_cast<uint32_t*>(apValue) = uint32_t(ulValue);
        else
            *static_cast<int64_t*>(apValue) = int64_t(ulValue);
    }
    muLength += auWidth;
}

} // namespace cohost
