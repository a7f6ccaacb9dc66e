/*
 * Reads the extensible form by checking each step against the record's end before touching its
 * bytes, then moving the position. A failed check clears m_bOk, which Fits tests first, so a
 * caller can make a run of reads and ask IsOk() once at the end. Counted elements go through
 * ReadCount, which has already proved that their bytes are there. They move on by the full count
 * on the wire even when less is kept, so the next element is found either way.
 */
#include "RoomKernel/records/CTagReader.h"

#include <algorithm>
#include <cstring>

bool CTagReader::ReadInt(void* apValue, uint32_t aiWidth)
{
    if (!Fits(aiWidth)) return Fail();
    uint64_t v = 0;
    // The lowest byte comes first whatever the host's byte order: 34 12 gives 0x1234.
    for (uint32_t i = 0; i < aiWidth; ++i) v |= uint64_t(m_pData[m_iPosition + i]) << (8 * i);
    switch (aiWidth) {
    case 1: *static_cast<uint8_t*>(apValue) = uint8_t(v); break;
    case 2: { const uint16_t w = uint16_t(v); std::memcpy(apValue, &w, 2); break; }
    case 4: { const uint32_t w = uint32_t(v); std::memcpy(apValue, &w, 4); break; }
    default: std::memcpy(apValue, &v, 8); break;
    }
    m_iPosition += aiWidth;
    return true;
}

bool CTagReader::ReadCount(uint32_t& aiCount)
{
    const uint32_t iStart = m_iPosition;
    uint32_t iCount = 0;
    if (!Read(iCount)) return false;
    // Fits adds in 64 bits, so a count near the uint32 limit cannot wrap round and pass.
    if (!Fits(iCount)) {
        m_iPosition = iStart;
        return Fail();
    }
    aiCount = iCount;
    return true;
}

bool CTagReader::ReadText(char* apText, uint32_t aiCapacity, uint32_t* apStoredCount)
{
    uint32_t n = 0;
    if (!ReadCount(n)) return false;
    if (aiCapacity > 0) {
        // With a capacity of 10, a text of 12 keeps 9 bytes and a zero, reports 10 and moves on by
        // 12; a text of 5 keeps and reports 5. A capacity of 0 writes nothing to apText.
        const uint32_t iKeep = std::min(n, aiCapacity - 1);
        std::memcpy(apText, m_pData + m_iPosition, iKeep);
        apText[iKeep] = 0;
    }
    if (apStoredCount != nullptr) *apStoredCount = std::min(n, aiCapacity);
    m_iPosition += n;
    return true;
}

bool CTagReader::ReadInt64List(int64_t* apValues, uint32_t aiMax, uint32_t& aiCount)
{
    uint32_t n = 0;
    if (!ReadCount(n)) return false;
    // A count of 20 bytes holds 2 values; the 4 left over are stepped over with the rest.
    const uint32_t iKeep = std::min(n / 8, aiMax);
    for (uint32_t i = 0; i < iKeep; ++i) {
        uint64_t v = 0;
        for (uint32_t b = 0; b < 8; ++b) v |= uint64_t(m_pData[m_iPosition + 8 * i + b]) << (8 * b);
        std::memcpy(&apValues[i], &v, 8);
    }
    aiCount = iKeep;
    m_iPosition += n;
    return true;
}

bool CTagReader::ReadSchema(uint8_t* apTags, uint32_t aiMax, uint32_t& aiCount)
{
    uint32_t n = 0;
    if (!ReadCount(n)) return false;
    const uint32_t iKeep = std::min(n, aiMax);
    std::memcpy(apTags, m_pData + m_iPosition, iKeep);
    aiCount = iKeep;
    m_iPosition += n;
    return true;
}

bool CTagReader::SkipValue(uint8_t aiTag)
{
    if (!m_bOk) return false;
    // Only the low 3 bits matter here, so tag 12 is a counted value (12 & 7 is 4).
    switch (aiTag & 7) {
    case WIRE_1: return Fits(1) ? (m_iPosition += 1, true) : Fail();
    case WIRE_2: return Fits(2) ? (m_iPosition += 2, true) : Fail();
    case WIRE_4: return Fits(4) ? (m_iPosition += 4, true) : Fail();
    case WIRE_8: return Fits(8) ? (m_iPosition += 8, true) : Fail();
    case WIRE_COUNTED: {
        uint32_t n = 0;
        if (!ReadCount(n)) return false;
        m_iPosition += n;
        return true;
    }
    default: return true;
    }
}

bool CTagReader::SkipExtension()
{
    uint32_t iLength = 0;
    if (!Read(iLength)) return false;
    if (!Fits(iLength)) return Fail();
    const uint32_t iEnd = m_iPosition + iLength;
    // Each turn consumes at least the tag byte, so the loop ends even on tags without a value.
    while (m_bOk && m_iPosition < iEnd) {
        uint8_t iTag = 0;
        if (!Read(iTag)) return false;
        if (!SkipValue(iTag)) return false;
    }
    return m_bOk;
}

bool CTagReader::Seek(uint32_t aiPosition)
{
    if (!m_bOk) return false;
    // The position just past the last byte is allowed, and so is moving backwards.
    if (aiPosition > m_iSize) return Fail();
    m_iPosition = aiPosition;
    return true;
}

bool CTagReader::PeekCount(uint32_t& aiCount) const
{
    // A missing count does not spend the reader, unlike a failed Read.
    if (!Fits(4)) return false;
    aiCount = 0;
    for (uint32_t i = 0; i < 4; ++i) aiCount |= uint32_t(m_pData[m_iPosition + i]) << (8 * i);
    return true;
}
