// Writer of the extensible record form: little-endian integers, 32-bit
// counted texts and an extension block. Records up to 8191 bytes stay in the
// writer's inline buffer; longer ones move to the heap. One writer per
// record, on the requesting thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class CTagWriter {
public:
    enum { INLINE_SIZE = 8192, HEAP_RESERVE = 16384 };

    void Write(uint8_t aiValue) { PutInt(aiValue, 1); }
    void Write(int16_t aiValue) { PutInt(uint16_t(aiValue), 2); }
    void Write(uint16_t aiValue) { PutInt(aiValue, 2); }
    void Write(int32_t aiValue) { PutInt(uint32_t(aiValue), 4); }
    void Write(uint32_t aiValue) { PutInt(aiValue, 4); }
    void Write(int64_t aiValue) { PutInt(uint64_t(aiValue), 8); }

    // n = min(length, aiCapacity) and n bytes; when the text reaches the
    // capacity its last byte goes out as a zero (the reader's terminator).
    void WriteText(const char* apText, uint32_t aiCapacity);

    // An extension block: reserve its uint32 length, write the tagged values,
    // then store how many bytes followed the length.
    uint32_t BeginExtension();
    void EndExtension(uint32_t aiLengthAt);

    const uint8_t* GetData() const { return m_bHeap ? m_vHeap.data() : m_aInline.data(); }
    uint32_t GetSize() const { return m_iSize; }
    bool IsOnHeap() const { return m_bHeap; }

private:
    void PutInt(uint64_t aiValue, uint32_t aiWidth);
    void Append(const void* apData, uint32_t aiLen);
    uint8_t* Data() { return m_bHeap ? m_vHeap.data() : m_aInline.data(); }

    std::array<uint8_t, INLINE_SIZE> m_aInline {};
    std::vector<uint8_t> m_vHeap;
    uint32_t m_iSize = 0;
    bool m_bHeap = false;
};
