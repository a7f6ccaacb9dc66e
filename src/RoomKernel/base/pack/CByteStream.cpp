/*
 * Moves fields between memory and a bounded buffer, with the mode choosing the direction, so one
 * sequence of calls can both write and read a record. A refused write leaves the position where it
 * was. A refused read in Text or Bytes steps over the field so that the next one still lines up,
 * or marks the stream broken when the field runs past the end.
 */
#include "RoomKernel/base/pack/CByteStream.h"

void CByteStream::Init(void* apBuffer, int32_t aiCapacity, int32_t aiMode)
{
    m_iMode = aiMode == MODE_WRITE ? MODE_WRITE : MODE_READ;
    m_iPosition = 0;
    m_pBuffer = static_cast<uint8_t*>(apBuffer);
    m_iCapacity = (apBuffer != nullptr && aiCapacity > 0) ? aiCapacity : 0;
    m_bBroken = false;
}

int32_t CByteStream::SkipOrBreak(uint32_t aiLen)
{
    if (Fits(aiLen)) m_iPosition += int32_t(aiLen);
    else m_bBroken = true;
    return -1;
}

int32_t CByteStream::Text(char* apValue, uint32_t aiMax)
{
    if (IsWrite()) {
        const size_t iLen = apValue != nullptr ? strnlen(apValue, aiMax) : 0;
        // Checked before the count goes out, so a refused text leaves no half-written field. With
        // aiMax 8, at most 7 characters pass; 8 means no terminator was found.
        if (iLen >= aiMax || iLen > 0xFFFF || !Fits(2 + uint64_t(iLen))) return -1;
        uint16_t iCount = uint16_t(iLen);
        Serialize(iCount);
        if (iLen > 0) std::memcpy(m_pBuffer + m_iPosition, apValue, iLen);
        m_iPosition += int32_t(iLen);
        return 1;
    }

    if (apValue != nullptr && aiMax > 0) apValue[0] = 0;
    uint16_t iCount = 0;
    // A record that ends before the count simply lacks the field.
    if (Serialize(iCount) == 0) return -1;
    // A count equal to aiMax is refused too, as the terminator needs a byte.
    if (apValue == nullptr || iCount >= aiMax || !Fits(iCount)) return SkipOrBreak(iCount);
    std::memcpy(apValue, m_pBuffer + m_iPosition, iCount);
    apValue[iCount] = 0;
    m_iPosition += iCount;
    return 1;
}

int32_t CByteStream::Bytes(void* apData, uint32_t aiLen, uint32_t aiMax)
{
    if (IsWrite()) {
        if (aiLen > aiMax || !Fits(aiLen) || (apData == nullptr && aiLen > 0)) return -1;
        if (aiLen > 0) std::memcpy(m_pBuffer + m_iPosition, apData, aiLen);
        m_iPosition += int32_t(aiLen);
        return 1;
    }
    if (aiLen > aiMax || !Fits(aiLen) || (apData == nullptr && aiLen > 0)) return SkipOrBreak(aiLen);
    if (aiLen > 0) std::memcpy(apData, m_pBuffer + m_iPosition, aiLen);
    m_iPosition += int32_t(aiLen);
    return 1;
}

int32_t CByteStream::Raw(void* apData, uint32_t aiLen)
{
    // Unlike Bytes, a refused read here neither skips nor breaks the stream.
    if (!Fits(aiLen) || (apData == nullptr && aiLen > 0)) return -1;
    if (aiLen > 0) {
        if (IsWrite()) std::memcpy(m_pBuffer + m_iPosition, apData, aiLen);
        else std::memcpy(apData, m_pBuffer + m_iPosition, aiLen);
    }
    m_iPosition += int32_t(aiLen);
    return 1;
}
