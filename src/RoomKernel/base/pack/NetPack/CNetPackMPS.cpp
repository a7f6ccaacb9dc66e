/*
 * Wraps a payload between a five-byte header and an end byte, and takes it out again by copying,
 * with the total length telling where the frame ends.
 */
#include "RoomKernel/base/pack/NetPack/CNetPackMPS.h"

#include <cstring>

int32_t CNetPackMPS::Pack(const uint8_t* apData, int32_t aiLen, uint8_t* apOut, int32_t& aiOutLen)
{
    if (aiLen < 0 || (apData == nullptr && aiLen > 0) || apOut == nullptr) return -1;
    if (aiLen > m_iMaxBufferLen || aiOutLen < aiLen + FRAME_OVERHEAD) return -1;
    const int32_t iTotal = aiLen + FRAME_OVERHEAD;
    apOut[0] = 0x03;
    // High byte first: a 3-byte payload makes T = 9, sent as 00 09.
    apOut[1] = uint8_t(iTotal >> 8);
    apOut[2] = uint8_t(iTotal);
    apOut[3] = 0x00;
    apOut[4] = 0x00;
    if (aiLen > 0) std::memcpy(apOut + 5, apData, size_t(aiLen));
    apOut[iTotal - 1] = 0x07;
    aiOutLen = iTotal;
    return iTotal;
}

int32_t CNetPackMPS::Unpack(const uint8_t* apData, int32_t aiLen, uint8_t* apOut, int32_t& aiOutLen,
                            int32_t& aiFrameLen)
{
    if (apData == nullptr || aiLen <= 0) return 0;
    // One byte is enough to refuse a foreign stream; the length needs three.
    if (apData[0] != 0x03) return -3;
    if (aiLen < 3) return 0;
    const int32_t iTotal = int32_t(apData[1]) << 8 | apData[2];
    const int32_t iPayloadLen = iTotal - FRAME_OVERHEAD;
    // Checked before waiting for the rest, so an impossible length is refused at once; T of at
    // least 6 also keeps the end-byte index and payload length from going negative.
    if (iTotal < FRAME_OVERHEAD || iPayloadLen > m_iMaxBufferLen || iPayloadLen > aiOutLen) return -4;
    if (apOut == nullptr && iPayloadLen > 0) return -4;
    if (aiLen < iTotal) return 0;
    if (apData[iTotal - 1] != 0x07) return -5;
    if (iPayloadLen > 0) std::memcpy(apOut, apData + 5, size_t(iPayloadLen));
    aiOutLen = iPayloadLen;
    aiFrameLen = iTotal;
    return 1;
}
