/*
 * Frames records for the room server and cuts them out again, with CBlowfish doing the body in
 * both directions. Pack enciphers into a local buffer, takes a sequence number and then lays out
 * the frame; Unpack checks the marker and length before it deciphers, and the trailer after.
 */
#include "RoomKernel/base/pack/NetPack/CNetPackCRS.h"

#include <cstring>

namespace {

const uint8_t kStartMarker[3] = { 0x01, 0x02, 0x03 };
const uint8_t kEndMarker[3] = { 0x04, 0x05, 0x06 };

inline uint16_t LoadLE16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

inline void StoreLE16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

} // namespace

int32_t CNetPackCRS::Pack(const uint8_t* apData, int32_t aiLen, uint8_t* apOut, int32_t& aiOutLen)
{
    if (aiLen < 0 || (apData == nullptr && aiLen > 0) || apOut == nullptr) return -1;
    if (aiLen > m_iMaxBufferLen || aiLen > aiOutLen) return -1;
    // The length field and padding count against the limit: 2558 bytes fill a body of 2560, while
    // 2559 would need 2568.
    if (CBlowfish::GetEncryptedLength(size_t(aiLen)) > size_t(m_iMaxBufferLen)) return -1;

    uint8_t body[DEF_MAX_BUFFER_LEN];
    uint16_t iBodyLen = 0;
    if (m_oBlowfish.Encrypt(apData, size_t(aiLen), body, sizeof(body), iBodyLen) != 1) return -3;
    const int32_t iFrameLen = int32_t(iBodyLen) + FRAME_OVERHEAD;
    if (aiOutLen < iFrameLen) return -2;

    uint8_t* p = apOut;
    std::memcpy(p, kStartMarker, 3);
    StoreLE16(p + 3, iBodyLen);
    p[5] = 0x01;
    uint16_t iSequence;
    {
        // The number is taken after the last refusal, so a refused record uses none up.
        CAutoLock lock(m_oSequenceMutex);
        iSequence = m_iSequence++;
    }
    StoreLE16(p + 6, iSequence);
    std::memcpy(p + 8, body, iBodyLen);
    std::memcpy(p + 8 + iBodyLen, kEndMarker, 3);
    StoreLE16(p + 11 + iBodyLen, iBodyLen);
    aiOutLen = iFrameLen;
    return iFrameLen;
}

int32_t CNetPackCRS::Unpack(const uint8_t* apData, int32_t aiLen, uint8_t* apOut, int32_t& aiOutLen,
                            int32_t& aiFrameLen)
{
    if (apData == nullptr || aiLen < m_iMinFrameLen) return 0;
    if (std::memcmp(apData, kStartMarker, 3) != 0) return -3;
    const int32_t iBodyLen = LoadLE16(apData + 3);
    // Refused before waiting for it: such a frame could never be taken whole.
    if (iBodyLen > aiOutLen || iBodyLen > m_iMaxBufferLen) return -4;
    if (aiLen - FRAME_OVERHEAD < iBodyLen) return 0;

    uint16_t iPlainLen = 0;
    // N = 0 ends here too, since Decrypt refuses an empty body.
    if (m_oBlowfish.Decrypt(apData + 8, size_t(iBodyLen), apOut, size_t(aiOutLen), iPlainLen) != 1) return -7;
    // By now apOut holds the plain bytes, so after -5 or -6 its content has changed while aiOutLen
    // has not.
    if (std::memcmp(apData + 8 + iBodyLen, kEndMarker, 3) != 0) return -5;
    if (LoadLE16(apData + 11 + iBodyLen) != iBodyLen) return -6;
    aiOutLen = iPlainLen;
    aiFrameLen = iBodyLen + FRAME_OVERHEAD;
    return 1;
}
