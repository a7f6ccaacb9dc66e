/*
 * Adds and strips the two-byte length in front of a datagram. Both functions check every length
 * before they write anything, so a return of -1 leaves the outputs as they were.
 */
#include "account_kernel/pack/PackPayload.h"

#include <cstring>

int32_t WritePackPayload(const uint8_t* apDatagram, uint16_t awLen, uint8_t* apOut, size_t aiCapacity,
                         size_t& aiOutLen)
{
    if (apOut == nullptr || (apDatagram == nullptr && awLen != 0) || size_t(awLen) + 2 > aiCapacity) return -1;
    apOut[0] = uint8_t(awLen);
    apOut[1] = uint8_t(awLen >> 8);
    if (awLen != 0) std::memcpy(apOut + 2, apDatagram, awLen);
    aiOutLen = size_t(awLen) + 2;
    return 1;
}

int32_t ReadPackPayload(const uint8_t* apPayload, size_t aiLen, STRU_OPACK_PAYLOAD& arOut)
{
    if (apPayload == nullptr || aiLen < 2) return -1;
    const size_t iLen = size_t(apPayload[0]) | size_t(apPayload[1]) << 8;
    // Bytes after the declared datagram are ignored: 70 received bytes declaring 62 yield 62.
    if (iLen > aiLen - 2 || iLen > STRU_OPACK_PAYLOAD::MAX_DATAGRAM_LEN) return -1;
    arOut.wLen = static_cast<uint16_t>(iLen);
    std::memcpy(arOut.aData, apPayload + 2, iLen);
    return 1;
}
