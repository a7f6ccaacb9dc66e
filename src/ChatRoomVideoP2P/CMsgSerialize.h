// The engine's message cursor: puts or gets 16-, 32- and 64-bit values in
// little-endian order at the current length of a caller's buffer. A value
// that would pass the capacity throws CMsgSerialize::Overflow, so a message
// writer can give up as a whole. One cursor per message, one thread.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace cohost {

class CMsgSerialize {
public:
    enum Direction { LOAD = 0, STORE = 1 };

    struct Overflow : std::length_error {
        Overflow() : std::length_error("message passes its buffer") {}
    };

    CMsgSerialize(Direction aeDirection, uint8_t* apBuffer, uint32_t auCapacity)
        : meDirection(aeDirection), mpBuffer(apBuffer), muCapacity(auCapacity)
    {
    }

    // Stores the value, or loads into it, by the cursor's direction.
    CMsgSerialize& operator&(uint16_t& arValue) { Move(&arValue, 2); return *this; }
    CMsgSerialize& operator&(uint32_t& arValue) { Move(&arValue, 4); return *this; }
    CMsgSerialize& operator&(int64_t& arValue) { Move(&arValue, 8); return *this; }

    uint32_t GetLength() const { return muLength; }

private:
    void Move(void* apValue, uint32_t auWidth);

    Direction meDirection;
    uint8_t* mpBuffer;
    uint32_t muCapacity;
    uint32_t muLength = 0;
};

} // namespace cohost
