/*
 * Builds one record by appending every value through Append, which alone decides between the
 * inline buffer and the heap. An extension block is opened with a zero length that EndExtension
 * fills in, so the two calls must come in pairs around its values.
 */
#include "RoomKernel/records/CTagWriter.h"

#include <algorithm>
#include <cstring>

void CTagWriter::Append(const void* apData, uint32_t aiLen)
{
    if (!m_bHeap && uint64_t(m_iSize) + aiLen >= INLINE_SIZE) {
        m_vHeap.reserve(std::max<size_t>(HEAP_RESERVE, size_t(m_iSize) + aiLen));
        // The bytes written so far move over once; m_bHeap is never cleared again.
        m_vHeap.assign(m_aInline.begin(), m_aInline.begin() + m_iSize);
        m_bHeap = true;
    }
    if (m_bHeap) {
        const auto* p = static_cast<const uint8_t*>(apData);
        m_vHeap.insert(m_vHeap.end(), p, p + aiLen);
    } else if (aiLen > 0) {
        std::memcpy(m_aInline.data() + m_iSize, apData, aiLen);
    }
    m_iSize += aiLen;
}

void CTagWriter::PutInt(uint64_t aiValue, uint32_t aiWidth)
{
    uint8_t aBytes[8];
    for (uint32_t i = 0; i < aiWidth; ++i) aBytes[i] = uint8_t(aiValue >> (8 * i));
    Append(aBytes, aiWidth);
}

void CTagWriter::WriteText(const char* apText, uint32_t aiCapacity)
{
    const uint32_t iLen = apText != nullptr ? uint32_t(strnlen(apText, aiCapacity)) : 0;
    const uint32_t n = std::min(iLen, aiCapacity);
    Write(n);
    if (n == 0) return;
    // With a capacity of 4, "abc" goes out as 3 and its bytes, while "abcd" goes out as 4, then
    // "abc" and a zero.
    if (n < aiCapacity) {
        Append(apText, n);
    } else {
        Append(apText, n - 1);
        Write(uint8_t(0));
    }
}

uint32_t CTagWriter::BeginExtension()
{
    // An offset and not a pointer, because the values that follow may move the record to the heap.
    const uint32_t iAt = m_iSize;
    Write(uint32_t(0));
    return iAt;
}

void CTagWriter::EndExtension(uint32_t aiLengthAt)
{
    // The 4 bytes of the length field itself are not counted.
    const uint32_t iLength = m_iSize - aiLengthAt - 4;
    uint8_t* p = Data() + aiLengthAt;
    for (uint32_t i = 0; i < 4; ++i) p[i] = uint8_t(iLength >> (8 * i));
}
