// Reader of the extensible record form (gift notices, fireworks and the user
// lists of a newer server): little-endian integers, 32-bit counted texts and
// lists, tagged values skipped by their wire type. Once a read would pass the
// end of the record the reader is spent: every later read does nothing and
// IsOk() answers false. One reader per record, on the dispatching thread.
#pragma once

#include <cstdint>

class CTagReader {
public:
    // Wire types of a tagged value: the low 3 bits of its tag byte.
    enum WireType : uint8_t {
        WIRE_1 = 0,       // 1 byte
        WIRE_2 = 1,       // 2 bytes
        WIRE_4 = 2,       // 4 bytes
        WIRE_8 = 3,       // 8 bytes
        WIRE_COUNTED = 4, // uint32 count, then that many bytes
        // 5 to 7 carry no value bytes
    };

    CTagReader(const uint8_t* apData, uint32_t aiSize) : m_pData(apData), m_iSize(apData != nullptr ? aiSize : 0) {}

    bool IsOk() const { return m_bOk; }
    uint32_t GetPosition() const { return m_iPosition; }
    uint32_t GetSize() const { return m_iSize; }
    uint32_t GetRemaining() const { return m_iSize - m_iPosition; }

    // Integers of 1, 2, 4 or 8 bytes; the value is left alone when the read fails.
    bool Read(uint8_t& aValue) { return ReadInt(&aValue, 1); }
    bool Read(int16_t& aValue) { return ReadInt(&aValue, 2); }
    bool Read(uint16_t& aValue) { return ReadInt(&aValue, 2); }
    bool Read(int32_t& aValue) { return ReadInt(&aValue, 4); }
    bool Read(uint32_t& aValue) { return ReadInt(&aValue, 4); }
    bool Read(int64_t& aValue) { return ReadInt(&aValue, 8); }

    // uint32 count n and n bytes. Keeps at most aiCapacity - 1 of them,
    // zero-terminated, and stores min(n, aiCapacity) as the kept count.
    bool ReadText(char* apText, uint32_t aiCapacity, uint32_t* apStoredCount = nullptr);

    // uint32 byte count n and n / 8 int64 values; the first aiMax are kept.
    bool ReadInt64List(int64_t* apValues, uint32_t aiMax, uint32_t& aiCount);

    // uint32 count n and n tag bytes; the first aiMax are kept.
    bool ReadSchema(uint8_t* apTags, uint32_t aiMax, uint32_t& aiCount);

    // Steps over the value that follows a tag of this wire type.
    bool SkipValue(uint8_t aiTag);

    // uint32 length L, then tagged values up to the block's end, all skipped.
    // A block longer than the rest of the record spends the reader.
    bool SkipExtension();

    // Moves to an absolute position inside the record (an item's end).
    bool Seek(uint32_t aiPosition);

    // The uint32 at the position, without moving; false when it is not there.
    bool PeekCount(uint32_t& aiCount) const;

    // Marks the record as malformed: nothing more is read.
    void SetFailed() { m_bOk = false; }

private:
    bool ReadInt(void* apValue, uint32_t aiWidth);
    // Reads the uint32 count of a counted element; its bytes must follow it
    // inside the record, else the position goes back before the count.
    bool ReadCount(uint32_t& aiCount);
    bool Fits(uint64_t aiLen) const { return m_bOk && uint64_t(m_iPosition) + aiLen <= m_iSize; }
    bool Fail()
    {
        m_bOk = false;
        return false;
    }

    const uint8_t* m_pData;
    uint32_t m_iSize;
    uint32_t m_iPosition = 0;
    bool m_bOk = true;
};
