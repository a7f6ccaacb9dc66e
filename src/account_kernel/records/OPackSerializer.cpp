/*
 * Moves text and raw bytes between a record's fields and the caller's buffer: each call checks the
 * room left, copies, then moves the position on to where the next field starts.
 */
#include "account_kernel/records/OPackSerializer.h"

// A null buffer gets capacity 0 and a negative capacity is raised to 0, so Fits refuses every
// field of one byte or more.
OPackSerializer::OPackSerializer(int32_t aiMode, uint8_t* apBuffer, int32_t aiCapacity)
    : m_iMode(aiMode), m_pBuffer(apBuffer), m_iCapacity(apBuffer != nullptr ? std::max(aiCapacity, 0) : 0)
{
}

OPackSerializer OPackSerializer::ForWrite(uint8_t* apBuffer, int32_t aiCapacity)
{
    return OPackSerializer(WRITE, apBuffer, aiCapacity);
}

OPackSerializer OPackSerializer::ForRead(const uint8_t* apData, int32_t aiLen)
{
    // Read mode only ever loads from the buffer.
    return OPackSerializer(READ, const_cast<uint8_t*>(apData), aiLen);
}

void OPackSerializer::Text(char* apField, int32_t aiSize)
{
    if (!Fits(2)) {
        m_bAllFitted = false;
        return;
    }
    uint8_t* p = m_pBuffer + m_iPosition;
    if (IsWrite()) {
        const size_t iLen = strnlen(apField, static_cast<size_t>(aiSize));
        const auto wLen = static_cast<uint16_t>(iLen);
        // strnlen answers aiSize when the field holds no terminator, and such a text is left out
        // whole. "abc" in a field of 8 takes 5 bytes: 3, 0, then the letters.
        if (iLen >= static_cast<size_t>(aiSize) || !Fits(2 + wLen)) {
            m_bAllFitted = false;
            return;
        }
        p[0] = uint8_t(wLen);
        p[1] = uint8_t(wLen >> 8);
        std::memcpy(p + 2, apField, wLen);
        m_iPosition += 2 + wLen;
        return;
    }
    const uint16_t wLen = uint16_t(p[0] | p[1] << 8);
    m_iPosition += 2;
    if (wLen >= aiSize || !Fits(wLen)) {
        m_bAllFitted = false;
        return;
    }
    std::memcpy(apField, p + 2, wLen);
    apField[wLen] = '\0';
    m_iPosition += wLen;
}

void OPackSerializer::Raw(uint8_t* apBytes, int32_t aiLen)
{
    if (!Fits(aiLen)) {
        m_bAllFitted = false;
        return;
    }
    if (IsWrite()) std::memcpy(m_pBuffer + m_iPosition, apBytes, aiLen);
    else std::memcpy(apBytes, m_pBuffer + m_iPosition, aiLen);
    m_iPosition += aiLen;
}
